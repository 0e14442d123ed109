/*
 * Converts between bytes and hexadecimal text pair by pair, high digit first, with no prefix or
 * separator.
 */
#include "cirrolasdk/kx_toolkit.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string kxToolkit::hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  // Unsigned, so that a byte such as 0xAB shifts to index 10 and not to a negative one.
  for (unsigned char b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0f]);
  }
  return text;
}

std::string kxToolkit::binary(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() / 2);
  // Adding to i instead of subtracting from size() avoids wrap-around on empty text. An odd last
  // digit is left out: "abc" gives the single byte 0xAB.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = DigitValue(text[i]);
    int low = DigitValue(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<char>((high << 4) | low));
  }
  return bytes;
}
