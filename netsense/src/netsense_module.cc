#include "netsense_module.h"

#include <mutex>

#include "class_factory.h"
#include "netsense/net_environment_info.h"
#include "registration.h"

#define NETSENSE_EXPORT extern "C" __attribute__((visibility("default")))

namespace netsense {

CNetsenseModule& CNetsenseModule::Instance() {
  // Destroyed when the library is unloaded (or the process ends): each
  // registration loads and unloads the library, and must not strand it.
  static CNetsenseModule module;
  return module;
}

CNetsenseModule::~CNetsenseModule() {
  // The factory goes with the module. Unloaded while someone still holds it
  // (the host did not ask DllCanUnloadNow), it is left alone rather than
  // freed under its holder.
  if (lockCount_.load() == 0) CNetEnvironmentFactory::Destroy(factory_);
}

HRESULT CNetsenseModule::GetClassObject(REFIID riid, void** ppv) {
  CNetEnvironmentFactory* factory;
  {
    std::lock_guard<std::mutex> l(factoryLock_);
    if (!factory_) factory_ = new CNetEnvironmentFactory();
    factory = factory_;
  }
  return factory->QueryInterface(riid, ppv);
}

HMODULE CNetsenseModule::Handle() const {
  return ModuleFromAddress(reinterpret_cast<const void*>(&CNetsenseModule::Instance));
}

}  // namespace netsense

NETSENSE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_CNetEnvironmentInfoImlp) return CLASS_E_CLASSNOTAVAILABLE;
  return netsense::CNetsenseModule::Instance().GetClassObject(riid, ppv);
}

NETSENSE_EXPORT HRESULT DllCanUnloadNow() {
  return netsense::CNetsenseModule::Instance().LockCount() == 0 ? S_OK : S_FALSE;
}

NETSENSE_EXPORT HRESULT DllRegisterServer() {
  return netsense::RegisterNetEnvironmentClass(netsense::CNetsenseModule::Instance().Handle());
}

NETSENSE_EXPORT HRESULT DllUnregisterServer() { return netsense::UnregisterNetEnvironmentClass(); }
