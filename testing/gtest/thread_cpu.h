// The CPU time the calling thread has spent, in seconds (user and system):
// what a piece of work costs the thread that runs it, whatever other threads
// and processes do beside it.
#pragma once

#include <time.h>

namespace testing_support {

inline double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace testing_support
