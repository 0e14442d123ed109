// The class factory of the network environment object: created once by the
// module and kept for its life (freed with the module). References beyond the module's own keep the
// module locked. Any thread.
#pragma once

#include <atomic>

#include "win/unknown.h"

namespace netsense {

class CNetEnvironmentFactory final : public IClassFactory {
 public:
  CNetEnvironmentFactory() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // An outer object may only ask for IUnknown (CLASS_E_NOAGGREGATION).
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL lock) override;

  // Frees the factory when its module goes (null is fine).
  static void Destroy(CNetEnvironmentFactory* factory) { delete factory; }

 private:
  ~CNetEnvironmentFactory() = default;
  std::atomic<ULONG> refs_{1};  // the module's reference
};

}  // namespace netsense
