// The one place where executables, commands, the registry helpers, picture
// compression and error texts write their log lines (internal to the
// library). A line goes out only while a logger exists; until the library's
// logger object is linked in, the lines go straight to Mainstay's log sink.
#pragma once

#include "corekit/util/log_line.h"

// report: the line is also meant for the host's report; file: the source
// name without folder; func: the function with class and namespace.
#define KORE_LOG(report, file, func, level, module, ...) \
  ::Kore::internal::LogLine((report) != 0, (level), (module), (file), __LINE__, (func), __VA_ARGS__)
