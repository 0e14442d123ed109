/*
 * Implements a byte string with 32-bit positions on top of std::string. Null pointers and lengths
 * of zero or less count as no bytes, and failed searches give -1.
 */
#include "bedrock/strutf8.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kx {

strutf8::strutf8(const char* text) : bytes_(text ? text : "") {}

strutf8::strutf8(const char* bytes, int32_t length) {
  if (bytes && length > 0) bytes_.assign(bytes, static_cast<size_t>(length));
}

strutf8::strutf8(const std::string& bytes) : bytes_(bytes) {}
strutf8::strutf8(std::string&& bytes) noexcept : bytes_(std::move(bytes)) {}

strutf8& strutf8::operator=(const char* text) {
  bytes_ = text ? text : "";
  return *this;
}

// Measures first, then prints, and needs a second va_list because the first pass uses up args. For
// "%d" with 42, needed is 2, the buffer 3 with the NUL, and the result 2 bytes. Printing into a
// separate string lets an argument point into this object's own bytes.
strutf8& strutf8::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  if (needed < 0) {
    bytes_.clear();
  } else {
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), fmt, again);
    out.resize(static_cast<size_t>(needed));
    bytes_.swap(out);
  }
  va_end(again);
  return *this;
}

int32_t strutf8::find(const strutf8& needle, int32_t from) const {
  if (from < 0) from = 0;
  const size_t at = bytes_.find(needle.bytes_, static_cast<size_t>(from));
  return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

int32_t strutf8::find(char c, int32_t from) const {
  if (from < 0) from = 0;
  const size_t at = bytes_.find(c, static_cast<size_t>(from));
  return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

strutf8 strutf8::substr(int32_t pos, int32_t count) const {
  // A pos equal to the size is allowed and gives an empty string; a count past the end is cut
  // short.
  if (pos < 0 || static_cast<size_t>(pos) > bytes_.size()) return strutf8();
  const size_t n = count < 0 ? std::string::npos : static_cast<size_t>(count);
  return strutf8(bytes_.substr(static_cast<size_t>(pos), n));
}

void strutf8::append(const char* bytes, int32_t length) {
  if (bytes && length > 0) bytes_.append(bytes, static_cast<size_t>(length));
}

}  // namespace kx
