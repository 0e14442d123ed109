/*
 * Formats log lines and passes them to one installed function, or to standard output while there
 * is none.
 */
#include "cwire/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace cwire {
namespace {

// Built on first use, so logging also works while other static objects are still being
// constructed.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& logFunction() {
  static std::function<void(const std::string&)> fn;
  return fn;
}

}  // namespace

void setLogFunction(std::function<void(const std::string&)> fn) {
  std::lock_guard<std::mutex> lock(logMutex());
  if (!logFunction()) logFunction() = std::move(fn);
}

void printLog(int level, const char* function, int line, const char* format, ...) {
  if (level > 1) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The line is cut at 1023 characters, like the message itself.
  std::string text = "func:" + std::string(function ? function : "") + " line:" + std::to_string(line) + " " + message;
  if (text.size() > sizeof message - 1) text.resize(sizeof message - 1);
  std::function<void(const std::string&)> fn;
  {
    // The function is copied under the mutex and called after its release, so it may itself log
    // without a deadlock and a slow one does not block other threads here.
    std::lock_guard<std::mutex> lock(logMutex());
    fn = logFunction();
  }
  if (fn)
    fn(text);
  else
    std::printf("%s \n", text.c_str());
}

}  // namespace cwire
