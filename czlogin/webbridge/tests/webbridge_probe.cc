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
#include "mainstay/OVData.h"
#include "mainstay/OVLog.h"
#include "probe_support.h"
#include "win/utf.h"

namespace {

class KeyPrinter : public IOVEventListener {
 public:
  void OnEvent(DWORD, IOVData* params) override {
    COVBSTR key;
    params->GetString("bstrSKey", &key);
    probe::Print("{\"keyEvent\":" + probe::Json(Utf16ToUtf8(key.GetString())) + "}");
  }
};

AppServiceHost g_mgr;

// "refresh <key>" posts the key-refresh application event.
void OnCommand(const std::string& line) {
  if (line.compare(0, 8, "refresh ") != 0) return;
  CComPtr<IOVData> bag;
  Util::Data::CreateOVData(&bag);
  bag->SetString("bstrSKey", Utf8ToUtf16(line.substr(8)).c_str());
  g_mgr.app->Post(kKeyRefreshAppEvent, bag);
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
  probe::MountPackage(package);
  OVSetTextFolder(package + "/texts");
  g_strLoginKey = COVStringW(UTF8, key.c_str());
  Kore::Authorize::GetAuthorizeInfo()->accessToken = token;
  Kore::Authorize::GetAuthorizeInfo()->ticket = ticket;
  if (!uin.empty()) Kore::Contact::SetSelfUin(std::strtoull(uin.c_str(), nullptr, 10));
  KeyPrinter keyPrinter;
  g_mgr.app->AddListener(kKeyRefreshAppEvent, &keyPrinter);
  Kore::SetObjectMgr(&g_mgr);

  CComPtr<IGantryElement> root;
  if (const int code = probe::LoadLayout("webbridge_probe", u"platformxtml:BridgeTest.xml|BridgeWnd", &root))
    return code;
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
    handler.SigTkLoginCode.connect(
        [](const std::string& code) { probe::Print("{\"code\":" + probe::Json(code) + "}"); });
    web->Navigate(Utf8ToUtf16(url).c_str());

    probe::ShowWindow(root);
    probe::Print("{\"ready\":true}");
    probe::RunLoop(OnCommand);
  }
  root->Unload();
  Kore::SetObjectMgr(nullptr);
  g_mgr.app->RemoveListener(kKeyRefreshAppEvent, &keyPrinter);
  OVLog::FlushLog();
  return 0;
}
