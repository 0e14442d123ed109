// What the FetchKit bench programs share: the engine's ranges of a file,
// handed out in file order to whichever thread asks, and a whole write at an
// offset.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fetchbench {

constexpr int64_t kRange = 512 * 1024;  // the host's slice size

class Ranges {
 public:
  explicit Ranges(int64_t size) : m_size(size) {}
  // The next range, false when none is left.
  bool next(int64_t& offset, int64_t& length) {
    offset = m_next.fetch_add(kRange);
    if (offset >= m_size) return false;
    length = std::min(kRange, m_size - offset);
    return true;
  }

 private:
  const int64_t m_size;
  std::atomic<int64_t> m_next{0};
};

// Writes all of it or ends the program with the error.
inline void writeAll(int fd, const char* data, size_t length, int64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::perror("pwrite");
      std::exit(1);
    }
    data += n;
    length -= static_cast<size_t>(n);
    offset += n;
  }
}

}  // namespace fetchbench
