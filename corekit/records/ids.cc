/*
 * Works on ids as fixed-width byte blocks: copying, clearing, comparing, converting and printing
 * them, with the width fixed by the function called. Most raw-pointer helpers are bare memory
 * calls that expect valid pointers; the raw CopyFileId instead has the kernel read the source,
 * with a pipe as its fallback. The last functions make a GUID text and convert between a list of
 * texts and one bracketed string.
 */
#include "corekit/records/ids.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "corekit/util/format.h"
#include "win/guid.h"

namespace Kore {

namespace {

bool AllZero(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Where a filter refuses process_vm_readv: a pipe's write reports an
// unreadable source (EFAULT, or a short count) instead of faulting too.
ssize_t ReadThroughPipe(BYTE* dest, const BYTE* src, size_t n) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // Readability changes only at page boundaries: one write per page piece.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  size_t done = 0;
  while (done < n) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(src + done);
    // Bytes left in the current page. With 4096-byte pages and a source at offset 4076, the 36
    // bytes go as pieces of 20 and 16.
    size_t piece = static_cast<size_t>(page - at % page);
    if (piece > n - done) piece = n - done;
    ssize_t wrote = write(fds[1], src + done, piece);
    if (wrote <= 0) break;
    // Draining each piece at once keeps the pipe empty, so the next write of at most one page does
    // not block this thread.
    if (read(fds[0], dest + done, static_cast<size_t>(wrote)) != wrote) break;
    done += static_cast<size_t>(wrote);
    if (static_cast<size_t>(wrote) < piece) break;
  }
  close(fds[0]);
  close(fds[1]);
  // May be less than n, or 0 when the first byte is already unreadable.
  return static_cast<ssize_t>(done);
}

}  // namespace

void CopyFileId(HashVal<36>& dest, const BYTE* src) {
  if (src)
    std::memcpy(dest.data, src, 36);
  else
    dest.Reset();
}

void CopyFileId(BYTE* dest, const BYTE* src) {
  if (!dest || !src) return;
  BYTE tmp[36];
  struct iovec local = {tmp, sizeof tmp};
  struct iovec remote = {const_cast<BYTE*>(src), sizeof tmp};
  // The kernel reports an unreadable address (EFAULT, or a short count at
  // the first unreadable page) instead of faulting.
  ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  // Only a refused or unavailable call is retried through the pipe; EFAULT already answers that
  // the source cannot be read.
  if (got < 0 && (errno == EPERM || errno == ENOSYS)) got = ReadThroughPipe(tmp, src, sizeof tmp);
  if (got <= 0) return;
  // Only the bytes obtained are written: if got is 20, dest[20] to dest[35] keep their old values.
  // The destination itself is written directly and must be valid.
  std::memcpy(dest, tmp, static_cast<size_t>(got));
}

void CopyFolderKey(HashVal<16>& dest, const BYTE* src) {
  if (src)
    std::memcpy(dest.data, src, 16);
  else
    dest.Reset();
}
// From here to CopyNoteKey neither pointer is tested: both must cover the full width, and the
// ranges must not overlap.
void CopyFolderKey(BYTE* dest, const BYTE* src, int /*len*/) { std::memcpy(dest, src, 16); }
void CopyFolderKey(BYTE* dest, const BYTE* src) { std::memcpy(dest, src, 16); }
void CopyMd5(BYTE* dest, const BYTE* src) { std::memcpy(dest, src, 16); }
void CopySha(BYTE* dest, const BYTE* src) { std::memcpy(dest, src, 20); }
void CopyNoteKey(BYTE* dest, const BYTE* src) { std::memcpy(dest, src, 40); }

void ResetFileId(BYTE* p) { std::memset(p, 0, 36); }
void ResetFolderKey(BYTE* p) { std::memset(p, 0, 16); }
void ResetMd5(BYTE* p) { std::memset(p, 0, 16); }
void ResetSha(BYTE* p) { std::memset(p, 0, 20); }

