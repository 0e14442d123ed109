// Runs registry and event operations in a process of its own, for tests that
// check what another process sees. Commands:
//   set-dword <key path under HKCU> <name> <value>
//   set-string <key path> <name> <text>
//   get <key path> <name>          prints the value (number or text) or "missing"
//   create-volatile <key path>
//   hold-event <name>              creates the named event, prints "exists" or
//                                  "created", then waits until stdin closes
//   open-event <name> [new-session] creates the named event with a descriptor
//                                  for its own logon session only (in a new
//                                  process session when asked), prints
//                                  "created", "exists", "denied" or "failed"
//                                  and its logon session number, and ends
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "win/handle.h"
#include "win/registry.h"
#include "win/security.h"
#include "win/utf.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string cmd = argv[1];
  std::u16string path = Utf8ToUtf16(argv[2]);
  if (cmd == "hold-event") {
    HANDLE h = CreateEventA(nullptr, FALSE, FALSE, argv[2]);
    std::printf("%s\n", !h ? "failed" : GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "created");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
  }
  if (cmd == "open-event") {
    if (argc > 3 && std::string(argv[3]) == "new-session" && setsid() < 0) return 1;
    DWORD session = 0;
    if (!GetLogonSessionNumber(0, &session)) return 1;
    const std::string text =
        "D:(A;OICI;GA;;;S-1-5-5-" + std::to_string(geteuid()) + "-" + std::to_string(session) + ")";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Utf8ToUtf16(text).c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
      return 1;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
    HANDLE h = CreateEventA(&sa, FALSE, FALSE, argv[2]);
    const DWORD err = GetLastError();
    std::printf("%s %u\n", h ? (err == ERROR_ALREADY_EXISTS ? "exists" : "created")
                             : (err == ERROR_ACCESS_DENIED ? "denied" : "failed"),
                session);
    if (h) CloseHandle(h);
    LocalFree(sd);
    return 0;
  }
  if (cmd == "create-volatile") {
    HKEY k;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE,
                        nullptr, &k, nullptr) != ERROR_SUCCESS) return 1;
    RegCloseKey(k);
    return 0;
  }
  if (argc < 4) return 2;
  std::u16string name = Utf8ToUtf16(argv[3]);
  if (cmd == "get") {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
      std::printf("missing\n");
      return 0;
    }
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      std::printf("missing\n");
      return 0;
    }
    std::vector<BYTE> buf(size + 2, 0);
    RegQueryValueExW(k, name.c_str(), nullptr, &type, buf.data(), &size);
    if (type == REG_DWORD) {
      DWORD v;
      std::memcpy(&v, buf.data(), 4);
      std::printf("%u\n", v);
    } else {
      std::printf("%s\n", Utf16ToUtf8(reinterpret_cast<LPCWSTR>(buf.data())).c_str());
    }
    RegCloseKey(k);
    return 0;
  }
  if (argc < 5) return 2;
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS) return 1;
  LONG rc;
  if (cmd == "set-dword") {
    DWORD v = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
    rc = RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  } else {
    std::u16string t = Utf8ToUtf16(argv[4]);
    rc = RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                        static_cast<DWORD>((t.size() + 1) * 2));
  }
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? 0 : 1;
}
