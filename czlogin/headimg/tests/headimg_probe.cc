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
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "czlogin/headimg/avatar_login.h"
#include "gantry/gantry_boot.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVFile.h"

namespace {

void Print(const std::string& line) {
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

CAvatarLogin* g_avatars = nullptr;
std::string g_input;

gboolean OnInput(GIOChannel*, GIOCondition condition, gpointer) {
  char buffer[256];
  const ssize_t n = (condition & G_IO_IN) ? read(0, buffer, sizeof buffer) : 0;
  if (n <= 0) return FALSE;
  g_input.append(buffer, static_cast<size_t>(n));
  size_t nl;
  while ((nl = g_input.find('\n')) != std::string::npos) {
    const std::string line = g_input.substr(0, nl);
    g_input.erase(0, nl + 1);
    if (line == "next") {
      g_avatars->SetFirstVisibleIndex(g_avatars->GetFirstVisibleIndex() + 1);
      g_avatars->Refill();
    }
  }
  return TRUE;
}

gboolean OnTerm(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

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
  FS::MountRoot(u"platformconfig:", package + "/config");
  FS::MountRoot(u"platformxtml:", package + "/xtml");
  FS::MountRoot(u"platformtheme:", package + "/theme");
  if (!Util::Boot::InitPlatformGantryConfig()) return 3;
  CComPtr<IGantryElement> root;
  if (FAILED(Util::Gantry::RawCreateGantryElementByXtml(u"platformxtml:LoginWnd.xml|AvatarTestWnd", &root, nullptr,
                                                         nullptr, 0)))
    return 4;
  CComPtr<IGantryElement> panel;
  CComPtr<IGantryFrame> container;
  root->FindElement(u"FastLoginStackPanel", &panel);
  if (!panel || FAILED(panel->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&container)))) return 5;
  {
    CAvatarLogin avatars;
    g_avatars = &avatars;
    avatars.SetAvatarServiceBase(COVStringW(UTF8, service.c_str()));
    avatars.SetContainer(container);
    avatars.SetList(entries);
    avatars.Build();
    avatars.SigSelected.connect([](UINT i) { Print("{\"selected\":" + std::to_string(i) + "}"); });

    CComPtr<IGantryWindow> window;
    root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
    window->Prepare();
    window->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
    window->BringToFront();
    Print("{\"ready\":true}");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, nullptr);
    g_unix_signal_add(SIGTERM, OnTerm, loop);
    g_main_loop_run(loop);
    g_io_channel_unref(in);
    g_main_loop_unref(loop);
    g_avatars = nullptr;
  }
  root->Unload();
  return 0;
}
