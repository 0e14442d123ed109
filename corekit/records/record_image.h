// Little-endian packed writer and checked reader of record images (internal
// to the library).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "mainstay/OVString.h"

namespace Kore {
namespace image {

// Packs integers, raw bytes and counted wide texts into a byte image and reads them back. Writer
// checks no bounds: the caller must provide a large enough block beforehand, counting TextSize for
// each text. The image holds no tags or types, so Reader must ask for the same types in the same
// order, and its caller should test ok() before using the results.
class Writer {
 public:
  explicit Writer(uint8_t* p) : p_(p) {}
  void Bytes(const void* src, size_t n) {
    std::memcpy(p_, src, n);
    p_ += n;
  }
  template <typename T>
  void Int(T v) {
    // A negative value is sign-extended and then cut to its own width: -1 as int32_t is written as
    // four FF bytes.
    uint64_t u = static_cast<uint64_t>(v);
    for (size_t i = 0; i < sizeof(T); ++i) *p_++ = static_cast<uint8_t>(u >> (8 * i));
  }
  void Text(const COVStringW& s) {
    Int<int32_t>(s.GetLength());
    for (char16_t c : s.str()) Int<uint16_t>(c);
  }
  // Must match what Text writes: three units take 4 + 6 = 10 bytes.
  static size_t TextSize(const COVStringW& s) { return 4 + 2 * static_cast<size_t>(s.GetLength()); }

 private:
  uint8_t* p_;
};

// Every read checks the remaining length; after a failed read ok() is false
// and later reads do nothing.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  bool ok() const { return ok_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  void Bytes(void* dest, size_t n) {
    if (!Need(n)) return;
    std::memcpy(dest, p_, n);
    p_ += n;
  }
  template <typename T>
  T Int() {
    if (!Need(sizeof(T))) return T();
    uint64_t u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<uint64_t>(p_[i]) << (8 * i);
    p_ += sizeof(T);
    return static_cast<T>(u);
  }
  COVStringW Text() {
    int32_t count = Int<int32_t>();
    if (!ok_) return COVStringW();
    // Halving left() rather than doubling count avoids overflow, and the check comes before the
    // allocation, so a bad count cannot request a huge string.
    if (count < 0 || static_cast<size_t>(count) > left() / 2) {
      ok_ = false;
      return COVStringW();
    }
    std::u16string s(static_cast<size_t>(count), u'\0');
    for (int32_t i = 0; i < count; ++i) s[static_cast<size_t>(i)] = static_cast<char16_t>(Int<uint16_t>());
    return COVStringW(s);
  }

 private:
  bool Need(size_t n) {
    if (!ok_ || left() < n) ok_ = false;
    return ok_;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

}  // namespace image
}  // namespace Kore
