/*
 * Implements the platform core: one process-wide object with a table of services and a table of
 * class factories, both keyed by GUID, plus the registry service it registers for itself. From
 * that service a caller opens a domain, from the domain a key, and from the key its values and
 * subkeys; domain and key objects hold a registry path and no open handle. One mutex guards both
 * tables and is released before a service is queried, a factory creates an object or a removed
 * entry is released.
 */
#include "mainstay/OVCore.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mainstay/OVData.h"
#include "mainstay/OVLog.h"
#include "win/registry.h"
#include "win/utf.h"

const GUID SID_OVRegistry = {0x36E6FF01, 0x0B47, 0x460C, {0x83, 0xF8, 0xD7, 0xFE, 0x46, 0x28, 0xD3, 0xEE}};
const IID IID_IOVCore = {0x65A51D9F, 0x1A1F, 0x40D4, {0x93, 0x2A, 0x43, 0xBE, 0x5F, 0xF8, 0x6E, 0x39}};
const CLSID CLSID_OVPlatformCore = {0x2289D8B7, 0xC29A, 0x47AE, {0x9A, 0x7E, 0x7B, 0x78, 0x4E, 0x50, 0x2B, 0x30}};
const GUID SID_OVGlobalRegistry = {0x19D267E3, 0x6D41, 0x42A2, {0x8F, 0x8C, 0x32, 0x41, 0xF0, 0x70, 0xF6, 0x8E}};
const IID IID_IOVGlobalRegistry = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x14}};
const IID IID_IOVRegistry = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x11}};
const IID IID_IOVRegistryDomain = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x12}};
const IID IID_IOVRegistryKey = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x13}};

namespace {

// The store's keys live below this key of the user's registry.
const char16_t kStoreRoot[] = u"Software\\Orvane\\Mainstay\\RegistryStore";

// The shared IUnknown part of the objects here. A new object starts with one reference that
// belongs to its creator, and it answers to IID_IUnknown and the one interface it was made for.
template <class Iface>
class Object : public Iface {
 public:
  explicit Object(const IID& iid) : iid_(iid) {}
  // Virtual because Release deletes through this base; PlatformCore's destructor, for one, has
  // table entries to release.
  virtual ~Object() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      *ppv = static_cast<Iface*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The result is held in a local because refs_ may not be read after the delete.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

 private:
  // A reference, not a copy: the IID passed in has to outlive the object, as the namespace-level
  // constants do.
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
};

// A subkey or domain name may not climb or split levels.
bool ValidName(const std::u16string& n) {
  return !n.empty() && n.find(u'\\') == std::u16string::npos && n != u"." && n != u"..";
}

// Keeps just the path and opens the key anew for each call, so there is no handle to close when
// the object goes. If the key is deleted meanwhile, the next read returns OV_E_NOTFOUND.
class RegKey : public Object<IOVRegistryKey> {
 public:
  explicit RegKey(std::u16string path) : Object(IID_IOVRegistryKey), path_(std::move(path)) {}

  HRESULT CreateSubKey(const char* name, IOVRegistryKey** key) override { return Sub(name, key, true); }
  HRESULT OpenSubKey(const char* name, IOVRegistryKey** key) override { return Sub(name, key, false); }

