/*
 * Reduces a regular file to its device, inode, size and a 64-bit FNV-1a hash, so that two files
 * can be compared without keeping their content. A failure at any step leaves the result invalid,
 * and an invalid fingerprint matches nothing.
 */
#include "file_fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace cirrola {
namespace {

// Placeholders are small; of a large file the first and the last mebibyte
// (with the size) stand for the content.
constexpr off_t kWholeLimit = 2 << 20;
constexpr off_t kPartSize = 1 << 20;

void Fnv1a(const unsigned char* data, size_t size, uint64_t* hash) {
  for (size_t i = 0; i < size; ++i) {
    *hash ^= data[i];
    *hash *= 0x100000001b3ULL;
  }
}

bool HashRange(int fd, off_t offset, off_t length, uint64_t* hash) {
  std::vector<unsigned char> buffer(64 * 1024);
  while (length > 0) {
    size_t want = static_cast<size_t>(length < off_t(buffer.size()) ? length : off_t(buffer.size()));
    ssize_t got = pread(fd, buffer.data(), want, offset);
    if (got < 0) return false;
    if (got == 0) break;  // shrank while being read: the sizes will differ next time
    Fnv1a(buffer.data(), static_cast<size_t>(got), hash);
    offset += got;
    length -= got;
  }
  // Bytes still owed mean the file ended early, which makes the whole fingerprint invalid.
  return length == 0;
}

}  // namespace

FileFingerprint TakeFingerprint(const std::string& path) {
  FileFingerprint print;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return print;
  struct stat st;
  // Asking the descriptor, not the path, ties these values to the file that is hashed, even if the
  // path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return print;
  }
  uint64_t hash = 0xcbf29ce484222325ULL;
  // A 5 MiB file is hashed over bytes 0 to 1 MiB and 4 to 5 MiB; one of exactly 2 MiB is read
  // whole.
  bool ok = st.st_size <= kWholeLimit
                ? HashRange(fd, 0, st.st_size, &hash)
                : HashRange(fd, 0, kPartSize, &hash) &&
                      HashRange(fd, st.st_size - kPartSize, kPartSize, &hash);
  close(fd);
  if (!ok) return print;
  print.valid = true;
  print.device = st.st_dev;
  print.inode = st.st_ino;
  print.size = st.st_size;
  print.digest = hash;
  return print;
}

bool SameEntry(const std::string& path, dev_t device, ino_t inode) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace cirrola
