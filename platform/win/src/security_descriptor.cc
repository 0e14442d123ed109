// Security descriptors: the text reader, the self-relative binary form and
// the access check.
#include <unistd.h>

#include <cstring>
#include <string>

#include "security_internal.h"
#include "win/little_endian.h"
#include "win/security.h"

namespace win_internal {

namespace {


// Sizes of the fixed parts of the binary form. The writer and the parser below both build on them,
// so a change here changes the layout on both sides at once.
constexpr size_t kHeader = 20;     // revision, control, four offsets
constexpr size_t kAclHeader = 8;   // revision, size, count
constexpr size_t kAceHeader = 8;   // type, flags, size, mask
constexpr BYTE kAclRevision = 2;

// ---- the text reader ----

class Reader {
 public:
  // Keeps a reference to the text, not a copy, so the string has to outlive the reader.
  explicit Reader(const std::u16string& text) : t_(text) {}

  // Reads parts of the form tag, colon, body until the text is used up. Parts may come in any
  // order but each at most once: the has and present flags in the descriptor double as the record
  // of what was seen. On failure the descriptor may be half filled and must be dropped.
  bool Read(Descriptor* d) {
    while (i_ < t_.size()) {
      // The length test comes first because the colon test looks one character ahead.
      if (i_ + 2 > t_.size() || t_[i_ + 1] != u':') return false;
      const char16_t tag = t_[i_];
      i_ += 2;
      if (tag == u'O' && !d->hasOwner) {
        if (!ReadSid(&d->owner)) return false;
        d->hasOwner = true;
      } else if (tag == u'G' && !d->hasGroup) {
        if (!ReadSid(&d->group)) return false;
        d->hasGroup = true;
      } else if (tag == u'D' && !d->daclPresent) {
        if (!ReadDacl(d)) return false;
      } else {
        return false;  // a system list, a repeated part, or no part at all
      }
    }
    return true;
  }

 private:
  // Moves past the word only on a full match, so callers can try alternatives one after another
  // from the same place. At the end of the text the comparison is with an empty rest and fails,
  // which is what ends the loops that wait for a semicolon.
  bool Take(const char16_t* word) {
    const size_t n = std::char_traits<char16_t>::length(word);
    if (t_.compare(i_, n, word) != 0) return false;
    i_ += n;
    return true;
  }

  bool ReadSid(Sid* out) {
    // In this position WD is the Everyone id; the same two letters in the rights field mean
    // WRITE_DAC.
    if (Take(u"WD")) {
      *out = EveryoneSid();
      return true;
    }
    // The id has no closing mark, so its end is found by scanning the characters it may hold. In
    // "O:S-1-22-1-1000G:WD" the scan stops at the G, which Read then takes as the next tag.
    size_t end = i_;
    while (end < t_.size() && (t_[end] == u'S' || t_[end] == u'-' || (t_[end] >= u'0' && t_[end] <= u'9'))) {
      // An "S" after the first character starts the next part (no part tag
      // is "S" but the system list, which is refused anyway).
      if (t_[end] == u'S' && end != i_) break;
      ++end;
    }
    if (!ParseSidText(t_.substr(i_, end - i_), out)) return false;
    i_ = end;
    return true;
  }

