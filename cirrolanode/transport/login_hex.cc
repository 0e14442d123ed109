/*
 * Converts raw bytes to hexadecimal text and back, keeping no state; a round trip from text
 * returns lower-case digits as upper-case.
 */
#include "login_hex.h"

namespace cirrola {
namespace {

int NibbleOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

bool IsByteLoginKind(int32_t kind) { return kind == 23 || kind == 26 || kind == 27; }

std::string LoginBytesToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  // The unsigned type keeps a byte such as 0xAF from giving a negative index; it yields 'A', then
  // 'F'.
  for (unsigned char b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0f]);
  }
  return text;
}

std::string LoginHexToBytes(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() / 2);
  // "4a7" gives the single byte 0x4A.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<char>((NibbleOf(text[i]) << 4) | NibbleOf(text[i + 1])));
  }
  return bytes;
}

}  // namespace cirrola
