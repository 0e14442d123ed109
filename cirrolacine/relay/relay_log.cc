/*
 * Sends failure records to a hook, unset at first, and trace lines to a sink, stdout at first.
 * Both are shared pointers behind one mutex. A writer copies the pointer under the lock and calls
 * it after letting go, so a callback may itself log or replace an outlet, and a replaced one lives
 * until its running calls return.
 */
#include "relay_log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace flowpipe {
namespace {

// The mark in front of the numbered step lines.
constexpr char kStepMark[] = "\xE2\x86\x3F";

void write_stdout(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Without the flush, lines going to a pipe or a file would wait in stdio's buffer.
  std::fflush(stdout);
}

struct outlets {
  std::mutex lock;
  std::shared_ptr<const log_hook> hook;
  std::shared_ptr<const trace_sink> sink = std::make_shared<const trace_sink>(write_stdout);
};

outlets& the_outlets() {
  static outlets* o = new outlets;  // lives to the end of the process
  return *o;
}

std::shared_ptr<const trace_sink> current_sink() {
  outlets& o = the_outlets();
  std::lock_guard<std::mutex> guard(o.lock);
  return o.sink;
}

std::string vformat(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // The first try uses up its va_list, so it gets a copy and args stays good for the second.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // n leaves out the ending null: 511 characters still fit, 512 need the string below.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, args);
  out.resize(n);
  return out;
}

}  // namespace

void set_log_hook(log_hook hook) {
  outlets& o = the_outlets();
  std::lock_guard<std::mutex> guard(o.lock);
  o.hook = hook ? std::make_shared<const log_hook>(std::move(hook)) : nullptr;
}

void set_trace_sink(trace_sink sink) {
  outlets& o = the_outlets();
  std::lock_guard<std::mutex> guard(o.lock);
  // An empty sink turns tracing off: trace() and trace_step() then return before formatting.
  o.sink = sink ? std::make_shared<const trace_sink>(std::move(sink)) : nullptr;
}

void reset_trace_sink() { set_trace_sink(write_stdout); }

void log_failure(const std::string& record) {
  std::shared_ptr<const log_hook> hook;
  {
    outlets& o = the_outlets();
    std::lock_guard<std::mutex> guard(o.lock);
    hook = o.hook;
  }
  if (hook) (*hook)(record);
}

void trace(const char* format, ...) {
  std::shared_ptr<const trace_sink> sink = current_sink();
  if (!sink) return;
  va_list args;
  va_start(args, format);
  std::string line = vformat(format, args);
  va_end(args);
  (*sink)(line);
}

void trace_step(const char* format, ...) {
  std::shared_ptr<const trace_sink> sink = current_sink();
  if (!sink) return;
  va_list args;
  va_start(args, format);
  std::string line = kStepMark + vformat(format, args);
  va_end(args);
  (*sink)(line);
}

// Keeps a sign that there was a query: "/a?k=1" becomes "/a?...".
std::string without_query(const std::string& url) {
  size_t q = url.find('?');
  if (q == std::string::npos) return url;
  return url.substr(0, q) + "?...";
}

}  // namespace flowpipe