  // Reads the flags and then the entries, for example "D:P(A;OICI;GA;;;WD)". A "D:" with no
  // entries still marks the list as present, and GrantedRights then grants nothing, whereas a text
  // without a "D:" part grants everything.
  bool ReadDacl(Descriptor* d) {
    d->daclPresent = true;
    for (;;) {
      if (Take(u"P")) d->control |= SE_DACL_PROTECTED;
      else if (Take(u"AI")) d->control |= SE_DACL_AUTO_INHERITED;
      else if (Take(u"AR")) d->control |= SE_DACL_AUTO_INHERIT_REQ;
      else break;
    }
    while (i_ < t_.size() && t_[i_] == u'(') {
      ++i_;
      Ace ace;
      if (Take(u"A;")) ace.type = ACCESS_ALLOWED_ACE_TYPE;
      else if (Take(u"D;")) ace.type = ACCESS_DENIED_ACE_TYPE;
      else return false;
      // Inheritance flags stand side by side without a separator, so "OICI" is taken in two
      // rounds. An empty field ends the loop at once and leaves the flags zero.
      while (!Take(u";")) {
        if (Take(u"OI")) ace.flags |= OBJECT_INHERIT_ACE;
        else if (Take(u"CI")) ace.flags |= CONTAINER_INHERIT_ACE;
        else if (Take(u"NP")) ace.flags |= NO_PROPAGATE_INHERIT_ACE;
        else if (Take(u"IO")) ace.flags |= INHERIT_ONLY_ACE;
        else if (Take(u"ID")) ace.flags |= INHERITED_ACE;
        else return false;
      }
      if (!ReadRights(&ace.mask)) return false;
      // ReadRights has already taken the semicolon that ends its own field; these two close the
      // two object type fields, which must be empty.
      if (!Take(u";;")) return false;  // no object types
      if (!ReadSid(&ace.sid) || !Take(u")")) return false;
      d->dacl.push_back(ace);
    }
    return true;
  }

  // Takes either one hex number or a run of two-letter codes, and the closing semicolon with it.
  // "GRGX" gives the union of both masks, "0x1F01FF" is used as it stands, and an empty field
  // gives a mask of zero.
  bool ReadRights(ACCESS_MASK* mask) {
    *mask = 0;
    if (Take(u"0x") || Take(u"0X")) {
      size_t digits = 0;
      uint64_t v = 0;
      while (i_ < t_.size()) {
        const char16_t c = t_[i_];
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else break;
        v = v * 16 + static_cast<uint64_t>(d);
        // Tested after every digit, so the 64-bit value can't wrap however many digits follow.
        if (v > 0xFFFFFFFFu) return false;
        ++i_;
        ++digits;
      }
      *mask = static_cast<ACCESS_MASK>(v);
      // A bare "0x" is refused through the digit count.
      return digits > 0 && Take(u";");
    }
    static const struct {
      const char16_t* code;
      ACCESS_MASK mask;
    } kRights[] = {{u"GA", GENERIC_ALL},       {u"GR", GENERIC_READ},       {u"GW", GENERIC_WRITE},
                   {u"GX", GENERIC_EXECUTE},   {u"FA", FILE_ALL_ACCESS},    {u"FR", FILE_GENERIC_READ},
                   {u"FW", FILE_GENERIC_WRITE}, {u"FX", FILE_GENERIC_EXECUTE}, {u"RC", READ_CONTROL},
                   {u"SD", DELETE},            {u"WD", WRITE_DAC},          {u"WO", WRITE_OWNER}};
    while (!Take(u";")) {
      bool known = false;
      for (const auto& r : kRights) {
        if (Take(r.code)) {
          *mask |= r.mask;
          known = true;
          break;
        }
      }
      // Without this exit an unknown code would keep the loop in the same place for ever.
      if (!known) return false;
    }
    return true;
  }

