// Security ids, the logon session, the process token.
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>

#include "handle_table.h"
#include "hex_digit.h"
#include "security_internal.h"
#include "win/security.h"
#include "win/utf.h"

namespace win_internal {

namespace {
// The authority field is six bytes wide, so this is its largest value.
constexpr uint64_t kMaxAuthority = (uint64_t{1} << 48) - 1;
// The kernel's "no audit session".
constexpr uint32_t kNoAuditSession = 0xFFFFFFFFu;
}  // namespace

// Lays out revision, sub-authority count, the authority with its highest byte first, then the
// sub-authorities in the machine's byte order. Everyone, S-1-1-0, takes 12 bytes.
std::vector<uint8_t> SidBytes(const Sid& sid) {
  std::vector<uint8_t> out(8 + 4 * sid.sub.size());
  out[0] = 1;
  out[1] = static_cast<uint8_t>(sid.sub.size());
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(sid.authority >> (8 * (5 - i)));
  for (size_t i = 0; i < sid.sub.size(); ++i) std::memcpy(&out[8 + 4 * i], &sid.sub[i], 4);
  return out;
}

// The count byte fixes the size, 8 + 4 * count, and length only has to cover it; longer input is
// fine, and used reports what was read. Nothing is written to out on failure.
bool ParseSidBytes(const uint8_t* p, size_t length, Sid* out, size_t* used) {
  if (!p || length < 8 || p[0] != 1 || p[1] > kMaxSubAuthorities) return false;
  const size_t size = 8 + size_t{p[1]} * 4;
  if (length < size) return false;
  Sid sid;
  for (int i = 0; i < 6; ++i) sid.authority = sid.authority << 8 | p[2 + i];
  sid.sub.resize(p[1]);
  for (size_t i = 0; i < sid.sub.size(); ++i) std::memcpy(&sid.sub[i], p + 8 + 4 * i, 4);
  *out = sid;
  if (used) *used = size;
  return true;
}

// Collects the numbers after "S-1-" and splits them afterwards: the first is the authority, the
// rest are sub-authorities. "S-1-22-1-1000" gives authority 22 and {1, 1000}. An id without
// sub-authorities is accepted.
bool ParseSidText(const std::u16string& text, Sid* out) {
  if (text.size() < 4 || text.compare(0, 4, u"S-1-") != 0) return false;
  std::vector<uint64_t> numbers;
  size_t i = 4;
  for (;;) {
    // The authority may be written in hex ("0x" and its digits), as SidText
    // writes one that does not fit 32 bits.
    const bool hex = numbers.empty() && i + 1 < text.size() && text[i] == u'0' &&
                     (text[i + 1] == u'x' || text[i + 1] == u'X');
    if (hex) i += 2;
    uint64_t n = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
      const int d = win_internal::HexDigit(text[i]);
      if (d < 0 || (!hex && d > 9)) break;
      n = n * (hex ? 16 : 10) + static_cast<uint64_t>(d);
      // Checked per digit, so n stays within 48 bits before the next multiplication and can't
      // wrap.
      if (n > kMaxAuthority) return false;
    }
    // Catches an empty number, as in "S-1-5--1" or after a trailing dash.
    if (digits == 0) return false;
    numbers.push_back(n);
    if (i == text.size()) break;
    if (text[i] != u'-') return false;
    ++i;
  }
  if (numbers.size() > kMaxSubAuthorities + 1) return false;
  Sid sid;
  sid.authority = numbers[0];
  for (size_t k = 1; k < numbers.size(); ++k) {
    // The loop above lets numbers reach 48 bits for the authority's sake; sub-authorities have
    // only 32.
    if (numbers[k] > 0xFFFFFFFFu) return false;
    sid.sub.push_back(static_cast<uint32_t>(numbers[k]));
  }
  *out = sid;
  return true;
}

std::u16string SidText(const Sid& sid) {
  std::ostringstream s;
  s << "S-1-";
  // The switch back to decimal matters, since the sub-authorities go through the same stream.
  if (sid.authority >> 32) s << "0x" << std::hex << std::uppercase << sid.authority << std::dec;
  else s << sid.authority;
  for (uint32_t v : sid.sub) s << '-' << v;
  return Utf8ToUtf16(s.str());
}

