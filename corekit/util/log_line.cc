#include "corekit/util/log_line.h"

#include <cstdarg>

namespace Kore {
namespace internal {

void LogLine(bool /*report*/, int level, LPCWSTR module, LPCWSTR file, int line, LPCWSTR function,
             LPCWSTR format, ...) {
  OVLogRecord rec;
  rec.file = file;
  rec.line = line;
  rec.function = function;
  rec.level = level;
  va_list args;
  va_start(args, format);
  OVLog_DoOVLogVW(&rec, module, format, args);
  va_end(args);
}

}  // namespace internal
}  // namespace Kore
