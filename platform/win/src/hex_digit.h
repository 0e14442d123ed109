// The value of one hexadecimal digit, for the readers of ids written as text.
#pragma once

namespace win_internal {

// 0-15, or -1 when |c| is no hexadecimal digit.
inline int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace win_internal
