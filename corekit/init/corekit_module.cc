#include "corekit/init/corekit_module.h"

#include <cstdio>
#include <string>
#include <vector>

#include "win/module.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

// The type library could not be registered (SELFREG_E_TYPELIB).
constexpr HRESULT kSelfRegTypeLibFailed = static_cast<HRESULT>(0x80040200u);

int g_anchor;  // an address inside this library

std::u16string LibIdKey() {
  char text[39];
  GuidToString(CCorekitModule::kLibId, text);
  return u"TypeLib\\" + Utf8ToUtf16(text);
}

std::u16string VersionKey() {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%x", CCorekitModule::kMajorVersion, CCorekitModule::kMinorVersion);
  return LibIdKey() + u"\\" + Utf8ToUtf16(text);
}

LONG WriteDefault(const std::u16string& path, const std::u16string& value) {
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

// {72044C2E-1F84-4EB8-8BC0-E11E34F09228}
const GUID CCorekitModule::kLibId = {0x72044C2E, 0x1F84, 0x4EB8, {0x8B, 0xC0, 0xE1, 0x1E, 0x34, 0xF0, 0x92, 0x28}};

CCorekitModule& CCorekitModule::Get() {
  static CCorekitModule module;
  return module;
}

HRESULT CCorekitModule::RegisterServer() {
  WCHAR path[4096];
  const DWORD n = GetModuleFileNameW(ModuleFromAddress(&g_anchor), path, 4096);
  if (n == 0 || n >= 4096) return kSelfRegTypeLibFailed;
  const std::u16string file(path, n);
  const size_t slash = file.rfind(u'/');
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : file.substr(0, slash);
  // The keys the system's type-library registration writes: the name, the
  // flags, the help folder, and per locale (0, neutral) and system kind the
  // library's file, under the system kind "linux64" (as the other modules
  // of the client register theirs); its value is this shared object's path.
  const std::u16string version = VersionKey();
  if (WriteDefault(version, kTypeLibName) != ERROR_SUCCESS || WriteDefault(version + u"\\FLAGS", u"0") != ERROR_SUCCESS ||
      WriteDefault(version + u"\\HELPDIR", folder) != ERROR_SUCCESS ||
      WriteDefault(version + u"\\0\\linux64", file) != ERROR_SUCCESS) {
    return kSelfRegTypeLibFailed;
  }
  return S_OK;
}

HRESULT CCorekitModule::UnregisterServer() {
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, VersionKey().c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return kSelfRegTypeLibFailed;
  // The library's key goes with its last version.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, LibIdKey().c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD subKeys = 0;
    const LONG q = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (q == ERROR_SUCCESS && subKeys == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, LibIdKey().c_str());
  }
  return S_OK;
}

HRESULT CCorekitModule::GetClassObject(REFCLSID, REFIID, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" {

HRESULT DllRegisterServer() { return CCorekitModule::Get().RegisterServer(); }

HRESULT DllUnregisterServer() { return CCorekitModule::Get().UnregisterServer(); }

// Through the module object, never through the exported names: another
// module of the process (Tablestore, netsense) exports the same names, and a
// call by name could reach its definition instead of this library's.
HRESULT DllInstall(BOOL install, LPCWSTR /*cmdLine*/) {
  CCorekitModule& module = CCorekitModule::Get();
  if (!install) return module.UnregisterServer();
  HRESULT hr = module.RegisterServer();
  if (FAILED(hr)) module.UnregisterServer();
  return hr;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return CCorekitModule::Get().GetClassObject(clsid, riid, ppv);
}

HRESULT DllCanUnloadNow() { return CCorekitModule::Get().CanUnloadNow(); }

}  // extern "C"
