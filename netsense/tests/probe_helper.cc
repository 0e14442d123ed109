// Test helper: creates the network environment object through the COM
// creation call (the class must be registered in the registry store named by
// XDG_CONFIG_HOME) and answers one command per input line with one line of
// tab-separated "key=value" fields. Started by the tests inside network
// namespaces with "ip netns exec".
//
//   --empty-hostname     run in a UTS namespace of its own whose host name is empty
//   --register <library> register the library first (for runs by hand)
#include <arpa/inet.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "netsense/net_environment_info.h"
#include "win/com.h"
#include "win/utf.h"

namespace {

// Takes over the BSTR: the text is copied out with its stored length, then freed, so the caller
// must not touch s afterwards. A null BSTR counts as length 0.
std::string Text(BSTR s) {
  std::string t = Utf16ToUtf8(s, SysStringLen(s));
  SysFreeString(s);
  return t;
}

// Gives eight lowercase hex digits, so S_OK becomes "00000000", the text the tests compare with.
// The cast keeps failure codes, which are negative, in the unsigned form %x expects.
std::string Hr(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--empty-hostname") == 0) {
      // unshare must come first: only then does emptying the name leave the machine's own host
      // name alone.
      if (unshare(CLONE_NEWUTS) != 0 || sethostname("", 0) != 0) {
        std::perror("empty host name");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--register") == 0 && i + 1 < argc) {
      // ++i consumes the path, so the loop doesn't read it as an option.
      std::u16string library = Utf8ToUtf16(argv[++i]);
      RegisterServerLibrary(library.c_str());  // the type library step fails here
    }
  }
  INetEnvironmentInfo* info = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_CNetEnvironmentInfoImlp, nullptr, CLSCTX_INPROC_SERVER,
                                IID_INetEnvironmentInfo, reinterpret_cast<void**>(&info));
  if (FAILED(hr) || !info) {
    // Uses the same key=value form as the answers, so a caller waiting for its first reply can
    // read the reason from the "error" field.
    std::cout << "error=create " << Hr(hr) << std::endl;
    return 1;
  }
  IKRService* service = nullptr;
  info->QueryInterface(IID_IKRService, reinterpret_cast<void**>(&service));

  std::string command;
  // Runs until the input is closed, which is how the caller ends the helper normally.
  while (std::getline(std::cin, command)) {
    std::string out;
    // Appends to this command's line, with a tab before every field but the first, as in
    // hr=00000000, changed=0, state=1.
    auto field = [&out](const std::string& key, const std::string& value) {
      if (!out.empty()) out += '\t';
      out += key + "=" + value;
    };
    if (command == "init") {
      field("hr", Hr(service->Initialize()));
    } else if (command == "refresh") {
      // 7 marks an output the call left unwritten; the tests rely on this, expecting cleared=7
      // from a skipped change check.
      int changed = 7, state = 7;
      field("hr", Hr(info->Refresh(&changed, &state)));
      field("changed", std::to_string(changed));
      field("state", std::to_string(state));
    } else if (command == "check") {
      int cleared = 7, result = 7;
      field("hr", Hr(info->CheckChange(&cleared, &result)));
      field("cleared", std::to_string(cleared));
      field("result", std::to_string(result));
    } else if (command == "name") {
      BSTR s = nullptr;
      field("hr", Hr(info->GetMachineName(&s)));
      field("name", Text(s));
    } else if (command == "local") {
      int address = 7;
      field("hr", Hr(info->GetLocalAddress(&address)));
      in_addr a;
      a.s_addr = static_cast<uint32_t>(address);
      field("address", inet_ntoa(a));
    } else if (command == "localtext") {
      BSTR s = nullptr;
      field("hr", Hr(info->GetLocalAddressText(&s)));
      field("text", Text(s));
    } else if (command == "link") {
      int wireless = 7;
      BSTR wifi = nullptr, mac = nullptr, gateway = nullptr, nextHop = nullptr;
      field("hr", Hr(info->GetAdapterLink(&wireless, &wifi, &mac, &gateway, &nextHop)));
      field("wireless", std::to_string(wireless));
      field("wifi", Text(wifi));
      field("mac", Text(mac));
      field("gateway", Text(gateway));
      field("nexthop", Text(nextHop));
    } else if (command == "kind") {
      int type = 7;
      BSTR description = nullptr;
      field("hr", Hr(info->GetAdapterKind(&type, &description)));
      field("type", std::to_string(type));
      field("description", Text(description));
    } else if (command == "mac") {
      BSTR s = nullptr;
      field("hr", Hr(info->GetMacAddress(&s)));
      field("mac", Text(s));
    } else if (command == "route") {
      int state = 7;
      field("hr", Hr(info->GetRouteState(&state)));
      field("state", std::to_string(state));
    } else if (command == "ready") {
      int flag = 7;
      field("hr", Hr(info->GetReadyFlag(&flag)));
      field("flag", std::to_string(flag));
    } else if (command == "select") {
      BSTR s = nullptr;
      field("hr", Hr(info->SelectCurrentAdapter(&s)));
      field("name", Text(s));
    } else {
      // Unknown commands get a line too, which keeps requests and answers in step.
      field("error", "unknown command " + command);
    }
    // endl flushes; without that the answer could sit in the pipe's buffer while the caller waits
    // for it.
    std::cout << out << std::endl;
  }
  if (service) service->Release();
  info->Release();
  return 0;
}
