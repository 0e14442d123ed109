// Security ids, identities and the parsed form of descriptors, shared by
// the security sources of the library. Internal to the library.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/security.h"

namespace win_internal {

struct Sid {
  uint64_t authority = 0;  // 48 bits
  std::vector<uint32_t> sub;
  bool operator==(const Sid& o) const { return authority == o.authority && sub == o.sub; }
};

constexpr size_t kMaxSubAuthorities = 15;

std::vector<uint8_t> SidBytes(const Sid& sid);
// Reads a binary id of at most length bytes; *used its size.
bool ParseSidBytes(const uint8_t* p, size_t length, Sid* out, size_t* used);
bool ParseSidText(const std::u16string& text, Sid* out);
std::u16string SidText(const Sid& sid);

Sid EveryoneSid();
Sid UserSid(uid_t uid);
Sid GroupSid(gid_t gid);
Sid LogonSid(uid_t uid, DWORD session);

// The security ids a process holds (see security.h).
std::vector<Sid> ProcessSids(pid_t pid, uid_t uid, gid_t gid);

struct Ace {
  BYTE type = 0;
  BYTE flags = 0;
  ACCESS_MASK mask = 0;
  Sid sid;
};

struct Descriptor {
  WORD control = 0;
  bool hasOwner = false, hasGroup = false;
  Sid owner, group;
  bool daclPresent = false;
  std::vector<Ace> dacl;
};

// The self-relative binary form (empty when the list outgrows its 16-bit
// size), and back (every length checked).
std::vector<uint8_t> DescriptorBytes(const Descriptor& d);
bool ParseDescriptorBytes(const uint8_t* p, size_t length, Descriptor* out, size_t* used);
// The length of a self-relative descriptor in memory, 0 when it is not one.
size_t DescriptorLength(const void* p);

// The rights a set of security ids is granted (generic rights read as the
// file rights).
ACCESS_MASK GrantedRights(const Descriptor& d, const std::vector<Sid>& sids);
ACCESS_MASK MapGenericFileRights(ACCESS_MASK mask);

}  // namespace win_internal
