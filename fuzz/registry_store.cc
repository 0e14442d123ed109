// The registry store file (the user's hive, "<store folder>/user.reg") as
// the registry functions read it when another process changed it: the keys
// and values it holds walked with the enumeration functions, then a value
// written (the whole hive written anew) and read back. The input is the
// hive file.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "win/registry.h"

namespace {

void Walk(HKEY key, int depth) {
  DWORD subkeys = 0, max_sub = 0, values = 0, max_name = 0, max_value = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &max_sub, nullptr, &values, &max_name,
                       &max_value, nullptr, nullptr) != ERROR_SUCCESS)
    return;
  if (max_value > (1u << 24)) __builtin_trap();  // more than the input could hold
  for (DWORD i = 0; i < values && i < 64; ++i) {
    std::vector<WCHAR> name(max_name + 1);
    std::vector<BYTE> data(max_value + 1);
    DWORD cch = static_cast<DWORD>(name.size()), cb = static_cast<DWORD>(data.size()), type = 0;
    const LONG r = RegEnumValueW(key, i, name.data(), &cch, nullptr, &type, data.data(), &cb);
    if (r == ERROR_SUCCESS && (cch >= name.size() || cb > data.size())) __builtin_trap();
    if (r == ERROR_SUCCESS) {
      DWORD qcb = static_cast<DWORD>(data.size()), qtype = 0;
      RegQueryValueExW(key, name.data(), nullptr, &qtype, data.data(), &qcb);
    }
  }
  if (depth >= 4) return;
  for (DWORD i = 0; i < subkeys && i < 32; ++i) {
    std::vector<WCHAR> name(max_sub + 1);
    DWORD cch = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(key, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
    if (cch >= name.size()) __builtin_trap();
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name.data(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    Walk(sub, depth + 1);
    RegCloseKey(sub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UsePrivateXdgFolders();
  // The store folder is made on the first write.
  const DWORD one = 1;
  if (RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Fuzz", u"made", REG_DWORD, &one, sizeof one) != ERROR_SUCCESS)
    abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::WriteWholeFile(RegStoreFolder() + "/user.reg", data, size)) return 0;
  Walk(HKEY_CURRENT_USER, 0);
  const DWORD value = static_cast<DWORD>(size);
  if (RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Fuzz", u"size", REG_DWORD, &value, sizeof value) ==
      ERROR_SUCCESS) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Fuzz", 0, KEY_READ, &key) != ERROR_SUCCESS) __builtin_trap();
    DWORD back = 0, cb = sizeof back, type = 0;
    if (RegQueryValueExW(key, u"size", nullptr, &type, reinterpret_cast<BYTE*>(&back), &cb) != ERROR_SUCCESS ||
        back != value || type != REG_DWORD)
      __builtin_trap();
    RegCloseKey(key);
  }
  return 0;
}
