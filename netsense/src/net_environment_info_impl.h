// CNetEnvironmentInfoImlp: the network environment object, a thin
// free-threaded front onto the process-wide network probe. It can be
// aggregated: its interfaces forward IUnknown to the controlling object,
// and the inner unknown holds the reference count. Any thread.
#pragma once

#include <atomic>

#include "netsense/net_environment_info.h"

namespace netsense {

class CNetEnvironmentInfoImlp final : public INetEnvironmentInfo,
                                      public IKRService,
                                      public IProvideClassInfo {
 public:
  // Creates an object with one reference on its inner unknown, which is
  // returned; outer is the controlling object when aggregated, else null.
  static IUnknown* Create(IUnknown* outer);

  // IUnknown of every interface: forwarded to the controlling object.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // INetEnvironmentInfo, in slot order.
  HRESULT Refresh(int* changed, int* routeState) override;
  HRESULT CheckChange(int* cleared, int* result) override;
  HRESULT GetMachineName(BSTR* name) override;
  HRESULT GetLocalAddress(int* address) override;
  HRESULT GetLocalAddressText(BSTR* text) override;
  HRESULT GetAdapterLink(int* wireless, BSTR* wifiName, BSTR* adapterMac, BSTR* gateway,
                         BSTR* nextHopMac) override;
  HRESULT GetAdapterKind(int* type, BSTR* description) override;
  HRESULT GetMacAddress(BSTR* mac) override;
  HRESULT GetRouteState(int* state) override;
  HRESULT GetReadyFlag(int* flag) override;
  HRESULT SelectCurrentAdapter(BSTR* name) override;

  // IKRService.
  HRESULT Initialize() override;
  HRESULT Uninitialize() override;

  // IProvideClassInfo.
  HRESULT GetClassInfo(ITypeInfo** typeInfo) override;

 private:
  // The non-delegating unknown: identity, reference count, interface map.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CNetEnvironmentInfoImlp* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

   private:
    CNetEnvironmentInfoImlp* owner_;
    std::atomic<ULONG> refs_{1};
  };

  explicit CNetEnvironmentInfoImlp(IUnknown* outer);
  ~CNetEnvironmentInfoImlp();

  Inner inner_;
  IUnknown* controlling_;  // outer, or &inner_; not counted
};

}  // namespace netsense
