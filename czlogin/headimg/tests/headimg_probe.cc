// The fast-login tiles in a real window, for the GUI tests:
//
//   headimg_probe --package DIR --service URL (--entry UIN:ACCOUNT:LABEL)...
//
// DIR holds config/ and xtml/ (LoginWnd.xml with the test window
// "AvatarTestWnd"). The tiles show the entries' head images from the cache
// (the XDG config folder) or from the head-image service at URL. Standard
// output: {"ready":true} once shown, {"selected":I} for every pick.
// Standard input: "next" moves the tiles one entry on (as the panel's arrow
// does).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "czlogin/headimg/avatar_login.h"
#include "probe_support.h"

int main(int argc, char** argv) {
  std::string package, service;
  std::vector<FastLoginEntry> entries;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!strcmp(argv[i], "--package")) {
      package = argv[++i];
    } else if (!strcmp(argv[i], "--service")) {
      service = argv[++i];
    } else if (!strcmp(argv[i], "--entry")) {
      const std::string e = argv[++i];
      const size_t a = e.find(':'), b = e.find(':', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      FastLoginEntry entry;
      entry.uin = std::strtoull(e.substr(0, a).c_str(), nullptr, 10);
      entry.account = COVStringW(UTF8, e.substr(a + 1, b - a - 1).c_str());
      entry.label = COVStringW(UTF8, e.substr(b + 1).c_str());
      entries.push_back(entry);
    }
  }
  if (package.empty()) {
    fprintf(stderr, "usage: headimg_probe --package DIR --service URL (--entry UIN:ACCOUNT:LABEL)...\n");
    return 2;
  }
  probe::MountPackage(package);
  CComPtr<IGantryElement> root;
  if (const int code = probe::LoadLayout("headimg_probe", u"platformxtml:LoginWnd.xml|AvatarTestWnd", &root))
    return code;
  CComPtr<IGantryElement> panel;
  CComPtr<IGantryFrame> container;
  root->FindElement(u"FastLoginStackPanel", &panel);
  if (!panel || FAILED(panel->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&container)))) return 5;
  {
    CAvatarLogin avatars;
    avatars.SetAvatarServiceBase(COVStringW(UTF8, service.c_str()));
    avatars.SetContainer(container);
    avatars.SetList(entries);
    avatars.Build();
    avatars.SigSelected.connect([](UINT i) { probe::Print("{\"selected\":" + std::to_string(i) + "}"); });

    probe::ShowWindow(root);
    probe::Print("{\"ready\":true}");
    probe::RunLoop([&avatars](const std::string& line) {
      if (line == "next") {
        avatars.SetFirstVisibleIndex(avatars.GetFirstVisibleIndex() + 1);
        avatars.Refill();
      }
    });
  }
  root->Unload();
  return 0;
}
