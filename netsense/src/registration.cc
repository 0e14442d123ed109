/*
 * Writes and removes the registry keys under HKEY_CLASSES_ROOT by which a COM client finds the
 * class, either by its ProgIDs or by its class id. Registration builds the key paths from those
 * texts and stops at the first failure, with the keys written so far left in place; removal goes
 * through its three trees regardless of failures. Both entry points work under the system locale
 * and include the type library step, whose failure is their result once the registry work has
 * succeeded.
 */
#include "registration.h"

#include <locale.h>

#include <string>

#include "netsense/net_environment_info.h"
#include "win/registry.h"
#include "win/utf.h"

namespace netsense {

namespace {

constexpr char16_t kFriendlyName[] = u"CNetEnvironmentInfoImlp Object";
constexpr char16_t kThreadingModel[] = u"free";
constexpr char16_t kModuleType[] = u"InprocServer32";

// The text is 38 characters with its braces and dashes, so 39 holds it and the terminator.
std::u16string GuidText(REFGUID guid) {
  char text[39];
  GuidToString(guid, text);
  return Utf8ToUtf16(text);
}

// The calling thread uses the process's (system default) locale for the
// duration, and its own again afterwards.
class ScopedSystemLocale {
 public:
  // uselocale returns the locale in force before the call; the destructor puts that one back, also
  // on an early return.
  ScopedSystemLocale() : previous_(uselocale(LC_GLOBAL_LOCALE)) {}
  ~ScopedSystemLocale() { uselocale(previous_); }
  ScopedSystemLocale(const ScopedSystemLocale&) = delete;
  ScopedSystemLocale& operator=(const ScopedSystemLocale&) = delete;

 private:
  locale_t previous_;
};

// ERROR_SUCCESS becomes S_OK; a Win32 code such as 2 (file not found) becomes 0x80070002.
HRESULT FromWin32(LONG rc) { return HRESULT_FROM_WIN32(static_cast<DWORD>(rc)); }

// Creates (or opens) the key and sets a string value (null name: default).
HRESULT SetString(const std::u16string& path, const char16_t* name, const std::u16string& value) {
  // The size is in bytes and counts the terminator: "free" takes (4 + 1) * 2 = 10.
  return FromWin32(RegSetKeyValueW(HKEY_CLASSES_ROOT, path.c_str(), name, REG_SZ, value.c_str(),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))));
}

HRESULT CreateKey(const std::u16string& path) {
  HKEY key;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return FromWin32(rc);
}

HRESULT DeleteTree(const std::u16string& path) {
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  // A missing tree counts as removed, so a first registration and a repeated removal both get past
  // this step.
  return rc == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(rc);
}

// The type library step: loaded from the module file or "<module>.tlb".
// This platform has no type-library loader and the library ships none, so
// the step fails as a load without a type library does.
HRESULT RegisterTypeLibrary() { return TYPE_E_CANTLOADLIBRARY; }
HRESULT UnregisterTypeLibrary() { return TYPE_E_CANTLOADLIBRARY; }

HRESULT WriteKeys(HMODULE module) {
  WCHAR path[4096];
  if (!module || GetModuleFileNameW(module, path, 4096) == 0) return E_FAIL;
  const std::u16string progId = Utf8ToUtf16(kNetEnvironmentProgId);
  const std::u16string indepProgId = Utf8ToUtf16(kNetEnvironmentVersionIndependentProgId);
  const std::u16string clsid = GuidText(CLSID_CNetEnvironmentInfoImlp);
  const std::u16string classKey = u"CLSID\\" + clsid;

  HRESULT hr;
  if (FAILED(hr = SetString(progId, nullptr, kFriendlyName))) return hr;
  if (FAILED(hr = SetString(progId + u"\\CLSID", nullptr, clsid))) return hr;
  if (FAILED(hr = SetString(indepProgId, nullptr, kFriendlyName))) return hr;
  if (FAILED(hr = SetString(indepProgId + u"\\CLSID", nullptr, clsid))) return hr;
  if (FAILED(hr = SetString(indepProgId + u"\\CurVer", nullptr, progId))) return hr;

  // The class key is removed and written whole.
  if (FAILED(hr = DeleteTree(classKey))) return hr;
  if (FAILED(hr = SetString(classKey, nullptr, kFriendlyName))) return hr;
  if (FAILED(hr = SetString(classKey, u"AppID", u""))) return hr;
  if (FAILED(hr = SetString(classKey + u"\\ProgID", nullptr, progId))) return hr;
  if (FAILED(hr = SetString(classKey + u"\\VersionIndependentProgID", nullptr, indepProgId))) return hr;
  // The presence of this key is the whole information, so it is made without a value.
  if (FAILED(hr = CreateKey(classKey + u"\\Programmable"))) return hr;
  const std::u16string serverKey = classKey + u"\\" + kModuleType;
  if (FAILED(hr = SetString(serverKey, nullptr, path))) return hr;
  if (FAILED(hr = SetString(serverKey, u"ThreadingModel", kThreadingModel))) return hr;
  if (FAILED(hr = SetString(classKey + u"\\TypeLib", nullptr, GuidText(LIBID_NetsenseLib)))) return hr;
  return S_OK;
}

HRESULT RemoveKeys() {
  const std::u16string progId = Utf8ToUtf16(kNetEnvironmentProgId);
  const std::u16string indepProgId = Utf8ToUtf16(kNetEnvironmentVersionIndependentProgId);
  HRESULT first = S_OK;
  for (const std::u16string& key :
       {progId, indepProgId, u"CLSID\\" + GuidText(CLSID_CNetEnvironmentInfoImlp)}) {
    HRESULT hr = DeleteTree(key);
    // A failure does not end the loop; the first one is kept for the result and later ones are
    // dropped.
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

}  // namespace

HRESULT RegisterNetEnvironmentClass(HMODULE module) {
  ScopedSystemLocale locale;
  HRESULT hr = WriteKeys(module);
  if (FAILED(hr)) return hr;
  // Reached only with the keys written, so TYPE_E_CANTLOADLIBRARY tells a caller that the registry
  // part succeeded.
  return RegisterTypeLibrary();
}

HRESULT UnregisterNetEnvironmentClass() {
  ScopedSystemLocale locale;
  HRESULT hr = RemoveKeys();
  HRESULT typeLib = UnregisterTypeLibrary();
  // A registry failure takes precedence over that of the type library.
  return FAILED(hr) ? hr : typeLib;
}

}  // namespace netsense
