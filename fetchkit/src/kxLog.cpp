/*
 * Turns log levels into tags and caches each thread's kernel id, so only a thread's first call
 * makes the system call.
 */
#include "kxLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace fetchkit {

const char* levelTag(int level) {
  switch (level) {
    case 1: return "RSSDKOG_ERROR";
    case 2: return "RSSDKOG_WARNING";
    default: return "RSSDKOG_DEBUG";
  }
}

void threadIdText(char* out) {
  static thread_local long tid = static_cast<long>(::syscall(SYS_gettid));
  std::snprintf(out, 24, "%ld", tid);
}

}  // namespace fetchkit
