// The chat-app login page's bridge in a real window, for the GUI tests:
//
//   webbridge_probe --package DIR --url URL [--key K] [--token T] [--ticket T] [--uin N]
//
// DIR holds config/, xtml/ (BridgeTest.xml) and texts/platform.txt (the
// product's web origin and account pages). The window's web control
// "TKCodeLoginWebkit" gets a JSHandler and loads URL. --key sets the web key,
// --token and --ticket the chat-app authorisation record, --uin the account
// number. Standard output: {"ready":true} once shown, {"code":C} for every
// chat-app code the handler raises, {"keyEvent":K} for every key-refresh
// application event. Standard input: "refresh <key>" posts the key-refresh
// application event as another part of the program would.
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_service_host.h"
#include "corekit/account/authorize.h"
#include "corekit/account/contact.h"
#include "corekit/service/host_slots.h"
#include "czlogin/base/url.h"
#include "czlogin/webbridge/js_handler.h"
#include "gantry/gantry_boot.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVData.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"
#include "win/utf.h"

namespace {

void Print(const std::string& line) {
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20) continue;
    out += static_cast<char>(c);
  }
  return out + "\"";
}

class KeyPrinter : public IOVEventListener {
 public:
  void OnEvent(DWORD, IOVData* params) override {
    COVBSTR key;
    params->GetString("bstrSKey", &key);
    Print("{\"keyEvent\":" + Json(Utf16ToUtf8(key.GetString())) + "}");
  }
};

AppServiceHost g_mgr;
std::string g_input;

gboolean OnInput(GIOChannel*, GIOCondition condition, gpointer) {
  char buffer[512];
  const ssize_t n = (condition & G_IO_IN) ? read(0, buffer, sizeof buffer) : 0;
  if (n > 0) {
    g_input.append(buffer, static_cast<size_t>(n));
    size_t nl;
    while ((nl = g_input.find('\n')) != std::string::npos) {
      const std::string line = g_input.substr(0, nl);
      g_input.erase(0, nl + 1);
      if (line.compare(0, 8, "refresh ") == 0) {
        CComPtr<IOVData> bag;
        Util::Data::CreateOVData(&bag);
        bag->SetString("bstrSKey", Utf8ToUtf16(line.substr(8)).c_str());
        g_mgr.app->Post(kKeyRefreshAppEvent, bag);
      }
    }
    return TRUE;
  }
  return FALSE;  // input closed
}

gboolean OnTerm(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string package, url, key, token, ticket, uin;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!strcmp(argv[i], "--package")) package = argv[++i];
    else if (!strcmp(argv[i], "--url")) url = argv[++i];
    else if (!strcmp(argv[i], "--key")) key = argv[++i];
    else if (!strcmp(argv[i], "--token")) token = argv[++i];
    else if (!strcmp(argv[i], "--ticket")) ticket = argv[++i];
    else if (!strcmp(argv[i], "--uin")) uin = argv[++i];
  }
  if (package.empty() || url.empty()) {
    fprintf(stderr, "usage: webbridge_probe --package DIR --url URL [--key K] [--token T] [--ticket T] [--uin N]\n");
    return 2;
  }
  FS::MountRoot(u"platformconfig:", package + "/config");
  FS::MountRoot(u"platformxtml:", package + "/xtml");
  FS::MountRoot(u"platformtheme:", package + "/theme");
  OVSetTextFolder(package + "/texts");
  g_strLoginKey = COVStringW(UTF8, key.c_str());
  Kore::Authorize::GetAuthorizeInfo()->accessToken = token;
  Kore::Authorize::GetAuthorizeInfo()->ticket = ticket;
  if (!uin.empty()) Kore::Contact::SetSelfUin(std::strtoull(uin.c_str(), nullptr, 10));
  KeyPrinter keyPrinter;
  g_mgr.app->AddListener(kKeyRefreshAppEvent, &keyPrinter);
  Kore::SetObjectMgr(&g_mgr);

  if (!Util::Boot::InitPlatformGantryConfig()) {
    fprintf(stderr, "webbridge_probe: the framework's configuration failed\n");
    return 3;
  }
  CComPtr<IGantryElement> root;
  if (FAILED(Util::Gantry::RawCreateGantryElementByXtml(u"platformxtml:BridgeTest.xml|BridgeWnd", &root, nullptr,
                                                         nullptr, 0))) {
    fprintf(stderr, "webbridge_probe: the layout cannot be built\n");
    return 4;
  }
  CComPtr<IGantryElement> element;
  CComPtr<IGantryWebControl> web;
  if (FAILED(root->FindElement(u"TKCodeLoginWebkit", &element)) ||
      FAILED(element->QueryInterface(IID_IGantryWebControl, reinterpret_cast<void**>(&web)))) {
    fprintf(stderr, "webbridge_probe: no web control\n");
    return 5;
  }
  {
    JSHandler handler;
    handler.SetWebElement(web);
    handler.SigTkLoginCode.connect([](const std::string& code) { Print("{\"code\":" + Json(code) + "}"); });
    web->Navigate(Utf8ToUtf16(url).c_str());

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
  }
  root->Unload();
  Kore::SetObjectMgr(nullptr);
  g_mgr.app->RemoveListener(kKeyRefreshAppEvent, &keyPrinter);
  OVLog::FlushLog();
  return 0;
}
