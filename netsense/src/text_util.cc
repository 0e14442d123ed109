/*
 * Converts addresses between binary and text in one fixed form, so that texts from different
 * sources can be compared directly.
 */
#include "text_util.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>

namespace netsense {

std::string Ipv4Text(uint32_t address) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a;
  a.s_addr = address;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

bool ParseIpv4(const std::string& text, uint32_t* address) {
  in_addr a;
  // inet_pton wants four decimal parts, so "10.1" fails, and the output then keeps its value.
  if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *address = a.s_addr;
  return true;
}

std::string MacText(const uint8_t* bytes, size_t count) {
  std::string out;
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    if (i) out += '-';
    out += pair;
  }
  return out;
}

std::string MacTextFromColons(const std::string& text) {
  uint8_t b[6];
  unsigned v[6];
  char tail;
  // Exactly 6 conversions are wanted: fewer means missing pairs, 7 means that text follows the
  // last pair.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &tail) != 6) {
    return "";
  }
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(v[i]);
  return MacText(b, 6);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative char values, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace netsense
