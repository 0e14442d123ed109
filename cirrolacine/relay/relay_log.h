// Where the relay's diagnostics go.
//
// Two outlets:
// - the trace: one line per step of the relay and its sessions; standard output
//   unless the program sets another sink;
// - the log hook: failure records meant for the program's log. The relay writes
//   nothing there until the program sets a hook (the player routes it to its
//   logger once that logger exists).
//
// Neither outlet ever receives a cookie or a URL's query text. Both setters may
// be called from any thread; the outlets are called on the relay thread.
#ifndef CIRROLACINE_RELAY_RELAY_LOG_H_
#define CIRROLACINE_RELAY_RELAY_LOG_H_

#include <functional>
#include <string>

namespace flowpipe {

using log_hook = std::function<void(const std::string& record)>;
using trace_sink = std::function<void(const std::string& line)>;

// Sets the hook that receives failure records; an empty hook writes nothing.
void set_log_hook(log_hook hook);

// Sets the sink of trace lines; an empty sink drops them. The default sink
// writes to standard output.
void set_trace_sink(trace_sink sink);

// Restores the default sink (standard output).
void reset_trace_sink();

// Hands one failure record to the log hook, when one is set.
void log_failure(const std::string& record);

// Formats one trace line (printf-style) and hands it to the sink.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats one step trace line, which carries the step mark in front.
void trace_step(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A URL or request target fit for a trace: everything from the first '?' on is
// replaced by "?..." so that signatures and tokens in the query stay out.
std::string without_query(const std::string& url);

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_RELAY_LOG_H_