  HRESULT GetDWORD(LPCWSTR name, DWORD* value) override {
    if (!value) return E_POINTER;
    std::vector<BYTE> data;
    DWORD type;
    HRESULT hr = Read(name, &type, &data);
    if (FAILED(hr)) return hr;
    // The caller's variable is written only after type and size fit, so a default placed there
    // survives a failure.
    if (type != REG_DWORD || data.size() != 4) return OV_E_TYPEMISMATCH;
    std::memcpy(value, data.data(), 4);
    return S_OK;
  }
  HRESULT GetString(LPCWSTR name, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    std::vector<BYTE> data;
    DWORD type;
    HRESULT hr = Read(name, &type, &data);
    if (FAILED(hr)) return hr;
    // UTF-16 needs an even byte count. Trailing zeros are cut afterwards: "ab" written by
    // SetString takes (2 + 1) * 2 = 6 bytes, is read as 3 units and comes back with length 2.
    if (type != REG_SZ || data.size() % 2) return OV_E_TYPEMISMATCH;
    std::u16string s(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
    while (!s.empty() && s.back() == 0) s.pop_back();
    *value = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return S_OK;
  }
  HRESULT SetDWORD(LPCWSTR name, DWORD value) override {
    return Write(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  }
  HRESULT SetString(LPCWSTR name, LPCWSTR value) override {
    std::u16string s = value ? value : u"";
    return Write(name, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                 static_cast<DWORD>((s.size() + 1) * 2));
  }
  HRESULT DeleteValue(LPCWSTR name) override {
    HKEY k;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_WRITE, &k);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    rc = RegDeleteValueW(k, name);
    RegCloseKey(k);
    return rc == ERROR_FILE_NOT_FOUND ? OV_E_NOTFOUND : HRESULT_FROM_WIN32(rc);
  }

 private:
  HRESULT Sub(const char* name, IOVRegistryKey** key, bool create) {
    if (!key) return E_POINTER;
    *key = nullptr;
    std::u16string n = Utf8ToUtf16(name ? name : "");
    if (!ValidName(n)) return E_INVALIDARG;
    std::u16string path = path_ + u"\\" + n;
    HKEY k;
    LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                       nullptr, &k, nullptr)
                     : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k);
    // A missing key is not a failure here: S_FALSE passes SUCCEEDED, so callers of OpenSubKey have
    // to check the pointer, which is null.
    if (rc == ERROR_FILE_NOT_FOUND && !create) return S_FALSE;
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    RegCloseKey(k);
    *key = new RegKey(path);
    return S_OK;
  }
  HRESULT Read(LPCWSTR name, DWORD* type, std::vector<BYTE>* data) {
    HKEY k;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &k);
    if (rc == ERROR_FILE_NOT_FOUND) return OV_E_NOTFOUND;
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    DWORD size = 0;
    // The first query asks for the size alone, the second fetches the bytes. The last resize cuts
    // the buffer to what was really read if the value shrank in between.
    rc = RegQueryValueExW(k, name, nullptr, type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
      data->resize(size);
      rc = RegQueryValueExW(k, name, nullptr, type, data->data(), &size);
      data->resize(size);
    }
    RegCloseKey(k);
    if (rc == ERROR_FILE_NOT_FOUND) return OV_E_NOTFOUND;
    return HRESULT_FROM_WIN32(rc);
  }
  HRESULT Write(LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
    return HRESULT_FROM_WIN32(RegSetKeyValueW(HKEY_CURRENT_USER, path_.c_str(), name, type, data, size));
  }

  std::u16string path_;
};

class RegDomain : public Object<IOVRegistryDomain> {
 public:
  explicit RegDomain(std::u16string path) : Object(IID_IOVRegistryDomain), path_(std::move(path)) {}
  HRESULT OpenKey(const char* name, IOVRegistryKey** key) override {
    // A temporary on the stack, so nothing may Release it; CreateSubKey uses its path and hands
    // out a new object. The key is created when it is missing.
    RegKey root(path_);
    return root.CreateSubKey(name, key);
  }

 private:
  std::u16string path_;
};

class Registry : public Object<IOVRegistry> {
 public:
  Registry() : Object(IID_IOVRegistry) {}
  HRESULT OpenDomain(LPCWSTR domain, DWORD, BOOL create, IOVRegistryDomain** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::u16string d = domain ? domain : u"";
    if (!ValidName(d)) return E_INVALIDARG;
    std::u16string path = std::u16string(kStoreRoot) + u"\\" + d;
    HKEY k;
    LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                       nullptr, &k, nullptr)
                     : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k);
    if (rc == ERROR_FILE_NOT_FOUND && !create) return S_FALSE;
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    RegCloseKey(k);
    *out = new RegDomain(path);
    return S_OK;
  }
  HRESULT FlushDomain(LPCWSTR domain, BOOL) override {
    std::u16string d = domain ? domain : u"";
    // Writes go straight to the registry calls and nothing is buffered in these classes, so only
    // the name is checked.
    return ValidName(d) ? S_OK : E_INVALIDARG;
  }
};

