/*
 * Formats the message, cuts the source path down to its file name and hands both to the logger.
 */
#include "czlogin/app/login_log.h"

#include <cstdarg>
#include <cstring>

#include "corekit/log/log.h"

namespace LoginLog {

void Write(const char* file, int line, LPCWSTR function, int level, LPCWSTR module, LPCWSTR format, ...) {
  CLog* log = CLog::GetSingletonPtr();
  if (!log) return;
  COVStringW text;
  va_list args;
  va_start(args, format);
  text.FormatV(format ? format : u"", args);
  va_end(args);
  const char* slash = file ? std::strrchr(file, '/') : nullptr;
  const COVStringW name(UTF8, slash ? slash + 1 : (file ? file : ""));
  // The finished text goes through "%s", so a percent sign in it is not read as a format again.
  log->OutputDebugLog(0, name.GetString(), line, function, level, module, u"%s", text.GetString());
}

}  // namespace LoginLog