bool IsFileIdEqual(const BYTE* a, const BYTE* b) { return std::memcmp(a, b, 36) == 0; }
bool IsFolderIdEqual(const BYTE* a, const BYTE* b) { return std::memcmp(a, b, 16) == 0; }
bool IsMd5Equal(const BYTE* a, const BYTE* b) { return std::memcmp(a, b, 16) == 0; }
bool IsShaEqual(const BYTE* a, const BYTE* b) { return std::memcmp(a, b, 20) == 0; }

// Valid means only that at least one byte is not zero; nothing else about the id is checked.
bool IsFileIdValid(const BYTE* p) { return !AllZero(p, 36); }
bool IsFolderIdValid(const BYTE* p) { return !AllZero(p, 16); }
bool IsMd5Valid(const BYTE* p) { return !AllZero(p, 16); }
bool IsShaValid(const BYTE* p) { return !AllZero(p, 20); }
bool IsNoteIdValid(const BYTE* p) { return !AllZero(p, 40); }

// The tail is zero because the HashVal constructor clears all 36 bytes first. FileIdToFolderKey
// gives the same key back.
HashVal<36> FolderKeyToFileId(const BYTE* folderKey) {
  HashVal<36> id;
  std::memcpy(id.data, folderKey, 16);
  return id;
}

HashVal<16> FileIdToFolderKey(const BYTE* fileId) { return HashVal<16>(fileId); }

COVStringW Md52String(const BYTE* md5) { return ByteToString(md5, 16); }
COVStringW Sha2String(const BYTE* sha) { return ByteToString(sha, 20); }
COVStringW ToString(const HashVal<16>& v) { return Md52String(v.data); }
COVStringW ToString(const HashVal<20>& v) { return Sha2String(v.data); }

std::string NoteIdToStdString(HashVal<40>& id) {
  // The explicit length keeps zero bytes from ending the string early.
  return std::string(reinterpret_cast<const char*>(id.data), 40);
}

COVStringW GetUniqueId() {
  GUID g = GUID_NULL;
  BYTE raw[16];
  if (getrandom(raw, sizeof raw, 0) == static_cast<ssize_t>(sizeof raw)) {
    raw[6] = static_cast<BYTE>((raw[6] & 0x0f) | 0x40);  // version 4
    raw[8] = static_cast<BYTE>((raw[8] & 0x3f) | 0x80);  // variant 1
    std::memcpy(&g, raw, sizeof g);
  }
  // The registry form is 38 characters with its braces, plus the terminator, so 40 is enough.
  WCHAR buf[40];
  StringFromGUID2(g, buf, 40);
  return COVStringW(buf);
}

bool operator==(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

void EncodeVectorToString(std::vector<COVStringW>& items, COVStringW& out) {
  for (COVStringW& item : items) {
    item.TrimLeft(u'[');
    item.TrimRight(u']');
    item.TrimLeft(u']');
    item.TrimRight(u'[');
    // Strip again until neither end carries a bracket.
    while (item.GetLength() > 0 &&
           (item[0] == u'[' || item[0] == u']' || item[item.GetLength() - 1] == u'[' ||
            item[item.GetLength() - 1] == u']')) {
      // One pass can uncover another bracket: "[][a]]" is down to "[a" after the four trims above,
      // and this loop leaves "a". An item made only of brackets becomes empty and is written as
      // "[]".
      item.TrimLeft(u'[');
      item.TrimLeft(u']');
      item.TrimRight(u'[');
      item.TrimRight(u']');
    }
    out.AppendFormat(u"[%s]", item.GetString());
  }
}

// Tracks nesting depth, so only a bracket that closes the outermost level ends an item:
// "[a][b[c]]" gives "a" and "b[c]". Text outside brackets is skipped, and "[]" gives an empty
// item.
void DecodeStringToVector(std::vector<COVStringW>& items, const COVStringW& text) {
  int depth = 0;
  int start = -1;
  for (int i = 0; i < text.GetLength(); ++i) {
    WCHAR c = text[i];
    if (c == u'[') {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == u']') {
      // For "[a]", start is 0 and i is 2, so Mid(1, 1) takes just the "a".
      if (depth == 1 && start >= 0) items.push_back(text.Mid(start + 1, i - start - 1));
      --depth;
    }
  }
}

}  // namespace Kore
