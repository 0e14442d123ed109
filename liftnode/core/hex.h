// Upper-case hexadecimal text of raw bytes: high four bits first.
#ifndef LIFTNODE_CORE_HEX_H_
#define LIFTNODE_CORE_HEX_H_

#include <string>

namespace liftnode {

inline std::string UpperHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace liftnode

#endif  // LIFTNODE_CORE_HEX_H_