// Byte order serves just to give the maps a strict order; a GUID is 16 bytes without padding, so
// equal ids compare equal.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// Adds or replaces (null removes) the entry of id, keeping one reference;
// the replaced object is released outside the lock.
template <class T>
void Replace(std::mutex* mutex, std::map<GUID, T*, GuidLess>* table, REFGUID id, T* object) {
  // Taken before the old entry is released, so that registering the same object again cannot bring
  // its count to zero.
  if (object) object->AddRef();
  T* old = nullptr;
  {
    std::lock_guard<std::mutex> l(*mutex);
    auto it = table->find(id);
    if (it != table->end()) {
      old = it->second;
      table->erase(it);
    }
    if (object) (*table)[id] = object;
  }
  // The release may run a destructor that calls back into the core, which would deadlock on the
  // mutex if it were still held.
  if (old) old->Release();
}

class PlatformCore : public Object<IOVCore> {
 public:
  PlatformCore() : Object(IID_IOVCore) {
    auto* reg = new Registry();
    services_[SID_OVRegistry] = reg;  // takes the creation reference
  }
  ~PlatformCore() override {
    for (auto& kv : services_) kv.second->Release();
    for (auto& kv : classes_) kv.second->Release();
  }
  HRESULT GetService(REFGUID id, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IUnknown* s = nullptr;
    {
      std::lock_guard<std::mutex> l(mutex_);
      auto it = services_.find(id);
      if (it == services_.end()) return OV_E_NOTFOUND;
      s = it->second;
      // Taken under the lock: otherwise another thread could replace the entry and destroy the
      // service before QueryInterface runs.
      s->AddRef();
    }
    HRESULT hr = s->QueryInterface(riid, ppv);
    s->Release();
    return hr;
  }
  HRESULT RegisterService(REFGUID id, IUnknown* service) override {
    Replace(&mutex_, &services_, id, service);
    return S_OK;
  }
  HRESULT CreateObject(REFCLSID clsid, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    {
      std::lock_guard<std::mutex> l(mutex_);
      auto it = classes_.find(clsid);
      if (it == classes_.end()) return REGDB_E_CLASSNOTREG;
      factory = it->second;
      factory->AddRef();
    }
    HRESULT hr = factory->CreateInstance(nullptr, riid, ppv);
    factory->Release();
    return hr;
  }
  HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory) override {
    Replace(&mutex_, &classes_, clsid, factory);
    return S_OK;
  }
  HRESULT Exit() override {
    std::map<GUID, IUnknown*, GuidLess> services;
    std::map<GUID, IClassFactory*, GuidLess> classes;
    {
      std::lock_guard<std::mutex> l(mutex_);
      // Swapping empties the tables in one step, so a destructor run below no longer finds the
      // services being released.
      services.swap(services_);
      classes.swap(classes_);
      auto reg = services.find(SID_OVRegistry);
      if (reg != services.end()) {
        // The registry goes back together with its reference: the count stays the same, and
        // erasing it from the local map keeps it out of the release loop. It stays available after
        // Exit.
        services_.insert(*reg);
        services.erase(reg);
      }
    }
    for (auto& kv : services) kv.second->Release();
    for (auto& kv : classes) kv.second->Release();
    // Done last so that lines logged by the destructors above are written out too.
    OVLog::FlushLog();
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::map<GUID, IUnknown*, GuidLess> services_;
  std::map<GUID, IClassFactory*, GuidLess> classes_;
};

}  // namespace

namespace Util {
namespace Core {

HRESULT GetPlatformCore(IOVCore** core) {
  if (!core) return E_POINTER;
  // Made once, on first use, whichever thread comes first; lives until the
  // process ends.
  static ::IOVCore* instance = new PlatformCore();
  // The creation reference stays with instance, so balanced callers never bring the count to zero;
  // each caller has to Release its own.
  instance->AddRef();
  *core = instance;
  return S_OK;
}

}  // namespace Core
}  // namespace Util
