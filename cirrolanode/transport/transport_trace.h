// Trace lines of the request transport: standard output, one whole line at a
// time. Never given request or answer bytes, login texts or credentials.
#ifndef CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_
#define CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_

#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

namespace cirrola {

// Any thread. Writes |line| and its newline to standard output in one write,
// at once (nothing waits in a buffer); lines of several threads never mix.
void WriteTraceLine(const std::string& line);

// The text of one trace line, built as a text stream would print its parts
// (numbers in decimal, addresses as 0x... in hexadecimal, a null address as
// 0), without a stream's locale and allocation per line.
class TraceText {
 public:
  TraceText& operator<<(const char* text) {
    text_.append(text ? text : "");
    return *this;
  }
  TraceText& operator<<(const std::string& text) {
    text_.append(text);
    return *this;
  }
  TraceText& operator<<(const void* address);
  template <class T, class = std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                              !std::is_same<T, char>::value>>
  TraceText& operator<<(T value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// TRANSPORT_TRACE(a << b << c): builds the line and writes it.
#define TRANSPORT_TRACE(parts)                        \
  do {                                                \
    ::cirrola::TraceText trace_line_;                 \
    trace_line_ << parts;                             \
    ::cirrola::WriteTraceLine(trace_line_.str());     \
  } while (0)

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_
