// Writes or reads the registry store in a process of its own:
//   set <domain> <key> <subkey> <name> <text> <number>
//   get <domain> <key> <subkey> <name>     prints "<text> <number>" or "missing"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mainstay/OVCore.h"
#include "win/utf.h"

// The exit code carries the outcome: 0 for done, 1 for a failed store call, 2 for bad arguments. A
// get that finds nothing prints "missing" and also returns 0.
int main(int argc, char** argv) {
  if (argc < 6) return 2;
  std::string cmd = argv[1];
  IOVCore* core = nullptr;
  Util::Core::GetPlatformCore(&core);
  IOVRegistry* reg = nullptr;
  if (FAILED(core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg)))) return 1;
  std::u16string domain = Utf8ToUtf16(argv[2]);
  IOVRegistryDomain* dom = nullptr;
  // The 1 creates a missing domain, for get as well. Comparing with S_OK also rejects S_FALSE,
  // which comes with a null domain.
  if (reg->OpenDomain(domain.c_str(), 0, 1, &dom) != S_OK) return 1;
  IOVRegistryKey* key = nullptr;
  if (FAILED(dom->OpenKey(argv[3], &key))) return 1;
  IOVRegistryKey* sub = nullptr;
  std::u16string name = Utf8ToUtf16(argv[5]);
  // The number sits beside the text: ProxyOptionUrl goes with ProxyOptionUrlNumber.
  std::u16string numberName = name + u"Number";
  // set reads up to argv[7], so it needs 8 arguments where get needs 6.
  if (cmd == "set" && argc >= 8) {
    if (FAILED(key->CreateSubKey(argv[4], &sub))) return 1;
    std::u16string text = Utf8ToUtf16(argv[6]);
    if (FAILED(sub->SetString(name.c_str(), text.c_str()))) return 1;
    if (FAILED(sub->SetDWORD(numberName.c_str(), static_cast<DWORD>(std::strtoul(argv[7], nullptr, 10))))) return 1;
    // Flushed before exit, so that a failure to write reaches the caller as 1.
    if (reg->FlushDomain(domain.c_str(), 1) != 0) return 1;
  } else if (cmd == "get") {
    if (key->OpenSubKey(argv[4], &sub) != S_OK) {
      std::printf("missing\n");
      return 0;
    }
    BSTR text = nullptr;
    DWORD number = 0;
    if (FAILED(sub->GetString(name.c_str(), &text)) || FAILED(sub->GetDWORD(numberName.c_str(), &number))) {
      std::printf("missing\n");
      return 0;
    }
    std::printf("%s %u\n", Utf16ToUtf8(text).c_str(), number);
    SysFreeString(text);
  } else {
    return 2;
  }
  if (sub) sub->Release();
  key->Release();
  dom->Release();
  reg->Release();
  core->Release();
  return 0;
}
