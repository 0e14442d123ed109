// Mainstay's component file (libmainstay_core.so): the class factory of the
// platform core, CLSID_OVPlatformCore, for Util::Com::CreateObjectFromDllFile.
// The object it creates is the process's core (Util::Core::GetPlatformCore).
// Kept apart from libmainstay.so so that these exports never stand in for
// those of the libraries that link Mainstay.
#include "mainstay/OVCore.h"
#include "win/com.h"

namespace {

class CoreFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: references are not counted.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IOVCore* core = nullptr;
    HRESULT hr = Util::Core::GetPlatformCore(&core);
    if (FAILED(hr)) return hr;
    hr = core->QueryInterface(riid, ppv);
    core->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

CoreFactory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_OVPlatformCore) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

// The core lives as long as the process; the file is never unloaded.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }
