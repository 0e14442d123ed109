// Writes one line of the library's own log through the program's logger (CLog),
// or through Mainstay's log sink while the process has no logger
// (internal to the library).
#pragma once

#include "mainstay/OVLog.h"

namespace Kore {
namespace internal {
// report: the line is meant for the host's report as well.
void LogLine(bool report, int level, LPCWSTR module, LPCWSTR file, int line, LPCWSTR function,
             LPCWSTR format, ...);
}  // namespace internal
}  // namespace Kore