  const std::u16string& t_;
  size_t i_ = 0;
};

}  // namespace

// Writes the header and then the owner, group and list that are present; an absent part keeps
// offset 0. For "O:WDD:(A;;GA;;;WD)" the owner lands at 20 and takes 12 bytes, the list lands at
// 32 and takes 8 + 20, so the result is 60 bytes long.
std::vector<uint8_t> DescriptorBytes(const Descriptor& d) {
  std::vector<uint8_t> out(kHeader);
  out[0] = 1;
  // Self-relative and DACL-present are worked out here rather than taken from the control field;
  // ParseDescriptorBytes strips the same two bits on the way back.
  WORD control = static_cast<WORD>(d.control | SE_SELF_RELATIVE);
  if (d.daclPresent) control |= SE_DACL_PRESENT;
  LeWrite16(out.data() + 2, control);
  auto append = [&out](const std::vector<uint8_t>& part) {
    // The size before the insertion is the offset of the new part.
    const size_t at = out.size();
    out.insert(out.end(), part.begin(), part.end());
    return static_cast<uint32_t>(at);
  };
  // Each part is appended before its offset is written: appending moves
  // the buffer.
  if (d.hasOwner) {
    const uint32_t at = append(SidBytes(d.owner));
    LeWrite32(out.data() + 4, at);
  }
  if (d.hasGroup) {
    const uint32_t at = append(SidBytes(d.group));
    LeWrite32(out.data() + 8, at);
  }
  if (d.daclPresent) {
    std::vector<uint8_t> acl(kAclHeader);
    acl[0] = kAclRevision;
    // An entry is an 8-byte header followed directly by its id, so its size depends on the number
    // of sub-authorities: 20 bytes for Everyone, 24 for a user id.
    for (const Ace& a : d.dacl) {
      const std::vector<uint8_t> sid = SidBytes(a.sid);
      std::vector<uint8_t> ace(kAceHeader);
      ace[0] = a.type;
      ace[1] = a.flags;
      LeWrite16(ace.data() + 2, static_cast<uint16_t>(kAceHeader + sid.size()));
      LeWrite32(ace.data() + 4, a.mask);
      ace.insert(ace.end(), sid.begin(), sid.end());
      acl.insert(acl.end(), ace.begin(), ace.end());
    }
    // Has to come before the casts below, which would cut the size short. With 20-byte entries,
    // 3276 give 65528 bytes and fit, while 3277 give 65548 and don't. A real result has at least
    // the 20 header bytes, so an empty vector can stand for failure.
    if (acl.size() > 0xFFFF) return {};  // an ACL's size is a 16-bit field
    LeWrite16(acl.data() + 2, static_cast<uint16_t>(acl.size()));
    LeWrite16(acl.data() + 4, static_cast<uint16_t>(d.dacl.size()));
    const uint32_t at = append(acl);
    LeWrite32(out.data() + 16, at);
  }
  return out;
}

namespace {

// Reads the id at an offset from the start of the descriptor and moves end forward if the id
// reaches further than what was read so far. An offset inside the header is refused.
bool ParseSidAt(const uint8_t* p, size_t length, uint32_t offset, Sid* out, size_t* end) {
  size_t used = 0;
  if (offset < kHeader || offset >= length || !ParseSidBytes(p + offset, length - offset, out, &used)) return false;
  if (offset + used > *end) *end = offset + used;
  return true;
}

}  // namespace

// Reads the binary form back and accepts only what this library handles: self-relative, no system
// list, allow and deny entries. The result is built in a local and assigned at the end, so a
// failed call leaves out as it was. Bytes after the last part are tolerated; used tells where the
// parts end.
bool ParseDescriptorBytes(const uint8_t* p, size_t length, Descriptor* out, size_t* used) {
  if (!p || length < kHeader || p[0] != 1) return false;
  Descriptor d;
  const WORD control = LeRead16(p + 2);
  if (!(control & SE_SELF_RELATIVE)) return false;
  d.control = static_cast<WORD>(control & ~(SE_SELF_RELATIVE | SE_DACL_PRESENT));
  size_t end = kHeader;
  const uint32_t owner = LeRead32(p + 4), group = LeRead32(p + 8), sacl = LeRead32(p + 12), dacl = LeRead32(p + 16);
  if (sacl) return false;
  if (owner) {
    if (!ParseSidAt(p, length, owner, &d.owner, &end)) return false;
    d.hasOwner = true;
  }
  if (group) {
    if (!ParseSidAt(p, length, group, &d.group, &end)) return false;
    d.hasGroup = true;
  }
  if (control & SE_DACL_PRESENT) {
    d.daclPresent = true;
    if (dacl) {  // present with no list: the null DACL
      // The comparison with length must come before the subtraction, which is unsigned and would
      // wrap for an offset past the end.
      if (dacl < kHeader || dacl > length || length - dacl < kAclHeader || p[dacl] != kAclRevision) return false;
      const size_t aclSize = LeRead16(p + dacl + 2), count = LeRead16(p + dacl + 4);
      if (aclSize < kAclHeader || aclSize > length - dacl) return false;
      size_t at = dacl + kAclHeader;
      const size_t aclEnd = dacl + aclSize;
      for (size_t k = 0; k < count; ++k) {
        // The checks on each entry keep at from passing aclEnd, so this subtraction can't wrap.
        if (aclEnd - at < kAceHeader) return false;
        const size_t aceSize = LeRead16(p + at + 2);
        // The smallest entry is 16 bytes: its header and an id with no sub-authorities. The upper
        // limit keeps an entry inside its list.
        if (aceSize < kAceHeader + 8 || aceSize > aclEnd - at) return false;
        Ace a;
        a.type = p[at];
        a.flags = p[at + 1];
        a.mask = LeRead32(p + at + 4);
        size_t sidSize = 0;
        // The id may be shorter than the room its entry gives it; the step to the next entry goes
        // by the entry size, not by the id.
        if (a.type > ACCESS_DENIED_ACE_TYPE ||
            !ParseSidBytes(p + at + kAceHeader, aceSize - kAceHeader, &a.sid, &sidSize))
          return false;
        d.dacl.push_back(a);
        at += aceSize;
      }
      if (aclEnd > end) end = aclEnd;
    }
  }
  *out = d;
  if (used) *used = end;
  return true;
}

// Finds the length from the descriptor's own fields, as the caller passes only a pointer. It first
// estimates the furthest end, then runs the full parser over that range and returns the length the
// parser confirms, or 0.
size_t DescriptorLength(const void* p) {
  if (!p) return 0;
  const auto* b = static_cast<const uint8_t*>(p);
  if (b[0] != 1 || !(LeRead16(b + 2) & SE_SELF_RELATIVE)) return 0;
  // The parts lie after the header; the furthest one ends the descriptor.
  size_t end = kHeader;
  for (size_t field : {size_t{4}, size_t{8}}) {
    const uint32_t off = LeRead32(b + field);
    if (off && off >= kHeader) {
      // An id is 8 bytes plus 4 for each sub-authority, with the count in its second byte: a user
      // id at offset 20 has two and ends at 36.
      const size_t e = off + 8 + 4 * size_t{b[off + 1]};
      if (e > end) end = e;
    }
  }
  const uint32_t dacl = LeRead32(b + 16);
  if ((LeRead16(b + 2) & SE_DACL_PRESENT) && dacl >= kHeader) {
    const size_t e = dacl + LeRead16(b + dacl + 2);
    if (e > end) end = e;
  }
  Descriptor d;
  size_t used = 0;
  return ParseDescriptorBytes(b, end, &d, &used) ? used : 0;
}

// Drops the four generic bits at the top and puts the file rights they stand for in their place.
// Requests and entries both pass through here, so that GENERIC_READ on one side matches
// FILE_GENERIC_READ on the other.
ACCESS_MASK MapGenericFileRights(ACCESS_MASK m) {
  ACCESS_MASK out = m & 0x0FFFFFFF;
  if (m & GENERIC_READ) out |= FILE_GENERIC_READ;
  if (m & GENERIC_WRITE) out |= FILE_GENERIC_WRITE;
  if (m & GENERIC_EXECUTE) out |= FILE_GENERIC_EXECUTE;
  if (m & GENERIC_ALL) out |= FILE_ALL_ACCESS;
  return out;
}

// Walks the list in order, and for each right the first matching entry that names it decides. Deny
// write to a user followed by allow all to Everyone leaves that user everything but the write
// rights; in the reverse order the deny changes nothing.
ACCESS_MASK GrantedRights(const Descriptor& d, const std::vector<Sid>& sids) {
  if (!d.daclPresent) return FILE_ALL_ACCESS;
  ACCESS_MASK granted = 0, denied = 0;
  for (const Ace& a : d.dacl) {
    // An inherit-only entry is meant for children of the object and has no say over the object
    // itself.
    if (a.flags & INHERIT_ONLY_ACE) continue;
    bool held = false;
    for (const Sid& s : sids) held = held || s == a.sid;
    if (!held) continue;
    const ACCESS_MASK m = MapGenericFileRights(a.mask);
    if (a.type == ACCESS_ALLOWED_ACE_TYPE) granted |= m & ~denied;
    else denied |= m & ~granted;
  }
  return granted;
}

}  // namespace win_internal

