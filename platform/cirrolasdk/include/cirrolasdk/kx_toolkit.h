// Byte strings (directory keys, tokens) and their hexadecimal text.
// Stateless; any thread.
#ifndef CIRROLASDK_KX_TOOLKIT_H_
#define CIRROLASDK_KX_TOOLKIT_H_

#include <string>

class kxToolkit {
 public:
  // Two lower-case hexadecimal digits per byte.
  static std::string hex(const std::string& bytes);
  // The bytes that |text| spells, two digits (either case) a byte. Reading
  // stops at the first pair that is not two hexadecimal digits, so a text
  // that is not an even run of digits gives the bytes of its valid start.
  static std::string binary(const std::string& text);
};

#endif  // CIRROLASDK_KX_TOOLKIT_H_
