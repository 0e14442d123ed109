/*
 * Formats a log line into a fixed buffer, cutting it at 1023 bytes, and passes it to Mainstay's
 * sink with its level and function name.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "mainstay/OVLog.h"
#include "win/utf.h"

namespace passgate {

void Log(int level, const char* function, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::u16string fn = Utf8ToUtf16(function);
  OVLogRecord record;
  record.file = u"passgate";
  record.function = fn.c_str();
  record.level = level;
  // The text goes in as an argument, so a percent sign in it isn't read as a format.
  OVLog_DoOVLogW(&record, u"Passgate", u"%hs", text);
}

}  // namespace passgate
