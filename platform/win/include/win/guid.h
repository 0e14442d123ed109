// GUIDs, interface and class ids, and their registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstring>
#include <functional>

#include "win/types.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Parses "{8-4-4-4-12}" (braces required, hexadecimal digits of either case).
// S_OK, or CO_E_CLASSSTRING for malformed text (the result is then GUID_NULL).
HRESULT CLSIDFromString(LPCWSTR text, CLSID* out);
HRESULT IIDFromString(LPCWSTR text, IID* out);
// Same, from 8-bit text; true when well formed.
bool GuidFromString(const char* text, GUID* out);
// Writes the braced upper-case form (38 characters and a terminator) into buf;
// returns the number of characters written including the terminator, 0 when
// the buffer is shorter than 39.
int StringFromGUID2(REFGUID guid, LPWSTR buf, int cch);
// The braced upper-case form as 8-bit text.
void GuidToString(REFGUID guid, char out[39]);

// Builds a GUID from its registry text at compile time:
// constexpr GUID IID_X = MakeGuid("{...}") is not possible for strings in
// C++17 without a parser, so ids are written as initialisers:
// {0x529118BA, 0xE7B4, 0x400F, {0xA4, 0x9B, 0x3A, 0x0F, 0x5B, 0xE5, 0x4A, 0x2D}}.

namespace std {
template <>
struct hash<GUID> {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>()(a * 1000003u ^ b);
  }
};
}  // namespace std
