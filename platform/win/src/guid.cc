/*
 * Converts GUIDs to and from their braced text form and defines the two basic COM interface ids.
 * The parsing functions share one template for narrow and UTF-16 text and differ in how they
 * report bad input.
 */
#include "win/guid.h"

#include <cstdio>

#include "hex_digit.h"
#include "win/unknown.h"

// win/unknown.h must be included above: its extern declarations give these constants external
// linkage.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

using win_internal::HexDigit;

// Accepts just the full braced form. Characters are checked in order, so short text fails at its
// terminator, and *out is written only on success.
template <class Ch>
bool Parse(const Ch* t, GUID* out) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  static const int kGroups[5] = {8, 4, 4, 4, 12};
  if (!t || t[0] != '{') return false;
  uint8_t bytes[16];
  int nb = 0;
  size_t pos = 1;
  for (int g = 0; g < 5; ++g) {
    if (g > 0) {
      if (t[pos] != '-') return false;
      ++pos;
    }
    for (int k = 0; k < kGroups[g]; k += 2) {
      int hi = HexDigit(t[pos]);
      int lo = hi < 0 ? -1 : HexDigit(t[pos + 1]);
      if (hi < 0 || lo < 0) return false;
      bytes[nb++] = static_cast<uint8_t>(hi * 16 + lo);
      pos += 2;
    }
  }
  if (t[pos] != '}' || t[pos + 1] != 0) return false;
  // The digits come most significant first, so shifts build the fields the same way on any byte
  // order: "{00000001-..." gives Data1 = 1.
  out->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  out->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  out->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) out->Data4[i] = bytes[8 + i];
  return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCWSTR text, CLSID* out) {
  if (!out) return E_INVALIDARG;
  if (!Parse(text, out)) {
    *out = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT IIDFromString(LPCWSTR text, IID* out) {
  HRESULT hr = CLSIDFromString(text, out);
  // Malformed text is E_INVALIDARG here, though *out has still been set to GUID_NULL.
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

bool GuidFromString(const char* text, GUID* out) {
  GUID g;
  if (!out || !Parse(text, &g)) return false;
  *out = g;
  return true;
}

void GuidToString(REFGUID g, char out[39]) {
  std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

int StringFromGUID2(REFGUID guid, LPWSTR buf, int cch) {
  // 38 characters and the terminator; the returned count includes it.
  if (!buf || cch < 39) return 0;
  char tmp[39];
  GuidToString(guid, tmp);
  for (int i = 0; i < 39; ++i) buf[i] = static_cast<WCHAR>(tmp[i]);
  return 39;
}
