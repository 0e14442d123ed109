// SYSTEMTIME: a calendar time broken into its parts, as Windows gives it.
#pragma once

#include "win/types.h"

#ifndef COREKIT_HAVE_SYSTEMTIME
#define COREKIT_HAVE_SYSTEMTIME
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1-12
  WORD wDayOfWeek;  // 0 Sunday
  WORD wDay;        // 1-31
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
#endif
