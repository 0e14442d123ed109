// Shows one window of a layout, as a program does, for the GUI tests:
//
//   gantry_show --package DIR [--modal NAME] <layout reference>
//
// DIR holds config/PlatformConfig.xml, xtml/ and theme/ (mounted as
// "platformconfig:", "platformxtml:" and "platformtheme:"). Every element
// event is written to standard output as one JSON line
// {"event":N,"source":"Name"[,"data":{...}]}; "ready" is written once the
// window is shown. A click on an element named in --modal shows the layout's
// window of that name modally over the main window. The program ends with
// exit code 0 when the main window closes.
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gantry/gantry_boot.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVFile.h"
#include "win/utf.h"

namespace {

GMainLoop* g_loop = nullptr;
std::string g_modalName;
std::u16string g_layoutFile;

std::string Name(IGantryElement* e) {
  BSTR n = nullptr;
  e->GetName(&n);
  std::string s = n ? Utf16ToUtf8(n) : std::string();
  SysFreeString(n);
  return s;
}

void Print(const std::string& line) {
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

class Printer : public IGantryEventListener {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IGantryEventListener) {
      *ppv = static_cast<IGantryEventListener*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnEvent(UINT id, IGantryElement* source, IOVData* data) override {
    std::string line = "{\"event\":" + std::to_string(id) + ",\"source\":\"" + Escape(Name(source)) + "\"";
    if (data) {
      line += ",\"data\":{";
      for (UINT i = 0; i < data->GetCount(); ++i) {
        const char* key = data->GetKeyAt(i);
        int v = 0;
        if (i) line += ",";
        line += "\"" + Escape(key) + "\":";
        line += SUCCEEDED(data->GetInt(key, &v)) ? std::to_string(v) : "null";
      }
      line += "}";
    }
    Print(line + "}");
    if (id == GantryEvent::kClick && !g_modalName.empty() && Name(source) == g_modalName) ShowModal(source);
    if (id == GantryEvent::kWindowClosed && Name(source) == mainName && g_loop) g_main_loop_quit(g_loop);
    return S_OK;
  }
  HRESULT OnNamedEvent(IGantryElement*, LPCWSTR, IOVData*) override { return S_OK; }

  void ShowModal(IGantryElement* source) {
    CComPtr<IGantryElement> dialog;
    const std::u16string ref = g_layoutFile + u"|" + Utf8ToUtf16(g_modalName + "Dialog");
    if (FAILED(Util::Gantry::RawCreateGantryElementByXtml(ref.c_str(), &dialog, nullptr, nullptr, 0))) return;
    Listen(dialog);
    CComPtr<IGantryWindow> w;
    dialog->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&w));
    HWND owner = nullptr;
    CComPtr<IGantryFrame> frame;
    source->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&frame));
    frame->GetHostWindow(&owner);
    Print("{\"modal\":\"begin\"}");
    w->ShowWindow(SW_SHOWNORMAL, TRUE, owner);
    Print("{\"modal\":\"end\"}");
    dialog->Unload();
  }

  void Listen(IGantryElement* e) {
    CComPtr<IGantryEventSupporter> s;
    if (SUCCEEDED(e->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s)))) {
      for (UINT id : {GantryEvent::kLinkClick, GantryEvent::kCloseRequest, GantryEvent::kWindowClosed,
                      GantryEvent::kCheckChanged, GantryEvent::kSelectionChanged, GantryEvent::kItemChosen,
                      GantryEvent::kComboTextEdited, GantryEvent::kTextChanged, GantryEvent::kEditKey,
                      GantryEvent::kSliderPosChanged, GantryEvent::kClick})
        s->AddEventListener(id, this);
    }
    for (UINT i = 0; i < e->GetChildCount(); ++i) {
      CComPtr<IGantryElement> c;
      e->GetChild(i, &c);
      Listen(c);
    }
  }

  std::string mainName;
};

}  // namespace

int main(int argc, char** argv) {
  std::string package, reference;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--package") && i + 1 < argc) package = argv[++i];
    else if (!strcmp(argv[i], "--modal") && i + 1 < argc) g_modalName = argv[++i];
    else reference = argv[i];
  }
  if (package.empty() || reference.empty()) {
    fprintf(stderr, "usage: gantry_show --package DIR [--modal NAME] <layout reference>\n");
    return 2;
  }
  FS::MountRoot(u"platformconfig:", package + "/config");
  FS::MountRoot(u"platformxtml:", package + "/xtml");
  FS::MountRoot(u"platformtheme:", package + "/theme");
  if (!Util::Boot::InitPlatformGantryConfig()) {
    fprintf(stderr, "gantry_show: the framework's configuration failed\n");
    return 3;
  }
  const std::u16string ref = Utf8ToUtf16(reference);
  g_layoutFile = ref.substr(0, ref.find(u'|'));
  CComPtr<IGantryElement> root;
  if (FAILED(Util::Gantry::RawCreateGantryElementByXtml(ref.c_str(), &root, nullptr, nullptr, 0))) {
    fprintf(stderr, "gantry_show: the layout cannot be built\n");
    return 4;
  }
  Printer printer;
  printer.mainName = Name(root);
  printer.Listen(root);
  CComPtr<IGantryWindow> window;
  if (FAILED(root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window)))) return 5;
  window->Prepare();
  window->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  window->BringToFront();
  HWND hwnd = nullptr;
  window->GetHWND(&hwnd);
  Print("{\"ready\":true,\"hwnd\":" + std::to_string(HWndToXid(hwnd)) + "}");
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(g_loop);
  g_main_loop_unref(g_loop);
  root->Unload();
  return 0;
}
