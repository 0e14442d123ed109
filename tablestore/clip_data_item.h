// ClipDataItem: one row of the clip table. Plain value; owned by the caller.
#pragma once

#include <cstdint>

#include "mainstay/OVString.h"

struct ClipDataItem {
  int64_t nClipDataId = 0;
  int64_t nCreateTime = 0;
  COVStringW strContent;
  int32_t nContentType = 0;
  int64_t nVersion = 0;
};
