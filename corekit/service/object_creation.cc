/*
 * Gets COM-style objects by calling a library's exported DllGetClassObject directly, and unloads
 * such a library once its own export agrees.
 */
#include "corekit/service/object_creation.h"

namespace Kore {

HRESULT CreateObjectFromFile(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!path) return CO_E_DLLNOTFOUND;
  // A library that is already loaded is reused without another reference, so repeated creation
  // does not raise its load count.
  HMODULE lib = GetModuleHandleW(path);
  if (!lib) lib = CoLoadLibrary(path, TRUE);
  if (!lib) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(lib, "DllGetClassObject"));
  if (!getClassObject) return STG_E_INVALIDFUNCTION;
  IClassFactory* factory = nullptr;
  // Only whether a factory came back counts, not the export's own result.
  getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (!factory) return E_FAIL;
  HRESULT hr = factory->CreateInstance(nullptr, iid, ppv);
  // The factory is needed only for this one creation, so its reference is dropped whether or not
  // CreateInstance succeeded.
  factory->Release();
  return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT FreeComLibrary(LPCWSTR path) {
  if (!path) return E_INVALIDARG;
  HMODULE lib = GetModuleHandleW(path);
  if (!lib) return CO_E_DLLNOTFOUND;
  auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(lib, "DllCanUnloadNow"));
  if (!canUnload) return CO_E_ERRORINDLL;
  if (canUnload() != S_OK) return S_FALSE;
  CoFreeLibrary(lib);
  return S_OK;
}

}  // namespace Kore
