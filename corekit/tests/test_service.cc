// A service library for the service manager's tests. Classes:
//   CLSID_Good      Initialize succeeds
//   CLSID_BadInit   Initialize fails
// Objects answer IService, IUnknown and the service ids below; counters
// tell the test what happened.
#include <atomic>

#include "corekit/service/service.h"
#include "win/com.h"

extern "C" {
// C linkage and default visibility keep the counters' plain names exported, so a program that
// loads the library can look them up.
__attribute__((visibility("default"))) std::atomic<int> g_testServiceObjects{0};
__attribute__((visibility("default"))) std::atomic<int> g_testServiceInits{0};
__attribute__((visibility("default"))) std::atomic<int> g_testServiceUninits{0};
}

namespace {

const CLSID CLSID_Good = {0xC0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const CLSID CLSID_BadInit = {0xC0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
// Service ids the objects answer (any id whose first word is 0x5E000000).
bool IsServiceId(REFIID riid) { return (riid.Data1 & 0xFF000000u) == 0x5E000000u; }

class Service : public IService {
 public:
  explicit Service(bool good) : good_(good) { ++g_testServiceObjects; }
  virtual ~Service() { --g_testServiceObjects; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IService || IsServiceId(riid)) {
      *ppv = static_cast<IService*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because the members are gone after the delete.
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }
  HRESULT Initialize() override {
    // Counted before the outcome is chosen, so a failed Initialize shows up here too.
    ++g_testServiceInits;
    return good_ ? S_OK : E_UNEXPECTED;
  }
  void Uninitialize() override { ++g_testServiceUninits; }

 private:
  bool good_;
  // Starts with the creator's own reference, which CreateInstance gives back.
  std::atomic<ULONG> refs_{1};
};

class Factory : public IClassFactory {
 public:
  explicit Factory(bool good) : good_(good) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factories are static objects that are never deleted, so the counts are fixed numbers and
  // QueryInterface adds no reference.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* s = new Service(good_);
    HRESULT hr = s->QueryInterface(riid, ppv);
    // Drops the creator's reference. If the interface was granted, the count goes 1, 2, 1 and the
    // caller holds the last one; if it was refused, it goes from 1 to 0 and the object deletes
    // itself.
    s->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  bool good_;
};

Factory g_good(true), g_bad(false);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (clsid == CLSID_Good) return g_good.QueryInterface(riid, ppv);
  if (clsid == CLSID_BadInit) return g_bad.QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Live Service objects alone keep the library loaded; a factory pointer still held by a caller
// does not count.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_testServiceObjects == 0 ? S_OK : S_FALSE;
}
