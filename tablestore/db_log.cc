#include "tablestore/db_log.h"

#include <cstdarg>
#include <cstring>

#include "mainstay/OVLog.h"

namespace Kore {

void DbLog(int report, const char* file, int line, const char* function, int level, LPCWSTR tag,
           LPCWSTR format, ...) {
  const char* base = file ? std::strrchr(file, '/') : nullptr;
  COVStringW wfile(UTF8, base ? base + 1 : (file ? file : ""));
  COVStringW wfunc(UTF8, function ? function : "");
  OVLogRecord record;
  record.file = wfile.GetString();
  record.line = line;
  record.function = wfunc.GetString();
  record.level = level;
  (void)report;  // the sink keeps every line; reported ones are not collected here
  va_list args;
  va_start(args, format);
  OVLog_DoOVLogVW(&record, tag, format, args);
  va_end(args);
}

}  // namespace Kore
