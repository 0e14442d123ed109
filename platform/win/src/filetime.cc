/*
 * Gives the current real-time clock as a FILETIME, scaling seconds by 10,000,000 and dividing
 * nanoseconds by 100; a null pointer is ignored.
 */
#include "win/filetime.h"

#include <time.h>

void GetSystemTimeAsFileTime(FILETIME* out) {
  if (!out) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // 100-ns intervals from 1601-01-01 to 1970-01-01.
  constexpr ULONGLONG kEpochOffset = 116444736000000000ull;
  ULONGLONG v = kEpochOffset + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ull +
                static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  *out = U64ToFileTime(v);
}
