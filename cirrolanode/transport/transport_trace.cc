#include "transport_trace.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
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
    text_.push_back('0');
    return *this;
  }
  char digits[2 + 2 * sizeof(uintptr_t)] = {'0', 'x'};
  const auto end = std::to_chars(digits + 2, digits + sizeof digits, reinterpret_cast<uintptr_t>(address), 16).ptr;
  text_.append(digits, end);
  return *this;
}

void WriteTraceLine(const std::string& line) {
  // The text and its newline leave in one write, straight to the output:
  // nothing of it waits in a buffer. The output itself keeps writes of at
  // most PIPE_BUF bytes whole; a longer line, or one the output takes in
  // parts, is finished under the lock so that no other line comes between.
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back('\n');
  static std::mutex* lock = new std::mutex();
  if (whole.size() <= PIPE_BUF) {
    const ssize_t n = ::write(STDOUT_FILENO, whole.data(), whole.size());
    if (n == static_cast<ssize_t>(whole.size())) return;
    std::lock_guard<std::mutex> hold(*lock);
    const size_t done = n > 0 ? static_cast<size_t>(n) : 0;
    WriteAll(STDOUT_FILENO, whole.data() + done, whole.size() - done);
    return;
  }
  std::lock_guard<std::mutex> hold(*lock);
  WriteAll(STDOUT_FILENO, whole.data(), whole.size());
}

}  // namespace cirrola
