#include "netsense_module.h"

#include <mutex>

#include "class_factory.h"
#include "netsense/net_environment_info.h"
#include "registration.h"

#define NETSENSE_EXPORT extern "C" __attribute__((visibility("default")))

namespace netsense {

namespace {
std::mutex g_factoryLock;
CNetEnvironmentFactory* g_factory = nullptr;  // kept for the module's life
}  // namespace

CNetsenseModule& CNetsenseModule::Instance() {
  static CNetsenseModule* module = new CNetsenseModule();  // never destroyed
  return *module;
}

HRESULT CNetsenseModule::GetClassObject(REFIID riid, void** ppv) {
  CNetEnvironmentFactory* factory;
  {
    std::lock_guard<std::mutex> l(g_factoryLock);
    if (!g_factory) g_factory = new CNetEnvironmentFactory();
    factory = g_factory;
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
