// CTablestoreModule: the library as a self-registering in-process COM
// module with no creatable classes. Registering writes the module's type
// library entry "TablestoreLib" (no type-library files exist here: the entry
// names the library file) and its AppID; unregistering removes both.
#include <string>

#include "tablestore/tablestore_export.h"
#include "win/com.h"
#include "win/module.h"
#include "win/registry.h"

namespace {

constexpr char16_t kAppIdKey[] = u"AppID\\{5AE75C56-41F2-482C-AD0A-4DD604AE0FA3}";
constexpr char16_t kTypeLibKey[] = u"TypeLib\\TablestoreLib\\1.0";

std::u16string ModulePath() {
  WCHAR buf[4096];
  HMODULE self = ModuleFromAddress(reinterpret_cast<const void*>(&ModulePath));
  DWORD n = GetModuleFileNameW(self, buf, 4096);
  return n && n < 4096 ? std::u16string(buf, n) : std::u16string();
}

LONG SetDefault(HKEY root, const char16_t* path, const std::u16string& value) {
  return RegSetKeyValueW(root, path, nullptr, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

HRESULT Register() {
  std::u16string path = ModulePath();
  if (path.empty()) return E_FAIL;
  if (SetDefault(HKEY_CLASSES_ROOT, kAppIdKey, u"Tablestore") != ERROR_SUCCESS) return E_FAIL;
  if (SetDefault(HKEY_CLASSES_ROOT, kTypeLibKey, u"TablestoreLib") != ERROR_SUCCESS) return E_FAIL;
  std::u16string lib = std::u16string(kTypeLibKey) + u"\\0\\linux64";
  if (SetDefault(HKEY_CLASSES_ROOT, lib.c_str(), path) != ERROR_SUCCESS) return E_FAIL;
  return S_OK;
}

HRESULT Unregister() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"TypeLib\\TablestoreLib");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kAppIdKey);
  return S_OK;
}

}  // namespace

extern "C" {

TABLESTORE_API HRESULT DllRegisterServer() { return Register(); }

TABLESTORE_API HRESULT DllUnregisterServer() { return Unregister(); }

// The classes root is the user's own here, so per-user ("user") and
// machine-wide registration write the same keys: the command line changes
// nothing.
TABLESTORE_API HRESULT DllInstall(BOOL install, LPCWSTR) {
  if (!install) return Unregister();
  HRESULT hr = Register();
  if (FAILED(hr)) Unregister();
  return hr;
}

TABLESTORE_API HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// No objects are ever made: the module can always unload.
TABLESTORE_API HRESULT DllCanUnloadNow() { return S_OK; }

}  // extern "C"
