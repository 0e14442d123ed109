// The library as an in-process server: class objects of the control
// (CLSID_PGUICtrl, ProgID "PassgateUI.PGUICtrl") and of the platform object
// (CLSID_Passgate), and the process's default event poster.
#include <mutex>

#include "com_object.h"
#include "passgate/pg_platform.h"
#include "passgate/pg_ui_ctrl.h"
#include "win/com.h"

namespace passgate {
namespace {

// Guards g_poster, which is set and read through the two functions below, possibly on different
// threads.
std::mutex g_poster_lock;
PGEventPoster g_poster;

class ClassFactory final : public RefCounted<IClassFactory> {
 public:
  explicit ClassFactory(const CLSID& clsid) : clsid_(clsid) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryOne(riid, IID_IClassFactory, ppv); }
  // Builds the object, then asks it for riid. The local pointer owns the creation reference and
  // drops it on return, so the caller holds just the one QueryInterface added; if riid is refused,
  // the new object goes away with the pointer.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CComPtr<IUnknown> object;
    // DllGetClassObject builds factories for two class ids only, so the other branch means
    // CLSID_Passgate.
    if (clsid_ == CLSID_PGUICtrl) {
      IPGUICtrl* ctrl = nullptr;
      PGCreateUICtrl(&ctrl);
      object.Attach(ctrl);
    } else {
      IPassgate* platform = nullptr;
      PGCreatePassgate(&platform);
      object.Attach(platform);
    }
    return object->QueryInterface(riid, ppv);
  }
  // No lock count is needed, as DllCanUnloadNow refuses unloading in any case.
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CLSID clsid_;
};

}  // namespace
}  // namespace passgate

void PGSetDefaultEventPoster(const PGEventPoster& poster) {
  std::lock_guard<std::mutex> hold(passgate::g_poster_lock);
  passgate::g_poster = poster;
}

PGEventPoster PGGetDefaultEventPoster() {
  std::lock_guard<std::mutex> hold(passgate::g_poster_lock);
  // Returned as a copy, so the caller runs the poster without holding the lock.
  return passgate::g_poster;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                           void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Checked before a factory exists, because CreateInstance doesn't reject unknown class ids
  // itself.
  if (clsid != CLSID_PGUICtrl && clsid != CLSID_Passgate) return CLASS_E_CLASSNOTAVAILABLE;
  CComPtr<IClassFactory> factory;
  factory.Attach(new passgate::ClassFactory(clsid));
  return factory->QueryInterface(riid, ppv);
}

// The library stays loaded: its worker threads may outlive a last release.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  HMODULE self = ModuleFromAddress(reinterpret_cast<const void*>(&DllRegisterServer));
  // The platform object is registered only if the control was, and without a ProgID; the first
  // failure is what the caller gets.
  HRESULT hr = RegisterInprocServer(CLSID_PGUICtrl, u"PGUICtrl Class", u"PassgateUI.PGUICtrl", self, u"Apartment");
  if (SUCCEEDED(hr)) hr = RegisterInprocServer(CLSID_Passgate, u"Passgate Class", nullptr, self, u"Apartment");
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  // Both removals are tried even if the first fails, so that a partial registration can still be
  // cleared; the first error wins.
  HRESULT hr = UnregisterInprocServer(CLSID_PGUICtrl, u"PassgateUI.PGUICtrl");
  const HRESULT hr2 = UnregisterInprocServer(CLSID_Passgate, nullptr);
  return FAILED(hr) ? hr : hr2;
}
