// kx::strutf8: Bedrock's string of the network-service interfaces. Holds UTF-8
// text or raw bytes (NUL bytes included) with a 32-bit length.
//
// Thread ownership: a plain value; one thread at a time per object.
#ifndef BEDROCK_STRUTF8_H_
#define BEDROCK_STRUTF8_H_

#include <cstdint>
#include <string>

namespace kx {

class strutf8 {
 public:
  strutf8() = default;
  strutf8(const char* text);  // NOLINT: implicit, as text literals are passed.
  strutf8(const char* bytes, int32_t length);
  explicit strutf8(const std::string& bytes);
  explicit strutf8(std::string&& bytes) noexcept;  // takes the bytes over
  strutf8(const strutf8&) = default;
  strutf8(strutf8&&) noexcept = default;
  strutf8& operator=(const strutf8&) = default;
  strutf8& operator=(strutf8&&) noexcept = default;
  strutf8& operator=(const char* text);

  // printf-style; replaces the content. Returns *this.
  strutf8& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Position of the first occurrence of |needle| at or after |from|, or -1.
  int32_t find(const strutf8& needle, int32_t from = 0) const;
  int32_t find(char c, int32_t from = 0) const;
  // Up to |count| bytes from |pos| (count < 0: to the end). Out of range: empty.
  strutf8 substr(int32_t pos, int32_t count = -1) const;

  // The bytes, always followed by a NUL; c_str() reads as text up to the first NUL.
  const char* c_str() const { return bytes_.c_str(); }
  const char* data() const { return bytes_.data(); }
  int32_t length() const { return static_cast<int32_t>(bytes_.size()); }
  int32_t size() const { return length(); }
  bool empty() const { return bytes_.empty(); }
  void clear() { bytes_.clear(); }
  void append(const char* bytes, int32_t length);
  const std::string& str() const { return bytes_; }

  bool operator==(const strutf8& o) const { return bytes_ == o.bytes_; }
  bool operator!=(const strutf8& o) const { return bytes_ != o.bytes_; }
  bool operator<(const strutf8& o) const { return bytes_ < o.bytes_; }

 private:
  std::string bytes_;
};

}  // namespace kx

#endif  // BEDROCK_STRUTF8_H_