Sid EveryoneSid() { return Sid{1, {0}}; }
// User 1000 becomes S-1-22-1-1000. The leading 1 here and 2 in GroupSid keep a user and a group of
// the same number apart.
Sid UserSid(uid_t uid) { return Sid{22, {1, static_cast<uint32_t>(uid)}}; }
Sid GroupSid(gid_t gid) { return Sid{22, {2, static_cast<uint32_t>(gid)}}; }
// OpenProcessToken recognizes the logon id by this shape: authority 5 and three sub-authorities,
// the first of them 5.
Sid LogonSid(uid_t uid, DWORD session) { return Sid{5, {5, static_cast<uint32_t>(uid), session}}; }

namespace {

// The supplementary groups of another process, from its status file.
std::vector<gid_t> GroupsOf(pid_t pid) {
  // Stays empty when the status file can't be opened, for instance because the process has ended;
  // the caller then works with fewer groups and gets no error.
  std::vector<gid_t> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "Groups:") != 0) continue;
    std::istringstream words(line.substr(7));
    unsigned long g;
    while (words >> g) out.push_back(static_cast<gid_t>(g));
  }
  return out;
}

}  // namespace

// Lists the user, Everyone and the primary group, then supplementary groups and the logon session
// where they can be found. A pid of 0 asks the kernel about the calling process, a positive one
// goes through /proc, and a negative one skips both lookups.
std::vector<Sid> ProcessSids(pid_t pid, uid_t uid, gid_t gid) {
  std::vector<Sid> sids{UserSid(uid), EveryoneSid(), GroupSid(gid)};
  std::vector<gid_t> groups;
  if (pid == 0) {
    const int n = getgroups(0, nullptr);
    if (n > 0) {
      groups.resize(static_cast<size_t>(n));
      // If the group set changed between the two calls, the list is dropped rather than used half
      // filled.
      if (getgroups(n, groups.data()) != n) groups.clear();
    }
  } else if (pid > 0) {
    groups = GroupsOf(pid);
  }
  for (gid_t g : groups) {
    const Sid s = GroupSid(g);
    // The supplementary list may repeat the primary group, which is already in.
    if (std::find(sids.begin(), sids.end(), s) == sids.end()) sids.push_back(s);
  }
  DWORD session = 0;
  if (GetLogonSessionNumber(pid, &session)) sids.push_back(LogonSid(uid, session));
  return sids;
}

}  // namespace win_internal

using win_internal::Sid;

