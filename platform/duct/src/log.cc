/*
 * Formats the channel's messages and passes them to the Mainstay log sink. LogInfo and LogWarning
 * both render their arguments with FormatV and differ in the level they give Write, which decides
 * whether standard error gets a copy.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "mainstay/OVLog.h"

namespace duct {

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  // vsnprintf uses up the list it is given, so the measuring pass takes a copy and the writing
  // pass the original.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // One byte more than the text for the terminating zero, which the resize then removes.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

namespace {

void Write(int level, const char* function, const std::string& text) {
  COVStringW fn(UTF8, function);
  OVLogRecord record;
  record.file = u"duct";
  record.function = fn.GetString();
  record.level = level;
  OVLog_DoOVLogW(&record, u"Duct", u"%hs", text.c_str());
  if (level >= 2) std::fprintf(stderr, "duct: %s\n", text.c_str());
}

}  // namespace

std::string PeerName(const std::string& name) {
  // A 41-byte name, or one with a line break in it, is given by length only, so a peer cannot
  // shape the log line.
  bool plain = !name.empty() && name.size() <= 40;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.')) {
      plain = false;
    }
  }
  return plain ? "\"" + name + "\"" : "(a name of " + std::to_string(name.size()) + " bytes)";
}

void LogInfo(const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  Write(1, function, text);
}

void LogWarning(const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  Write(2, function, text);
}

}  // namespace duct
