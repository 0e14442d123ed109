/*
 * Reads, writes, lists and deletes registry data, per user through the HKCU methods and
 * machine-wide through the HKLM ones and ReadProvider. The HKCU methods pass their path to
 * OpenUserKey, which lets UserRoot choose the root and the full path; the creating methods call
 * UserRoot again when opening fails. Every key opened is closed before the method returns.
 * Failures are not reported in detail: reads give 0, an empty text or the default provider, so a
 * caller cannot tell a missing value from a stored 0 or empty text.
 */
#include "corekit/reg/reg_helper.h"

#include <unistd.h>

#include <cstring>

namespace {
// The HKCU value reads and QueryHKCUKey open with these rights as well, so a key the user may only
// read looks missing to them, although FindHKCUKey, which asks for KEY_READ, finds it.
constexpr REGSAM kUserAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// The string SID of the session's user.
COVStringW SessionUserSid() {
  COVStringW sid;
  // User id 1000 gives S-1-22-1-1000.
  sid.Format(u"S-1-22-1-%u", static_cast<unsigned>(getuid()));
  return sid;
}

// Closes the key on every way out of a scope, including early returns and exceptions. Copying is
// disabled because two owners would close the same handle twice.
class KeyCloser {
 public:
  explicit KeyCloser(HKEY key) : m_key(key) {}
  ~KeyCloser() {
    if (m_key) RegCloseKey(m_key);
  }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  HKEY m_key;
};
}  // namespace

// The platform is always past the version whose rule roots the user's
// settings at the session user.
CRegHelper::CRegHelper() : m_bVistaOrLater(1) {}

// Returns the root to open and puts the path below it in full. For user id 1000, Software\X
// becomes S-1-22-1-1000\Software\X under HKEY_USERS. The result is a predefined root, not a handle
// the caller must close.
HKEY CRegHelper::UserRoot(const COVStringW& path, COVStringW& full) const {
  if (!m_bVistaOrLater) {
    full = path;
    return HKEY_CURRENT_USER;
  }
  full = SessionUserSid();
  full += u"\\";
  full += path;
  return HKEY_USERS;
}

HKEY CRegHelper::OpenUserKey(const COVStringW& path, REGSAM sam) const {
  COVStringW full;
  HKEY root = UserRoot(path, full);
  HKEY key = nullptr;
  // Every failure becomes null, so an absent key and a refused one look the same to callers.
  if (RegOpenKeyExW(root, full, 0, sam, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

int CRegHelper::FindHKCUKey(LPCWSTR path) {
  HKEY key = OpenUserKey(COVStringW(path), KEY_READ);
  if (!key) return 0;
  RegCloseKey(key);
  return 1;
}

int CRegHelper::CreateHKCUKey(LPCWSTR path, DWORD options) {
  HKEY key = OpenUserKey(COVStringW(path), kUserAccess);
  // RegCreateKeyExW also makes missing parent keys and opens a key that already exists, so 1 means
  // the key is there, not that it is new. The options matter only when the key is really created.
  if (!key) {
    COVStringW full;
    HKEY root = UserRoot(COVStringW(path), full);
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, full, 0, nullptr, options, KEY_READ | KEY_WRITE, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
      return 0;
    }
  }
  RegCloseKey(key);
  return 1;
}

void CRegHelper::DeleteHKCUKey(const COVStringW& path) {
  // Software\A\B splits into the parent Software\A and the leaf B. A path with no backslash (-1),
  // or with its only one in front (0), has no parent to open, so nothing is deleted.
  const int slash = path.ReverseFind(u'\\');
  if (slash < 1) return;
  HKEY parent = OpenUserKey(path.Left(slash), kUserAccess);
  if (!parent) return;
  KeyCloser closer(parent);
  // Removes the leaf key together with all its subkeys and values.
  RegDeleteTreeW(parent, path.Mid(slash + 1));
}

void CRegHelper::DeleteHKCUValue(const COVStringW& path, const COVStringW& name) {
  HKEY key = OpenUserKey(path, kUserAccess);
  if (!key) return;
  KeyCloser closer(key);
  RegDeleteValueW(key, name);
}

// Appends to names without clearing it, and leaves the key open for the caller to close.
void CRegHelper::_QueryKey(HKEY key, std::vector<COVStringW>& names) {
  DWORD count = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return;
  }
  std::vector<WCHAR> buffer(16383);
  for (DWORD i = 0; i < count; ++i) {
    // Must be set again on each round: RegEnumValueW replaces it with the length of the name
    // found, which would shrink the room for the next name.
    DWORD cch = static_cast<DWORD>(buffer.size());
    buffer[0] = 0;
    if (RegEnumValueW(key, i, buffer.data(), &cch, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      // A value that cannot be read is left out and the listing goes on, so names may hold fewer
      // than count entries.
      continue;
    }
    names.push_back(COVStringW(buffer.data(), static_cast<int>(cch)));
  }
}

int CRegHelper::QueryHKCUKey(const COVStringW& path, std::vector<COVStringW>& names) {
  HKEY key = OpenUserKey(path, kUserAccess);
  if (!key) return 0;
  KeyCloser closer(key);
  _QueryKey(key, names);
  // Means only that the key could be opened; names may have gained nothing.
  return 1;
}

DWORD CRegHelper::ReadHKCUDWORD(const COVStringW& path, const COVStringW& name) {
  HKEY key = OpenUserKey(path, kUserAccess);
  if (!key) return 0;
  KeyCloser closer(key);
  DWORD type = 0, value = 0, cb = sizeof(value);
  // A value larger than four bytes fails in the call itself; one of another type that fits is
  // turned away by the type test.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &cb) !=
          ERROR_SUCCESS ||
      type != REG_DWORD) {
    return 0;
  }
  return value;
}

COVStringW CRegHelper::ReadHKCUString(const COVStringW& path, const COVStringW& name) {
  HKEY key = OpenUserKey(path, kUserAccess);
  if (!key) return COVStringW();
  KeyCloser closer(key);
  WCHAR buffer[260];
  std::memset(buffer, 0, sizeof(buffer));
  // One unit less than the buffer, so the last one stays zero. Longer data makes the query fail
  // and yields an empty text, not a shortened one.
  DWORD type = 0, cb = 259 * sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &cb) !=
      ERROR_SUCCESS) {
    return COVStringW();
  }
  if (cb == 0) return COVStringW();
  if (cb % sizeof(WCHAR) != 0) return COVStringW();
  const DWORD units = cb / sizeof(WCHAR);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // The terminator must be part of the stored data: for abc, units is 4 and buffer[3] has to be
    // zero.
    if (buffer[units - 1] != 0) return COVStringW();
  } else if (type == REG_MULTI_SZ) {
    // A multi-string ends in two zeros. The return below stops at the first zero, so only its
    // first string comes back.
    if (units < 2 || buffer[units - 1] != 0 || buffer[units - 2] != 0) return COVStringW();
  } else {
    return COVStringW();
  }
  return COVStringW(static_cast<LPCWSTR>(buffer));
}