// Prefers the audit session number from /proc and falls back to the process's session id when the
// file can't be read or holds the unset value.
BOOL GetLogonSessionNumber(pid_t pid, DWORD* number) {
  if (!number || pid < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string proc = pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
  std::ifstream in(proc + "/sessionid");
  unsigned long long audit = 0;
  if (in >> audit && audit != win_internal::kNoAuditSession) {
    *number = static_cast<DWORD>(audit);
    return TRUE;
  }
  const pid_t sid = getsid(pid);
  if (sid < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *number = static_cast<DWORD>(sid);
  return TRUE;
}

namespace {

// Windows represents the current process by this pseudo handle, which refers to no table entry.
constexpr intptr_t kCurrentProcess = -1;

// A snapshot taken when the token is opened; later changes to the process's ids don't reach it.
// The vectors groups and attributes run in parallel and must stay equally long.
struct TokenObject : win_internal::KernelObject {
  uid_t uid;
  gid_t gid;
  std::vector<win_internal::Sid> groups;  // in token order
  std::vector<DWORD> attributes;
};

constexpr DWORD kGroupOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

size_t AlignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

}  // namespace

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(kCurrentProcess); }

// Only the current process can be opened, and the request must include TOKEN_QUERY.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
  if (!token || reinterpret_cast<intptr_t>(process) != kCurrentProcess || !(desiredAccess & TOKEN_QUERY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto t = std::make_shared<TokenObject>();
  t->uid = geteuid();
  t->gid = getegid();
  // Everyone, the groups, then the logon session, as a Windows token lists
  // them.
  std::vector<Sid> sids = win_internal::ProcessSids(0, t->uid, t->gid);
  for (const Sid& s : sids) {
    // The user is left out of the groups because GetTokenInformation reports it separately under
    // TokenUser.
    if (s == win_internal::UserSid(t->uid)) continue;
    const bool logon = s.authority == 5 && s.sub.size() == 3 && s.sub[0] == 5;
    t->groups.push_back(s);
    t->attributes.push_back(logon ? (kGroupOn | SE_GROUP_LOGON_ID) : kGroupOn);
  }
  *token = win_internal::NewObjectHandle(t);
  return TRUE;
}

// Meant to be called twice: the needed size is stored even when the buffer is missing or too
// small, so the caller can allocate and ask again. The result is one block, with the structure
// first and the ids it points to behind it.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD length,
                         DWORD* returnLength) {
  auto t = std::dynamic_pointer_cast<TokenObject>(win_internal::LookupObject(token));
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!returnLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Sid> sids;
  std::vector<DWORD> attributes;
  size_t head;
  if (infoClass == TokenUser) {
    sids.push_back(win_internal::UserSid(t->uid));
    attributes.push_back(0);
    head = sizeof(TOKEN_USER);
  } else if (infoClass == TokenGroups) {
    sids = t->groups;
    attributes = t->attributes;
    // On a 64-bit build two groups need 8 + 2 * 16 = 40 bytes here; ids of 12 and 16 bytes bring
    // the total to 68.
    head = offsetof(TOKEN_GROUPS, Groups) + sizeof(SID_AND_ATTRIBUTES) * (sids.empty() ? 1 : sids.size());
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::vector<uint8_t>> bytes;
  size_t total = AlignUp(head, 4);
  for (const Sid& s : sids) {
    bytes.push_back(win_internal::SidBytes(s));
    total += bytes.back().size();
  }
  *returnLength = static_cast<DWORD>(total);
  if (!info || length < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* base = static_cast<uint8_t*>(info);
  std::memset(base, 0, total);
  size_t at = AlignUp(head, 4);
  SID_AND_ATTRIBUTES* entries;
  if (infoClass == TokenUser) {
    entries = &static_cast<TOKEN_USER*>(info)->User;
  } else {
    auto* groups = static_cast<TOKEN_GROUPS*>(info);
    groups->GroupCount = static_cast<DWORD>(sids.size());
    entries = groups->Groups;
  }
  for (size_t i = 0; i < sids.size(); ++i) {
    std::memcpy(base + at, bytes[i].data(), bytes[i].size());
    // These pointers lead into the caller's own buffer, so a copy of the block elsewhere would
    // still point at the first one.
    entries[i].Sid = base + at;
    entries[i].Attributes = attributes[i];
    at += bytes[i].size();
  }
  return TRUE;
}

// No buffer size is known here, so the largest possible id, 68 bytes, is given as the limit; the
// parser reads no further than the count byte calls for.
BOOL IsValidSid(PSID sid) {
  Sid s;
  return sid && win_internal::ParseSidBytes(static_cast<const uint8_t*>(sid), 8 + 4 * win_internal::kMaxSubAuthorities,
                                            &s, nullptr)
             ? TRUE
             : FALSE;
}

DWORD GetLengthSid(PSID sid) {
  if (!IsValidSid(sid)) return 0;
  return 8 + 4 * static_cast<const uint8_t*>(sid)[1];
}

// GetLengthSid gives 0 for an invalid id, which the parser then refuses as too short. The text
// comes from LocalAlloc and is the caller's to free.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
  Sid s;
  if (!text || !sid ||
      !win_internal::ParseSidBytes(static_cast<const uint8_t*>(sid), GetLengthSid(sid), &s, nullptr)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const std::u16string t = win_internal::SidText(s);
  auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (t.size() + 1) * sizeof(WCHAR)));
  if (!out) return FALSE;
  std::memcpy(out, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  *text = out;
  return TRUE;
}

// The reverse of ConvertSidToStringSidW, with the same ownership: the caller frees the block with
// LocalFree, and sid is written only on success.
BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
  Sid s;
  if (!text || !sid || !win_internal::ParseSidText(text, &s)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const std::vector<uint8_t> bytes = win_internal::SidBytes(s);
  void* out = LocalAlloc(LMEM_FIXED, bytes.size());
  if (!out) return FALSE;
  std::memcpy(out, bytes.data(), bytes.size());
  *sid = out;
  return TRUE;
}
