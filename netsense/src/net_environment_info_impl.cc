/*
 * Answers COM calls by fetching the process-wide NetProbe and copying its results to the caller,
 * so an object holds no network state of its own. Until Initialize has run on some object, that
 * fetch gives null and the query methods return early with their outputs untouched. Identity and
 * lifetime run through two unknowns: the interface methods delegate to the controlling object,
 * while Inner keeps the count and deletes the whole object at zero.
 */
#include "net_environment_info_impl.h"

#include <new>
#include <string>

#include "net_probe.h"
#include "netsense_module.h"
#include "text_util.h"
#include "win/utf.h"

namespace netsense {

namespace {

// Stores a newly allocated BSTR of a UTF-8 text into *out (when out is set).
HRESULT PutText(BSTR* out, const std::string& text) {
  // A null output returns before anything is allocated, so no string is left without an owner.
  if (!out) return S_OK;
  std::u16string w = Utf8ToUtf16(text);
  BSTR s = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  if (!s) return E_OUTOFMEMORY;
  *out = s;
  return S_OK;
}

template <class T>
void Put(T* out, T value) {
  if (out) *out = value;
}

}  // namespace

// The inner unknown's count starts at 1 and belongs to the caller. Gives null when memory runs
// out.
IUnknown* CNetEnvironmentInfoImlp::Create(IUnknown* outer) {
  auto* object = new (std::nothrow) CNetEnvironmentInfoImlp(outer);
  return object ? &object->inner_ : nullptr;
}

// Without an outer object the controlling pointer leads to inner_, so one delegation path serves
// both cases. An outer object is not AddRef'ed: it owns the inner unknown, and a counted pointer
// back would keep both alive for ever.
CNetEnvironmentInfoImlp::CNetEnvironmentInfoImlp(IUnknown* outer)
    : inner_(this), controlling_(outer ? outer : &inner_) {
  CNetsenseModule::Instance().Lock();
}

CNetEnvironmentInfoImlp::~CNetEnvironmentInfoImlp() { CNetsenseModule::Instance().Unlock(); }

HRESULT CNetEnvironmentInfoImlp::Inner::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown must be the inner object, not an interface base: those delegate, and an outer object
  // could then never release the inner one.
  if (riid == IID_IUnknown) {
    *ppv = static_cast<IUnknown*>(this);
  } else if (riid == IID_INetEnvironmentInfo) {
    *ppv = static_cast<INetEnvironmentInfo*>(owner_);
  } else if (riid == IID_IKRService) {
    *ppv = static_cast<IKRService*>(owner_);
  } else if (riid == IID_IProvideClassInfo) {
    *ppv = static_cast<IProvideClassInfo*>(owner_);
  } else {
    return E_NOINTERFACE;
  }
  // The reference goes through the interface handed out, so an aggregated
  // object counts it on its outer object.
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

ULONG CNetEnvironmentInfoImlp::Inner::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG CNetEnvironmentInfoImlp::Inner::Release() {
  ULONG left = refs_.fetch_sub(1) - 1;
  // inner_ is a member of the owner, so this also destroys the object whose method is running;
  // afterwards only the local count may be read.
  if (left == 0) delete owner_;
  return left;
}

HRESULT CNetEnvironmentInfoImlp::QueryInterface(REFIID riid, void** ppv) {
  return controlling_->QueryInterface(riid, ppv);
}
ULONG CNetEnvironmentInfoImlp::AddRef() { return controlling_->AddRef(); }
ULONG CNetEnvironmentInfoImlp::Release() { return controlling_->Release(); }

HRESULT CNetEnvironmentInfoImlp::Refresh(int* changed, int* routeState) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_FALSE;
  // The probe writes through both pointers without a null check, so it gets locals and Put filters
  // the caller's nulls.
  int c = 0, state = 0;
  probe->Refresh(&c, &state);
  Put(changed, c);
  Put(routeState, state);
  return S_OK;
}

HRESULT CNetEnvironmentInfoImlp::CheckChange(int* cleared, int* result) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_FALSE;
  // The pointers go through unchanged because the probe checks them for null and leaves *cleared
  // alone except on its periodic probe.
  probe->CheckChange(cleared, result);
  return S_OK;
}

HRESULT CNetEnvironmentInfoImlp::GetMachineName(BSTR* name) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_FALSE;
  return PutText(name, probe->ComputerName());
}

HRESULT CNetEnvironmentInfoImlp::GetLocalAddress(int* address) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_OK;
  Put(address, static_cast<int>(probe->LocalAddress()));
  return S_OK;
}

HRESULT CNetEnvironmentInfoImlp::GetLocalAddressText(BSTR* text) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_OK;
  return PutText(text, probe->LocalAddressText());
}

HRESULT CNetEnvironmentInfoImlp::GetAdapterLink(int* wireless, BSTR* wifiName, BSTR* adapterMac,
                                                BSTR* gateway, BSTR* nextHopMac) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_FALSE;
  // A single snapshot feeds all five outputs, so they describe the same adapter even if another
  // thread selects a different one meanwhile.
  AdapterLink link = probe->CurrentLink();
  Put(wireless, link.wireless);
  HRESULT hr = S_OK;
  for (auto [out, text] : {std::pair<BSTR*, const std::string*>{wifiName, &link.wifiName},
                           {adapterMac, &link.adapterMac},
                           {gateway, &link.gateway},
                           {nextHopMac, &link.nextHopMac}}) {
    HRESULT one = PutText(out, *text);
    // A failed text does not stop the later ones, so the caller may hold strings to free even when
    // the call fails.
    if (FAILED(one)) hr = one;
  }
  return hr;
}

HRESULT CNetEnvironmentInfoImlp::GetAdapterKind(int* type, BSTR* description) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_FALSE;
  int t = 0;
  std::string text;
  probe->CurrentKind(&t, &text);
  Put(type, t);
  return PutText(description, text);
}

HRESULT CNetEnvironmentInfoImlp::GetMacAddress(BSTR* mac) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_FALSE;
  return PutText(mac, probe->MachineMac());
}

HRESULT CNetEnvironmentInfoImlp::GetRouteState(int* state) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_OK;
  Put(state, probe->RouteState());
  return S_OK;
}

HRESULT CNetEnvironmentInfoImlp::GetReadyFlag(int* flag) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_OK;
  Put(flag, probe->ReadyFlag());
  return S_OK;
}

HRESULT CNetEnvironmentInfoImlp::SelectCurrentAdapter(BSTR* name) {
  NetProbe* probe = NetProbe::Get();
  if (!probe) return S_FALSE;
  return PutText(name, probe->SelectCurrentAdapter());
}

HRESULT CNetEnvironmentInfoImlp::Initialize() {
  // The first call builds the probe and waits for its initial enumeration and route probe; later
  // calls find it ready.
  NetProbe::CreateOnce();
  return S_OK;
}

// The shared probe stays, so queries from this and other objects keep working afterwards.
HRESULT CNetEnvironmentInfoImlp::Uninitialize() { return S_OK; }

HRESULT CNetEnvironmentInfoImlp::GetClassInfo(ITypeInfo** typeInfo) {
  if (!typeInfo) return E_POINTER;
  // The library ships no type library, and this platform offers no loader
  // for one: the load fails as it does on a system without the library.
  *typeInfo = nullptr;
  return TYPE_E_CANTLOADLIBRARY;
}

}  // namespace netsense
