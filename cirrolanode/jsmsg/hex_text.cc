#include "hex_text.h"

#include <array>

namespace czv8 {
namespace jsmsg {
namespace {

// The two digits of every byte, and the value of every digit (-1: none).
struct Tables {
  std::array<char, 512> pairs{};
  std::array<signed char, 256> values{};
  constexpr Tables() {
    const char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
      pairs[2 * b] = digits[b >> 4];
      pairs[2 * b + 1] = digits[b & 0x0f];
      values[b] = -1;
    }
    for (int d = 0; d < 10; ++d) values['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
      values['a' + d] = static_cast<signed char>(10 + d);
      values['A' + d] = static_cast<signed char>(10 + d);
    }
  }
};
constexpr Tables kTables;

}  // namespace

void HexInto(const unsigned char* bytes, size_t n, char* out) {
  for (size_t i = 0; i < n; ++i) {
    const char* pair = &kTables.pairs[2 * static_cast<size_t>(bytes[i])];
    out[2 * i] = pair[0];
    out[2 * i + 1] = pair[1];
  }
}

size_t BinaryInto(const unsigned char* text, size_t n, char* out) {
  size_t made = 0;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const int high = kTables.values[text[i]];
    const int low = kTables.values[text[i + 1]];
    if ((high | low) < 0) break;
    out[made++] = static_cast<char>((high << 4) | low);
  }
  return made;
}

// The same conversion the drive methods use for keys and tokens (kxToolkit's
// hex and binary; tests/values_test.cc holds the two side by side).
std::string HexOf(const std::string& bytes) {
  std::string text(bytes.size() * 2, '\0');
  HexInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &text[0]);
  return text;
}

std::string BinaryOf(const std::string& text) {
  std::string bytes(text.size() / 2, '\0');
  bytes.resize(BinaryInto(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &bytes[0]));
  return bytes;
}

}  // namespace jsmsg
}  // namespace czv8
