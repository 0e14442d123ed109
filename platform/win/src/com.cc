/*
 * Finds, loads and registers in-process COM servers through the registry. CoCreateInstance asks
 * CoGetClassObject for a class factory. That reads the library path from the default value of
 * CLSID\{...}\InprocServer32 under HKEY_CLASSES_ROOT, loads the library and calls its
 * DllGetClassObject. RegisterInprocServer writes the keys this lookup reads, and
 * UnregisterInprocServer deletes them. RegisterServerLibrary and UnregisterServerLibrary instead
 * load a library and let its own export do the work.
 */
#include "win/com.h"

#include <string>
#include <vector>

#include "win/registry.h"
#include "win/utf.h"

// Initialization keeps no apartment or per-thread state, so the functions below work without it
// and need no balancing CoUninitialize.
HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}

HINSTANCE CoLoadLibrary(LPCWSTR path, BOOL) { return LoadLibraryW(path); }
void CoFreeLibrary(HINSTANCE lib) {
  if (lib) FreeLibrary(lib);
}

namespace {

std::u16string W(const char* s) { return Utf8ToUtf16(s); }

std::u16string ClsidKeyPath(REFCLSID clsid) {
  // 39 holds the 38 characters of a braced GUID and the terminator.
  char text[39];
  GuidToString(clsid, text);
  return W("CLSID\\") + W(text);
}

// Asks for type and size first, then reads into a buffer of that size. A missing value and a type
// other than text both give false; REG_EXPAND_SZ text is returned unexpanded.
bool ReadString(HKEY root, const std::u16string& path, LPCWSTR name, std::u16string* out) {
  HKEY k;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::vector<BYTE> buf(size + 2, 0);
    if (RegQueryValueExW(k, name, nullptr, &type, buf.data(), &size) == ERROR_SUCCESS) {
      // The size is in bytes and may include the terminator: "ab" stored in 6 bytes gives 3 units,
      // and the trailing zero is then trimmed.
      out->assign(reinterpret_cast<const char16_t*>(buf.data()), size / 2);
      while (!out->empty() && out->back() == 0) out->pop_back();
      ok = true;
    }
  }
  RegCloseKey(k);
  return ok;
}

LONG WriteString(HKEY root, const std::u16string& path, LPCWSTR name, const std::u16string& value) {
  // The byte count includes the terminator, so "ab" is written as 6 bytes.
  return RegSetKeyValueW(root, path.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::u16string path;
  if (!ReadString(HKEY_CLASSES_ROOT, ClsidKeyPath(clsid) + W("\\InprocServer32"), nullptr, &path) ||
      path.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  HMODULE lib = CoLoadLibrary(path.c_str(), TRUE);
  if (!lib) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(lib, "DllGetClassObject"));
  if (!get) {
    CoFreeLibrary(lib);
    return CO_E_ERRORINDLL;
  }
  // The library stays loaded while its objects live; it keeps the reference.
  return get(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // Guards against a library that reports success without handing out a factory.
  if (!factory) return E_FAIL;
  hr = factory->CreateInstance(nullptr, riid, ppv);
  // The factory is only a means here; its reference is dropped whether or not CreateInstance
  // succeeded.
  factory->Release();
  return hr;
}

// Reads the default value of <progId>\CLSID and parses it. A missing key and malformed text both
// give CO_E_CLASSSTRING, but only the latter sets *out to GUID_NULL.
HRESULT CLSIDFromProgID(LPCWSTR progId, CLSID* out) {
  if (!progId || !out) return E_INVALIDARG;
  std::u16string text;
  if (!ReadString(HKEY_CLASSES_ROOT, std::u16string(progId) + W("\\CLSID"), nullptr, &text)) {
    return CO_E_CLASSSTRING;
  }
  return CLSIDFromString(text.c_str(), out);
}

HRESULT RegisterInprocServer(REFCLSID clsid, LPCWSTR description, LPCWSTR progId, HMODULE module,
                             LPCWSTR threadingModel) {
  WCHAR path[4096];
  if (!module || GetModuleFileNameW(module, path, 4096) == 0) return SELFREG_E_CLASS;
  std::u16string key = ClsidKeyPath(clsid);
  std::u16string desc = description ? description : u"";
  if (WriteString(HKEY_CLASSES_ROOT, key, nullptr, desc) != ERROR_SUCCESS) return SELFREG_E_CLASS;
  if (WriteString(HKEY_CLASSES_ROOT, key + W("\\InprocServer32"), nullptr, path) != ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  if (threadingModel &&
      WriteString(HKEY_CLASSES_ROOT, key + W("\\InprocServer32"), u"ThreadingModel", threadingModel) !=
          ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  // The link is stored both ways: the class key names the ProgID, and the ProgID's CLSID subkey is
  // what CLSIDFromProgID reads.
  if (progId && *progId) {
    WCHAR text[39];
    StringFromGUID2(clsid, text, 39);
    if (WriteString(HKEY_CLASSES_ROOT, key + W("\\ProgID"), nullptr, progId) != ERROR_SUCCESS ||
        WriteString(HKEY_CLASSES_ROOT, progId, nullptr, desc) != ERROR_SUCCESS ||
        WriteString(HKEY_CLASSES_ROOT, std::u16string(progId) + W("\\CLSID"), nullptr, text) !=
            ERROR_SUCCESS) {
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT UnregisterInprocServer(REFCLSID clsid, LPCWSTR progId) {
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClsidKeyPath(clsid).c_str());
  // A key that is already gone counts as removed, so unregistering twice succeeds.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
  if (progId && *progId) {
    rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
  }
  return S_OK;
}

namespace {
HRESULT CallExport(LPCWSTR path, const char* name) {
  HMODULE lib = LoadLibraryW(path);
  if (!lib) return CO_E_DLLNOTFOUND;
  auto fn = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, name));
  // The export must return before FreeLibrary, since its code lives in the library.
  HRESULT hr = fn ? fn() : CO_E_ERRORINDLL;
  FreeLibrary(lib);
  return hr;
}
}  // namespace

HRESULT RegisterServerLibrary(LPCWSTR path) { return CallExport(path, "DllRegisterServer"); }
HRESULT UnregisterServerLibrary(LPCWSTR path) { return CallExport(path, "DllUnregisterServer"); }