using win_internal::Descriptor;

// Turns the text into one block from LocalAlloc, which the caller owns and releases with
// LocalFree. The out parameters are written only on success, and size may be null.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size) {
  if (!text || !descriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (revision != SDDL_REVISION_1) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  const std::u16string t(text);
  Descriptor d;
  win_internal::Reader reader(t);
  if (!reader.Read(&d)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<uint8_t> bytes = win_internal::DescriptorBytes(d);
  // Empty means the entry list outgrew its 16-bit size field.
  if (bytes.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  void* out = LocalAlloc(LMEM_FIXED, bytes.size());
  if (!out) return FALSE;
  std::memcpy(out, bytes.data(), bytes.size());
  *descriptor = out;
  if (size) *size = static_cast<ULONG>(bytes.size());
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  return win_internal::DescriptorLength(descriptor) ? TRUE : FALSE;
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor) {
  return static_cast<DWORD>(win_internal::DescriptorLength(descriptor));
}

// Grants all or nothing: one wanted right missing from the granted set refuses the whole request.
// The pid selects which ids count, with 0 for the calling process and a negative value for no
// supplementary groups and no session.
BOOL AccessCheckProcessBytes(const void* descriptor, size_t length, pid_t pid, uid_t uid, gid_t gid,
                             ACCESS_MASK desired) {
  Descriptor d;
  if (!win_internal::ParseDescriptorBytes(static_cast<const uint8_t*>(descriptor), length, &d, nullptr)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  const ACCESS_MASK want = win_internal::MapGenericFileRights(desired);
  const ACCESS_MASK granted = win_internal::GrantedRights(d, win_internal::ProcessSids(pid, uid, gid));
  if ((granted & want) != want) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL AccessCheckProcess(PSECURITY_DESCRIPTOR descriptor, pid_t pid, uid_t uid, gid_t gid, ACCESS_MASK desired) {
  const size_t length = win_internal::DescriptorLength(descriptor);
  if (!length) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  return AccessCheckProcessBytes(descriptor, length, pid, uid, gid, desired);
}

// Translates the descriptor into permission bits by asking GrantedRights three times, for the
// caller, its group and Everyone. Full access for the user and FR for Everyone gives 0744 on a
// folder and 0644 on a file.
BOOL GetSecuredMode(PSECURITY_DESCRIPTOR descriptor, BOOL folder, mode_t* mode) {
  Descriptor d;
  const size_t length = win_internal::DescriptorLength(descriptor);
  if (!mode || !length ||
      !win_internal::ParseDescriptorBytes(static_cast<const uint8_t*>(descriptor), length, &d, nullptr)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  auto bits = [folder](ACCESS_MASK m) {
    mode_t b = 0;
    if (m & FILE_READ_DATA) b |= 4;
    if (m & FILE_WRITE_DATA) b |= 2;
    // Execute counts only on a folder, where it means passing through; a file never gets the bit.
    if (folder && (m & FILE_EXECUTE)) b |= 1;
    return b;
  };
  const ACCESS_MASK owner = win_internal::GrantedRights(d, win_internal::ProcessSids(0, uid, gid));
  // Everyone is part of the group's set too, because a group member also gets what Everyone is
  // granted, while the kernel looks at a single permission class.
  const ACCESS_MASK group = win_internal::GrantedRights(d, {win_internal::GroupSid(gid), win_internal::EveryoneSid()});
  const ACCESS_MASK other = win_internal::GrantedRights(d, {win_internal::EveryoneSid()});
  *mode = bits(owner) << 6 | bits(group) << 3 | bits(other);
  return TRUE;
}
