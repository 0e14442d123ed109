/*
 * Loads the proxy settings from the registry store into memory once and writes the whole set back
 * when an option is replaced. The getters and SetProxyOption run Initialize first;
 * SetCurrentProxyType does not, so a kind set before the first load can be replaced by the stored
 * one. Loading and saving both reach the store through GetProxyOptionRegister and walk the same
 * two subkeys. The password is converted at that border: plain in m_options, protected in the
 * store.
 */
#include "corekit/config/proxy_config.h"

#include <cstring>
#include <string>

#include "mainstay/OVCore.h"
#include "mainstay/OVLog.h"
#include "win/bstr.h"
#include "win/dpapi.h"

namespace {

const char16_t kDomain[] = u"ProxyOptionDomain";
const char kKey[] = "ProxyInfoSubKey";
const char kCurrentKey[] = "CurrentProxyOption";
const char16_t kCurrentValue[] = u"CurrentProxyOptionValue";
const char16_t kUrl[] = u"ProxyOptionUrl";
const char16_t kPort[] = u"ProxyOptionPort";
const char16_t kAccount[] = u"ProxyOptionAccount";
const char16_t kPassword[] = u"ProxyOptionPassword";
const char16_t kPasswordDescription[] = u"ProxyOptionPassword";

// The registry store service, with one reference; null when unavailable.
IOVRegistry* RegistryStore() {
  IOVCore* core = nullptr;
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) return nullptr;
  IOVRegistry* reg = nullptr;
  HRESULT hr = core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg));
  core->Release();
  return SUCCEEDED(hr) ? reg : nullptr;
}

COVStringW ReadString(IOVRegistryKey* key, LPCWSTR name) {
  BSTR value = nullptr;
  COVStringW out;
  if (SUCCEEDED(key->GetString(name, &value)) && value) out = COVStringW(value, static_cast<int>(SysStringLen(value)));
  if (value) SysFreeString(value);
  return out;
}

const char kHex[] = "0123456789ABCDEF";

// The password as hexadecimal text of its protected form (UTF-16 bytes).
bool ProtectPassword(const COVStringW& password, COVStringW& out) {
  if (password.IsEmpty()) {
    out.Empty();
    return true;
  }
  // The size is in bytes without the terminator: 8 characters give 16, and UnprotectPassword
  // divides by the same unit size to get 8 back.
  DATA_BLOB in{static_cast<DWORD>(password.GetLength() * sizeof(WCHAR)),
               reinterpret_cast<BYTE*>(const_cast<WCHAR*>(password.GetString()))};
  DATA_BLOB blob{0, nullptr};
  if (!CryptProtectData(&in, kPasswordDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &blob)) {
    return false;
  }
  std::u16string hex;
  hex.reserve(blob.cbData * 2);
  // Each byte becomes two digits, high half first, so 0xAF is written as "AF". Text also suits
  // SetString, which gets no length and could not carry a blob holding zeros.
  for (DWORD i = 0; i < blob.cbData; ++i) {
    hex += static_cast<char16_t>(kHex[blob.pbData[i] >> 4]);
    hex += static_cast<char16_t>(kHex[blob.pbData[i] & 0xF]);
  }
  LocalFree(blob.pbData);
  out = COVStringW(hex);
  return true;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The stored text unprotected; a text that is not a protected password of
// this user is taken as plain text, as earlier installations wrote it.
COVStringW UnprotectPassword(const COVStringW& stored) {
  const std::u16string& s = stored.str();
  // Each return of stored hands the text back unchanged: when it is empty or of odd length, has a
  // character that is not a hex digit, or is refused by CryptUnprotectData. A plain password such
  // as "1234" passes the first tests and is recognised only by that refusal.
  if (s.empty() || s.size() % 2 != 0) return stored;
  std::string bytes;
  bytes.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return stored;
    bytes += static_cast<char>(hi << 4 | lo);
  }
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(&bytes[0])};
  DATA_BLOB out{0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return stored;
  COVStringW plain(reinterpret_cast<const WCHAR*>(out.pbData), static_cast<int>(out.cbData / sizeof(WCHAR)));
  LocalFree(out.pbData);
  return plain;
}

}  // namespace

CProxyConfig::CProxyConfig() = default;

CProxyConfig::CProxyConfig(const CProxyConfig& other)
    : Kore::Singleton<CProxyConfig>(other),
      m_currentType(other.m_currentType),
      m_options(other.m_options),
      m_initialized(other.m_initialized) {}

CProxyConfig& CProxyConfig::operator=(const CProxyConfig& other) {
  m_currentType = other.m_currentType;
  m_options = other.m_options;
  m_initialized = other.m_initialized;
  return *this;
}

CProxyConfig::~CProxyConfig() = default;

int CProxyConfig::Initialize() {
  if (m_initialized) return 1;
  // Set before reading, so a failed read is not tried again by the next getter.
  m_initialized = 1;
  if (!GetProxyOptionFromDB()) return 0;
  if (m_currentType == PROXY_TYPE_SERVER) {
    // A successful read has filled both kinds, so this finds a loaded entry. A server without
    // address or port is unusable, so the kind falls back to none and is saved; the result is then
    // that of the save.
    const _STPROXYOPTION& o = m_options[PROXY_TYPE_SERVER];
    if (o.address.IsEmpty() || o.port.IsEmpty()) {
      m_currentType = PROXY_TYPE_NONE;
      return SetProxyOptionToDB();
    }
  }
  return 1;
}

