// CRegHelper: registry operations on the interactive user's settings and on
// the machine's settings.
//
// The current user is the user of the session the process runs in, reached
// under HKEY_USERS by that user's security identifier, not the account the
// process runs under. Here the session's user is the real user of the
// process, and its identifier the Unix-user form "S-1-22-1-<uid>".
//
// Thread: stateless apart from the flag; any thread uses its own object.
// No operation throws or logs; failures show only in the results.
#pragma once

#include <cstdint>
#include <vector>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"
#include "win/registry.h"

class COREKIT_API CRegHelper {
 public:
  // Computes the logged-on-user flag.
  CRegHelper();
  ~CRegHelper() {}

  // 1 when the key opens under the user root.
  int FindHKCUKey(LPCWSTR path);
  // Opens the key, or creates it with the options (0 normal, 1 volatile);
  // 1 when it is open or created.
  int CreateHKCUKey(LPCWSTR path, DWORD options);
  // Deletes the key with all its subkeys.
  void DeleteHKCUKey(const COVStringW& path);
  void DeleteHKCUValue(const COVStringW& path, const COVStringW& name);
  // Appends the names of the key's values; 1 when the key opened.
  int QueryHKCUKey(const COVStringW& path, std::vector<COVStringW>& names);
  // Appends the names of the values of an open key.
  void _QueryKey(HKEY key, std::vector<COVStringW>& names);
  // The value, or 0 (key or value missing, not a REG_DWORD).
  DWORD ReadHKCUDWORD(const COVStringW& path, const COVStringW& name);
  // The text (at most 258 characters), or the empty text.
  COVStringW ReadHKCUString(const COVStringW& path, const COVStringW& name);
  void WriteHKCUDWORD(const COVStringW& path, const COVStringW& name, DWORD value);
  void WriteHKCUString(const COVStringW& path, const COVStringW& name, const COVStringW& text);
  // Machine settings, read as raw data without type check.
  DWORD ReadHKLMDWord(const COVStringW& path, const COVStringW& name);
  COVStringW ReadHKLMString(const COVStringW& path, const COVStringW& name);

  int IsLoggedOnUserRoot() const { return m_bVistaOrLater; }

 private:
  // The root key and full path of a path of the current user.
  HKEY UserRoot(const COVStringW& path, COVStringW& full) const;
  // Opens with KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE; null on failure.
  HKEY OpenUserKey(const COVStringW& path, REGSAM sam) const;

  int m_bVistaOrLater;
};

// The product key and its values.
namespace Kore {
constexpr const char16_t* kProductRegKey = u"SOFTWARE\\Orvane\\CirrolaDisk";
// REG_DWORD under HKEY_LOCAL_MACHINE; 1 when missing.
constexpr const char16_t* kProviderValue = u"Provider";
constexpr DWORD kDefaultProvider = 1;
// Volatile key of the logged-on user: present once the client has run in
// this session.
constexpr const char16_t* kRunFirstlyKey = u"SOFTWARE\\Orvane\\CirrolaDisk\\RunFirstly";
// The provider of the machine's settings, 1 when none is set.
COREKIT_API DWORD ReadProvider();
}  // namespace Kore
