/*
 * Formats the message into one buffer, then prints it as the last field of the tabbed line in a
 * second.
 */
#include "log_line_format.h"

#include <cstdio>

namespace cirrola {
namespace {
const char* OrEmpty(const char* text) { return text ? text : ""; }
}  // namespace

std::string FormatLogLine(int level, const char* levelTag, const char* function, int line,
                          const char* thread, const char* format, va_list values) {
  // Starts empty so that a null format yields an empty last field.
  char message[kLogBufferSize] = "";
  if (format) std::vsnprintf(message, sizeof message, format, values);
  char text[kLogBufferSize] = "";
  std::snprintf(text, sizeof text, "%d\t%s\t%s\t%d\t%s\t%s", level, OrEmpty(levelTag),
                OrEmpty(function), line, OrEmpty(thread), message);
  return text;
}

}  // namespace cirrola
