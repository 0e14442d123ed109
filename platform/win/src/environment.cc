/*
 * Replaces %NAME% references in UTF-16 text with values from the process environment. The text is
 * scanned once from left to right and names go through Lookup as UTF-8; inserted values are not
 * scanned again.
 */
#include "win/environment.h"

#include <cstdlib>
#include <cstring>

#include "win/utf.h"

extern char** environ;

namespace {

// Folds ASCII letters only; both texts must have at least n characters.
bool SameNoCase(const char* a, const std::string& b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The variable's value; false when it is not set.
bool Lookup(const std::string& name, std::string* value) {
  // An exact match wins; otherwise the first entry that differs only in case is used, so %Path%
  // finds PATH.
  if (const char* exact = std::getenv(name.c_str())) {
    *value = exact;
    return true;
  }
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || static_cast<size_t>(eq - *e) != name.size()) continue;
    if (SameNoCase(*e, name, name.size())) {
      *value = eq + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

std::u16string ExpandEnvironmentText(const std::u16string& src) {
  std::u16string out;
  size_t i = 0;
  while (i < src.size()) {
    const size_t open = src.find(u'%', i);
    if (open == std::u16string::npos) break;
    const size_t close = src.find(u'%', open + 1);
    if (close == std::u16string::npos) break;
    out.append(src, i, open - i);
    std::string value;
    // An empty name is not looked up: in "100%%PATH%" the first "%" is kept and the second opens
    // PATH.
    if (close > open + 1 && Lookup(Utf16ToUtf8(src.substr(open + 1, close - open - 1)), &value)) {
      out += Utf8ToUtf16(value);
      i = close + 1;
    } else {
      // Not a variable: the first "%" stays, and the second may open the
      // next name.
      out += u'%';
      out.append(src, open + 1, close - open - 1);
      i = close;
    }
  }
  out.append(src, i, std::u16string::npos);
  return out;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size) {
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string out = ExpandEnvironmentText(src);
  const DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (dst && size >= needed) {
    std::memcpy(dst, out.c_str(), needed * sizeof(WCHAR));
  } else if (dst && size > 0) {
    // Too small a buffer gets an empty text, and the result still counts the characters needed
    // with the terminator, so "abc" returns 4.
    dst[0] = 0;
  }
  return needed;
}
