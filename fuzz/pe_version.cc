// Program descriptions of executables: the version resource of a PE file as
// the version functions read it (size, block, then the fixed part, the
// translation table and the texts named in it). The input is the file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "win/utf.h"
#include "win/version.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::PrivateFolder() + "/program.exe";
  if (!fuzz::WriteWholeFile(path, data, size)) return 0;
  const std::u16string wpath = Wide(path);
  DWORD handle = 0;
  const DWORD len = GetFileVersionInfoSizeW(reinterpret_cast<LPCWSTR>(wpath.c_str()), &handle);
  if (len == 0) return 0;
  // The block is a part of the file: never larger than the file.
  if (len > size) __builtin_trap();
  std::vector<BYTE> block(len);
  if (!GetFileVersionInfoW(reinterpret_cast<LPCWSTR>(wpath.c_str()), handle, len, block.data())) return 0;
  const BYTE* begin = block.data();
  const BYTE* end = begin + block.size();
  auto inside = [&](const void* p, size_t bytes) {
    const BYTE* b = static_cast<const BYTE*>(p);
    return b >= begin && b + bytes <= end;
  };
  LPVOID value = nullptr;
  UINT vlen = 0;
  if (VerQueryValueW(block.data(), reinterpret_cast<LPCWSTR>(u"\\"), &value, &vlen)) {
    if (!inside(value, vlen)) __builtin_trap();
  }
  std::vector<std::u16string> names;
  if (VerQueryValueW(block.data(), reinterpret_cast<LPCWSTR>(u"\\VarFileInfo\\Translation"), &value, &vlen)) {
    if (!inside(value, vlen)) __builtin_trap();
    const BYTE* t = static_cast<const BYTE*>(value);
    for (UINT i = 0; i + 4 <= vlen && i < 64; i += 4) {
      char lang[16];
      std::snprintf(lang, sizeof lang, "%04x%04x", t[i] | t[i + 1] << 8, t[i + 2] | t[i + 3] << 8);
      names.push_back(u"\\StringFileInfo\\" + Wide(lang) + u"\\FileDescription");
      names.push_back(u"\\StringFileInfo\\" + Wide(lang) + u"\\ProductName");
    }
  }
  names.push_back(u"\\StringFileInfo\\040904b0\\FileVersion");
  for (const auto& name : names) {
    if (!VerQueryValueW(block.data(), reinterpret_cast<LPCWSTR>(name.c_str()), &value, &vlen)) continue;
    // A text's length counts characters: each is two bytes of the block.
    if (!inside(value, 0)) __builtin_trap();
    const BYTE* v = static_cast<const BYTE*>(value);
    if (v + 2 * static_cast<size_t>(vlen) > end && v + vlen > end) __builtin_trap();
  }
  return 0;
}
