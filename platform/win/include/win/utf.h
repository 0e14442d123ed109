// UTF-8 <-> UTF-16 conversion. Ill-formed input (unpaired surrogates,
// invalid or overlong UTF-8 sequences) becomes U+FFFD; nothing is dropped
// silently.
#pragma once

#include <string>

#include "win/types.h"

std::u16string Utf8ToUtf16(const char* s, size_t len);
inline std::u16string Utf8ToUtf16(const std::string& s) { return Utf8ToUtf16(s.data(), s.size()); }
std::string Utf16ToUtf8(const char16_t* s, size_t len);
inline std::string Utf16ToUtf8(const std::u16string& s) { return Utf16ToUtf8(s.data(), s.size()); }
// Zero-terminated forms; null gives the empty text.
std::string Utf16ToUtf8(LPCWSTR s);
