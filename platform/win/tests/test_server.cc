// A small in-process COM server: one class whose objects count calls.
#include <atomic>

#include "win/com.h"

// {11111111-2222-3333-4444-555555555555}
extern "C" const CLSID CLSID_TestCounter = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}
const IID IID_ITestCounter = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

struct ITestCounter : IUnknown {
  virtual int Next() = 0;
};

namespace {

// Counters alive and the balance of LockServer calls; DllCanUnloadNow answers S_OK only when both
// are zero.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

class Counter : public ITestCounter {
 public:
  Counter() { ++g_objects; }
  virtual ~Counter() { --g_objects; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITestCounter) {
      *ppv = static_cast<ITestCounter*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local because refs_ is gone once the object has deleted itself.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  int Next() override { return ++n_; }

 private:
  // Starts at 0, so whoever creates a Counter must take a reference before handing it on.
  std::atomic<ULONG> refs_{0};
  int n_ = 0;
};

class Factory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object that its count never deletes, so both calls return fixed
  // numbers and QueryInterface hands it out without AddRef.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* c = new Counter;
    // Holds the object while QueryInterface runs. On success the count goes 1, 2, then back to 1
    // after Release, which is the caller's reference. With an unsupported riid it goes from 1 to
    // 0, and Release deletes the object.
    c->AddRef();
    HRESULT hr = c->QueryInterface(riid, ppv);
    c->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    g_locks += lock ? 1 : -1;
    return S_OK;
  }
};

Factory g_factory;
// Only its address is used: it lies inside this module, which lets ModuleFromAddress identify the
// module to register.
int g_anchor;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_TestCounter) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return RegisterInprocServer(CLSID_TestCounter, u"Test counter", u"Test.Counter.1",
                              ModuleFromAddress(&g_anchor), u"Both");
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return UnregisterInprocServer(CLSID_TestCounter, u"Test.Counter.1");
}
