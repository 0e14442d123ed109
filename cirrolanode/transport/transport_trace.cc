#include "transport_trace.h"

#include <cstdio>
#include <mutex>

namespace cirrola {

void WriteTraceLine(const std::string& line) {
  static std::mutex* lock = new std::mutex();
  std::lock_guard<std::mutex> hold(*lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace cirrola
