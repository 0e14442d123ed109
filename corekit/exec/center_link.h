// What executables, commands and error texts read of the configuration
// center (internal to the library). Each call answers 0 while no center
// exists, and the callers then go on without it.
#pragma once

#include <cstdint>

#include "mainstay/OVString.h"

namespace Kore {
namespace internal {

// The limits quoted by the error texts of limit codes.
struct CenterLimits {
  uint32_t countLimit = 0;      // codes 1028, 510025
  int64_t sizeLimit = 0;        // codes 1029, 510028, 515013
  uint16_t nameLimit = 0;       // codes 1083, 510029
  uint16_t otherLimit = 0;      // code 510026
};

// 1 and the delay of a command's progress notification, in milliseconds.
int CenterNotifyDelay(int* delayMs);
// 1 and the server's own text of an error code.
int CenterErrCodeInfo(int code, COVStringW& text);
// 1 and the four limits.
int CenterGetLimits(CenterLimits* limits);

}  // namespace internal
}  // namespace Kore
