#include "transport_trace.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <mutex>

namespace cirrola {
namespace {

// Writes all of [data, data + size) to |fd|, waiting while a non-blocking
// output is full. False when the output refuses it.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

TraceText& TraceText::operator<<(const void* address) {
  if (!address) {
    Append("0", 1);
    return *this;
  }
  char digits[2 + 2 * sizeof(uintptr_t)] = {'0', 'x'};
  const auto end = std::to_chars(digits + 2, digits + sizeof digits, reinterpret_cast<uintptr_t>(address), 16).ptr;
  Append(digits, static_cast<size_t>(end - digits));
  return *this;
}

void WriteTraceLine(std::string_view line) {
  // The text and its newline leave in one write, straight to the output:
  // nothing of it waits in a buffer. The output itself keeps writes of at
  // most PIPE_BUF bytes whole (a gathered write counts as one); a longer
  // line, or one the output takes in parts, is finished under the lock so
  // that no other line comes between.
  static std::mutex* lock = new std::mutex();
  static const char kNewline = '\n';
  size_t done = 0;
  if (line.size() + 1 <= PIPE_BUF) {
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&kNewline), 1}};
    const ssize_t n = ::writev(STDOUT_FILENO, parts, 2);
    if (n == static_cast<ssize_t>(line.size() + 1)) return;
    if (n > 0) done = static_cast<size_t>(n);
  }
  // The rare road: the line with its newline in one piece, the rest of it
  // written under the lock.
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back(kNewline);
  std::lock_guard<std::mutex> hold(*lock);
  WriteAll(STDOUT_FILENO, whole.data() + done, whole.size() - done);
}

}  // namespace cirrola
