// Small text helpers of the probe: address texts, MAC texts, comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace netsense {

constexpr char kZeroMac[] = "00-00-00-00-00-00";

// Dotted decimal of an IPv4 address in network byte order.
std::string Ipv4Text(uint32_t addressNetworkOrder);
// Parses dotted decimal; false for anything else.
bool ParseIpv4(const std::string& text, uint32_t* addressNetworkOrder);
// Bytes as lower-case hexadecimal pairs joined by "-" ("02-00-5e-00-53-01").
std::string MacText(const uint8_t* bytes, size_t count);
// "02:00:5E:00:53:01" (the kernel's form) as "02-00-5e-00-53-01"; "" when it
// is not six pairs.
std::string MacTextFromColons(const std::string& text);
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace netsense
