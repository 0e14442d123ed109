// LOG_ITEM: one log line collected for the host's report. Plain value type.
#pragma once

#include <cstdint>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

struct COREKIT_API LOG_ITEM {
  int64_t time = 0;  // seconds since 1970-01-01 UTC, when collected
  int level = 1;
  int line = 0;
  COVStringW file;
  COVStringW function;
  COVStringW module;
  COVStringW text;
};
