#include "class_factory.h"

#include "net_environment_info_impl.h"
#include "netsense_module.h"

namespace netsense {

HRESULT CNetEnvironmentFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG CNetEnvironmentFactory::AddRef() {
  ULONG now = refs_.fetch_add(1) + 1;
  if (now == 2) CNetsenseModule::Instance().Lock();  // the first outside reference
  return now;
}

ULONG CNetEnvironmentFactory::Release() {
  ULONG now = refs_.fetch_sub(1) - 1;
  if (now == 1) CNetsenseModule::Instance().Unlock();  // the last outside reference
  // The module's own reference is never given up: the factory lives as long
  // as the library.
  return now;
}

HRESULT CNetEnvironmentFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  IUnknown* inner = CNetEnvironmentInfoImlp::Create(outer);
  if (!inner) return E_OUTOFMEMORY;
  HRESULT hr = inner->QueryInterface(riid, ppv);
  inner->Release();  // the caller's reference (if any) keeps the object
  return hr;
}

HRESULT CNetEnvironmentFactory::LockServer(BOOL lock) {
  if (lock) {
    CNetsenseModule::Instance().Lock();
  } else {
    CNetsenseModule::Instance().Unlock();
  }
  return S_OK;
}

}  // namespace netsense
