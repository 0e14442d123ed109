// Trace lines of the request transport: standard output, one whole line at a
// time. Never given request or answer bytes, login texts or credentials.
#ifndef CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_
#define CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_

#include <sstream>
#include <string>

namespace cirrola {

void WriteTraceLine(const std::string& line);

// TRANSPORT_TRACE(a << b << c): builds the line with an ostringstream.
#define TRANSPORT_TRACE(parts)              \
  do {                                      \
    std::ostringstream trace_line_;         \
    trace_line_ << parts;                   \
    ::cirrola::WriteTraceLine(trace_line_.str()); \
  } while (0)

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_
