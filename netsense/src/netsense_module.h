// The library's module object: the lock count that decides whether the
// library may be unloaded, and the class factory kept for the module's life.
// One per loaded library, destroyed with it. Any thread.
#pragma once

#include <atomic>
#include <mutex>

#include "win/module.h"
#include "win/unknown.h"

namespace netsense {

class CNetEnvironmentFactory;

class CNetsenseModule {
 public:
  static CNetsenseModule& Instance();

  void Lock() { lockCount_.fetch_add(1); }
  void Unlock() { lockCount_.fetch_sub(1); }
  long LockCount() const { return lockCount_.load(); }

  // The class factory, created on first request; answers riid from it.
  HRESULT GetClassObject(REFIID riid, void** ppv);
  // This library's handle and full path (for registration).
  HMODULE Handle() const;

 private:
  CNetsenseModule() = default;
  ~CNetsenseModule();
  CNetsenseModule(const CNetsenseModule&) = delete;
  CNetsenseModule& operator=(const CNetsenseModule&) = delete;

  std::atomic<long> lockCount_{0};
  std::mutex factoryLock_;
  CNetEnvironmentFactory* factory_ = nullptr;  // created on first request
};

}  // namespace netsense
