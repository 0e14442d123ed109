#include "tablestore/db_log.h"

#include <cstdarg>
#include <cstring>

#include "corekit/log/log.h"

namespace Kore {

void DbLog(int report, const char* file, int line, const char* function, int level, LPCWSTR tag,
           LPCWSTR format, ...) {
  CLog* log = CLog::GetSingletonPtr();
  if (!log) return;  // no logger in this process: nothing to write to
  if (!report && !log->IsWritable(level)) return;
  const char* base = file ? std::strrchr(file, '/') : nullptr;
  COVStringW wfile(UTF8, base ? base + 1 : (file ? file : ""));
  COVStringW wfunc(UTF8, function ? function : "");
  COVStringW text;
  va_list args;
  va_start(args, format);
  text.FormatV(format ? format : u"", args);
  va_end(args);
  // The text is already formatted; handed on as a value, never as a format.
  log->OutputDebugLog(report, wfile.GetString(), line, wfunc.GetString(), level, tag, u"%s", text.GetString());
}

}  // namespace Kore
