/*
 * Turns byte strings into readable hex and back, and encodes varints and field keys by hand, so
 * that tests can state expected bytes without relying on protobuf's own encoder. Key builds on
 * Varint; Wire is the one helper that calls protobuf, and it serializes without checking required
 * fields.
 */
#include "wire_bytes.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include <google/protobuf/message_lite.h>

namespace cirrola::testing {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Hex(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) digits.push_back(c);
  // Whitespace is already gone, so an odd count means half a byte.
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex text: " + text);
  std::string out;
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(bytes[i]));
    if (i) out.push_back(' ');
    out += buf;
  }
  return out;
}

std::string Varint(uint64_t value) {
  std::string out;
  // Low seven bits go first, with the top bit set while more follow: 150 becomes 96 01.
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

// Field 2201 with wire type 2 gives 17610, written CA 89 01.
std::string Key(uint32_t number, int wire_type) {
  return Varint((static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(wire_type));
}

std::string Wire(const google::protobuf::MessageLite& message) {
  return message.SerializePartialAsString();
}

}  // namespace cirrola::testing
