// Trace lines of the request transport: standard output, one whole line at a
// time. Never given request or answer bytes, login texts or credentials.
#ifndef CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_
#define CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace cirrola {

// Any thread. Writes |line| and its newline to standard output in one write,
// at once (nothing waits in a buffer); lines of several threads never mix.
// Neither the line nor its newline is copied on the way.
void WriteTraceLine(std::string_view line);

// The text of one trace line, built as a text stream would print its parts
// (numbers in decimal, addresses as 0x... in hexadecimal, a null address as
// 0), without a stream's locale. A line of usual length is built on the
// stack; only a longer one takes memory from the heap.
class TraceText {
 public:
  TraceText& operator<<(const char* text) {
    if (text) Append(text, std::strlen(text));
    return *this;
  }
  TraceText& operator<<(const std::string& text) {
    Append(text.data(), text.size());
    return *this;
  }
  TraceText& operator<<(const void* address);
  template <class T, class = std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                              !std::is_same<T, char>::value>>
  TraceText& operator<<(T value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Append(digits, static_cast<size_t>(end - digits));
    return *this;
  }
  std::string_view view() const { return spilled_ ? std::string_view(spill_) : std::string_view(inline_, size_); }
  std::string str() const { return std::string(view()); }

 private:
  void Append(const char* data, size_t size) {
    if (!spilled_ && size <= sizeof inline_ - size_) {
      std::memcpy(inline_ + size_, data, size);
      size_ += size;
      return;
    }
    if (!spilled_) {
      spill_.assign(inline_, size_);
      spilled_ = true;
    }
    spill_.append(data, size);
  }

  char inline_[200];
  size_t size_ = 0;
  bool spilled_ = false;
  std::string spill_;
};

// TRANSPORT_TRACE(a << b << c): builds the line and writes it.
#define TRANSPORT_TRACE(parts)                        \
  do {                                                \
    ::cirrola::TraceText trace_line_;                 \
    trace_line_ << parts;                             \
    ::cirrola::WriteTraceLine(trace_line_.view());    \
  } while (0)

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_TRANSPORT_TRACE_H_
