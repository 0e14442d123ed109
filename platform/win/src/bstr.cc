#include "win/bstr.h"

#include <cstdlib>
#include <cstring>

// Layout as on Windows: a 32-bit byte count, then the text and a terminator;
// the BSTR points at the text.
BSTR SysAllocStringLen(LPCWSTR text, UINT len) {
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (size_t(len) + 1) * sizeof(WCHAR)));
  if (!block) return nullptr;
  uint32_t bytes = len * sizeof(WCHAR);
  std::memcpy(block, &bytes, sizeof bytes);
  auto* s = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  if (text) std::memcpy(s, text, bytes);
  else std::memset(s, 0, bytes);
  s[len] = 0;
  return s;
}

BSTR SysAllocString(LPCWSTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(WStrLen(text)));
}

void SysFreeString(BSTR s) {
  if (s) std::free(reinterpret_cast<char*>(s) - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR s) {
  if (!s) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<char*>(s) - sizeof(uint32_t), sizeof bytes);
  return bytes;
}

UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(WCHAR); }
