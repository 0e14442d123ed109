// Login information of kinds 23, 26 and 27 carries bytes; scripts see them as
// hexadecimal text. Plain functions, any thread.
#ifndef CIRROLA_TRANSPORT_LOGIN_HEX_H_
#define CIRROLA_TRANSPORT_LOGIN_HEX_H_

#include <cstdint>
#include <string>

namespace cirrola {

// Kinds whose values are bytes rather than text.
bool IsByteLoginKind(int32_t kind);

// Two upper-case digits per byte, high nibble first.
std::string LoginBytesToHex(const std::string& bytes);

// Characters in pairs, the first the high nibble; a character that is no
// hexadecimal digit counts as 0; a last unpaired character is dropped.
std::string LoginHexToBytes(const std::string& text);

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_LOGIN_HEX_H_
