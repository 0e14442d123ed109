// Bytes as the hexadecimal text that scripts see, and back. Pure C++.
#ifndef CIRROLANODE_JSMSG_HEX_TEXT_H_
#define CIRROLANODE_JSMSG_HEX_TEXT_H_

#include <cstddef>
#include <string>

namespace czv8 {
namespace jsmsg {

// Two lower-case digits a byte.
std::string HexOf(const std::string& bytes);
// The bytes the text spells, two digits (either case) a byte. Reading stops
// before the first pair that is not two hexadecimal digits; an odd last digit
// is dropped.
std::string BinaryOf(const std::string& text);

// The same two conversions over caller buffers, for the conversions of whole
// messages (no string made per value): HexInto writes the 2 * n digits of
// bytes[0, n) to out; BinaryInto writes the bytes that text[0, n) spells to out
// (room for n / 2; it may be text itself) and gives their count.
void HexInto(const unsigned char* bytes, size_t n, char* out);
size_t BinaryInto(const unsigned char* text, size_t n, char* out);

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_HEX_TEXT_H_
