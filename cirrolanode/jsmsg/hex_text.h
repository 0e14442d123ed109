// Bytes as the hexadecimal text that scripts see, and back. Pure C++.
#ifndef CIRROLANODE_JSMSG_HEX_TEXT_H_
#define CIRROLANODE_JSMSG_HEX_TEXT_H_

#include <string>

namespace czv8 {
namespace jsmsg {

// Two lower-case digits a byte.
std::string HexOf(const std::string& bytes);
// The bytes the text spells, two digits (either case) a byte. Reading stops
// before the first pair that is not two hexadecimal digits; an odd last digit
// is dropped.
std::string BinaryOf(const std::string& text);

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_HEX_TEXT_H_