ProxyType CProxyConfig::GetCurrentProxyType() {
  Initialize();
  return m_currentType;
}

void CProxyConfig::SetCurrentProxyType(ProxyType type) { m_currentType = type; }

void CProxyConfig::GetProxyOption(ProxyType type, _STPROXYOPTION& option) {
  Initialize();
  auto it = m_options.find(type);
  if (it != m_options.end()) option = it->second;
}

void CProxyConfig::SetProxyOption(ProxyType type, const _STPROXYOPTION& option) {
  Initialize();
  m_options[type] = option;
  SetProxyOptionToDB();
}

// On success the caller owns one reference to *key and must release it; on failure *key is null.
// Each parent object is released as soon as its child has been requested.
int CProxyConfig::GetProxyOptionRegister(IOVRegistryKey** key) {
  *key = nullptr;
  IOVRegistry* reg = RegistryStore();
  if (!reg) {
    OVAssert("FALSE", "ProxyConfig", 60);
    return 0;
  }
  IOVRegistryDomain* domain = nullptr;
  reg->OpenDomain(kDomain, 0, 1, &domain);
  reg->Release();
  if (!domain) {
    OVAssert("FALSE", "ProxyConfig", 67);
    return 0;
  }
  IOVRegistryKey* k = nullptr;
  domain->OpenKey(kKey, &k);
  domain->Release();
  if (!k) {
    OVAssert("FALSE", "ProxyConfig", 75);
    return 0;
  }
  *key = k;
  return 1;
}

int CProxyConfig::FlushProxyOptionRegister() {
  IOVRegistry* reg = RegistryStore();
  if (!reg) {
    OVAssert("FALSE", "ProxyConfig", 90);
    return 0;
  }
  HRESULT hr = reg->FlushDomain(kDomain, 1);
  reg->Release();
  // Only S_OK counts; another success code such as S_FALSE is reported as 0.
  return hr == 0 ? 1 : 0;
}

int CProxyConfig::GetProxyOptionFromDB() {
  IOVRegistryKey* key = nullptr;
  if (!GetProxyOptionRegister(&key)) return 0;
  for (int kind = 0; kind <= 1; ++kind) {
    IOVRegistryKey* sub = nullptr;
    key->OpenSubKey(std::to_string(kind).c_str(), &sub);
    // A missing subkey ends the load with 0; a kind read before it stays in m_options, and the
    // current kind is left as it was.
    if (!sub) {
      key->Release();
      return 0;
    }
    _STPROXYOPTION o;
    o.type = static_cast<ProxyType>(kind);
    o.address = ReadString(sub, kUrl);
    o.port = ReadString(sub, kPort);
    o.account = ReadString(sub, kAccount);
    o.password = UnprotectPassword(ReadString(sub, kPassword));
    sub->Release();
    m_options[static_cast<ProxyType>(kind)] = o;
  }
  IOVRegistryKey* current = nullptr;
  key->OpenSubKey(kCurrentKey, &current);
  if (current) {
    // Taken over only when the call succeeds, so a subkey without the value leaves the current
    // kind alone, while a missing subkey resets it to none.
    DWORD value = static_cast<DWORD>(m_currentType);
    if (SUCCEEDED(current->GetDWORD(kCurrentValue, &value))) m_currentType = static_cast<ProxyType>(value);
    current->Release();
  } else {
    m_currentType = PROXY_TYPE_NONE;
  }
  key->Release();
  return 1;
}

int CProxyConfig::SetProxyOptionToDB() {
  IOVRegistryKey* key = nullptr;
  if (!GetProxyOptionRegister(&key)) return 0;
  for (int kind = 0; kind <= 1; ++kind) {
    IOVRegistryKey* sub = nullptr;
    key->CreateSubKey(std::to_string(kind).c_str(), &sub);
    if (!sub) {
      key->Release();
      return 0;
    }
    // Uses find rather than operator[], so a kind that is not held keeps its stored values instead
    // of being overwritten with empty ones.
    auto it = m_options.find(static_cast<ProxyType>(kind));
    if (it != m_options.end()) {
      const _STPROXYOPTION& o = it->second;
      sub->SetString(kUrl, o.address.GetString());
      sub->SetString(kPort, o.port.GetString());
      sub->SetString(kAccount, o.account.GetString());
      // Never in clear: a password that cannot be protected is not stored.
      COVStringW stored;
      if (ProtectPassword(o.password, stored)) {
        sub->SetString(kPassword, stored.GetString());
      } else {
        // Also removes the password of an earlier save, which would otherwise stay beside the new
        // account.
        sub->DeleteValue(kPassword);
      }
    }
    sub->Release();
  }
  IOVRegistryKey* current = nullptr;
  key->CreateSubKey(kCurrentKey, &current);
  key->Release();
  if (!current) return 0;
  current->SetDWORD(kCurrentValue, static_cast<DWORD>(m_currentType));
  current->Release();
  return FlushProxyOptionRegister();
}
