// Byte helpers shared by the lite message tests.
#ifndef CIRROLANODE_MESSAGES_TESTS_WIRE_BYTES_H_
#define CIRROLANODE_MESSAGES_TESTS_WIRE_BYTES_H_

#include <cstdint>
#include <initializer_list>
#include <string>

namespace google::protobuf {
class MessageLite;
}

namespace cirrola::testing {

// Bytes from a list of byte values, e.g. Bytes({0x0A, 0x00}).
std::string Bytes(std::initializer_list<int> values);
// Bytes from hex text; spaces are ignored: Hex("0A 00").
std::string Hex(const std::string& text);
// Hex text of bytes, upper case, one space between bytes (for failure messages).
std::string ToHex(const std::string& bytes);
// The varint encoding of a value, computed here independently of protobuf.
std::string Varint(uint64_t value);
// The key of a field: varint of (number << 3 | wire_type).
std::string Key(uint32_t number, int wire_type);
// Everything the message holds, required fields or not.
std::string Wire(const google::protobuf::MessageLite& message);

}  // namespace cirrola::testing

#endif  // CIRROLANODE_MESSAGES_TESTS_WIRE_BYTES_H_
