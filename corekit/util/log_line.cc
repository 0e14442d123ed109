#include "corekit/util/log_line.h"

#include <cstdarg>

#include "corekit/log/log.h"
#include "mainstay/OVString.h"

namespace Kore {
namespace internal {

void LogLine(bool report, int level, LPCWSTR module, LPCWSTR file, int line, LPCWSTR function,
             LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  if (CLog* log = CLog::GetSingletonPtr()) {
    // The program's logger filters, rotates and reports; the text is handed on
    // as a value, never as a format.
    if (report || log->IsWritable(level)) {
      COVStringW text;
      text.FormatV(format ? format : u"", args);
      log->OutputDebugLog(report ? 1 : 0, file, line, function, level, module, u"%s", text.GetString());
    }
  } else {
    // No logger in this process (yet): straight to the platform's log sink.
    OVLogRecord rec;
    rec.file = file;
    rec.line = line;
    rec.function = function;
    rec.level = level;
    OVLog_DoOVLogVW(&rec, module, format, args);
  }
  va_end(args);
}

}  // namespace internal
}  // namespace Kore