void CRegHelper::WriteHKCUDWORD(const COVStringW& path, const COVStringW& name, DWORD value) {
  HKEY key = OpenUserKey(path, kUserAccess);
  // Writing creates the key on demand, so callers need not call CreateHKCUKey first.
  if (!key) {
    COVStringW full;
    HKEY root = UserRoot(path, full);
    if (RegCreateKeyExW(root, full, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return;
    }
  }
  KeyCloser closer(key);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

void CRegHelper::WriteHKCUString(const COVStringW& path, const COVStringW& name,
                                 const COVStringW& text) {
  HKEY key = OpenUserKey(path, kUserAccess);
  if (!key) {
    COVStringW full;
    HKEY root = UserRoot(path, full);
    if (RegCreateKeyExW(root, full, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return;
    }
  }
  KeyCloser closer(key);
  // The length includes the terminator, without which ReadHKCUString would refuse the value.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()),
                 static_cast<DWORD>((text.GetLength() + 1) * sizeof(WCHAR)));
}

DWORD CRegHelper::ReadHKLMDWord(const COVStringW& path, const COVStringW& name) {
  HKEY key = nullptr;
  // The flag selects the 32-bit registry view; a value stored only in the 64-bit view is not
  // found.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return 0;
  KeyCloser closer(key);
  unsigned char data[4] = {0, 0, 0, 0};
  DWORD cb = sizeof(data);
  if (RegQueryValueExW(key, name, nullptr, nullptr, data, &cb) != ERROR_SUCCESS) return 0;
  // The type is not checked. The bytes are joined lowest first over a zeroed array, so a one-byte
  // value 05 reads as 5.
  return DWORD(data[0]) | (DWORD(data[1]) << 8) | (DWORD(data[2]) << 16) | (DWORD(data[3]) << 24);
}

COVStringW CRegHelper::ReadHKLMString(const COVStringW& path, const COVStringW& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return COVStringW();
  KeyCloser closer(key);
  WCHAR buffer[1024];
  std::memset(buffer, 0, sizeof(buffer));
  DWORD cb = 2047;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &cb) !=
      ERROR_SUCCESS) {
    return COVStringW();
  }
  // Stored text may lack a terminator, so the last unit is forced to zero; shorter data is ended
  // by the zeroed buffer. The value's type is not checked here.
  buffer[1023] = 0;
  return COVStringW(static_cast<LPCWSTR>(buffer));
}

namespace Kore {
// Falls back to kDefaultProvider when the key or value is missing, is not a REG_DWORD or does not
// fit. A stored 0 is returned as it is.
DWORD ReadProvider() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductRegKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS) {
    return kDefaultProvider;
  }
  DWORD type = 0, value = 0, cb = sizeof(value);
  const LONG rc = RegQueryValueExW(key, kProviderValue, nullptr, &type,
                                   reinterpret_cast<LPBYTE>(&value), &cb);
  // Closed before the result is examined, so both returns below leave no open handle.
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return kDefaultProvider;
  return value;
}
}  // namespace Kore
