/*
 * Reads the UTC system clock and shifts it by the current zone offset, giving local time.
 */
#include "mainstay/OVTime.h"

#include <time.h>

COVTime COVTime::GetTickCount() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  LONGLONG offset = static_cast<LONGLONG>(local.tm_gmtoff) * 10000000;
  return COVTime(U64ToFileTime(FileTimeToU64(ft) + offset));
}
