// Shows one window of a layout, as a program does, for the GUI tests:
//
//   gantry_show --package DIR [--modal NAME] [--tip NAME] <layout reference>
//
// DIR holds config/PlatformConfig.xml, xtml/ and theme/ (mounted as
// "platformconfig:", "platformxtml:" and "platformtheme:"). Every element
// event is written to standard output as one JSON line
// {"event":N,"source":"Name"[,"data":{...}]}; "ready" is written once the
// window is shown. A click on an element named in --modal shows the layout's
// window of that name modally over the main window; a click on a button
// named Notice... in it closes it, as a notice's buttons do (code 1 for
// ...OK, else 2), and {"modal":"end","code":N} tells the result. With --tip
// NAME a click on the element NAME shows a tip under it (its owner the main
// window), as a form shows one on a field, and {"tip":"shown"} tells it. The
// program ends with exit code 0 when the main window closes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "probe_support.h"
#include "win/utf.h"

namespace {

using probe::ElementName;
using probe::Json;
using probe::Print;

std::string g_modalName;
std::string g_tipName;
CComPtr<IGantryElement> g_tip;  // the tip once shown
IGantryWindow* g_dialog = nullptr;  // the modal window while it runs
std::u16string g_layoutFile;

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
    std::string line = "{\"event\":" + std::to_string(id) + ",\"source\":" + Json(ElementName(source));
    if (data) {
      line += ",\"data\":{";
      for (UINT i = 0; i < data->GetCount(); ++i) {
        const char* key = data->GetKeyAt(i);
        int v = 0;
        if (i) line += ",";
        line += Json(key) + ":";
        line += SUCCEEDED(data->GetInt(key, &v)) ? std::to_string(v) : "null";
      }
      line += "}";
    }
    Print(line + "}");
    const std::string name = ElementName(source);
    if (id == GantryEvent::kClick && g_dialog && name.rfind("Notice", 0) == 0) {
      g_dialog->CloseWindow(name.size() > 2 && name.compare(name.size() - 2, 2, "OK") == 0 ? 1 : 2, nullptr);
      return S_OK;
    }
    if (id == GantryEvent::kClick && !g_tipName.empty() && name == g_tipName && !g_tip) ShowTip(source);
    if (id == GantryEvent::kClick && !g_modalName.empty() && ElementName(source) == g_modalName) ShowModal(source);
    if (id == GantryEvent::kWindowClosed && ElementName(source) == mainName) probe::QuitLoop();
    return S_OK;
  }
  HRESULT OnNamedEvent(IGantryElement*, LPCWSTR, IOVData*) override { return S_OK; }

  void ShowTip(IGantryElement* target) {
    if (FAILED(Util::Gantry::CreateObject(CLSID_GantryTip, IID_IGantryElement, reinterpret_cast<void**>(&g_tip))) ||
        !g_tip || FAILED(g_tip->Create(target, nullptr)))
      return;
    g_tip->SetText(u"Tip");
    RECT r{0, 0, 0, 0};
    target->GetRect(&r);
    CComPtr<IGantryTip> place;
    g_tip->QueryInterface(IID_IGantryTip, reinterpret_cast<void**>(&place));
    if (place) place->SetPosition(r.left, r.bottom);
    CComPtr<IGantryWindow> w;
    g_tip->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&w));
    if (w) w->ShowWindow(SW_SHOW, FALSE, nullptr);
    Print("{\"tip\":\"shown\"}");
  }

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
    g_dialog = w;
    INT_PTR code = 0;
    w->ShowWindow(SW_SHOWNORMAL, FALSE, owner);
    w->DoModal(1, &code);
    g_dialog = nullptr;
    Print("{\"modal\":\"end\",\"code\":" + std::to_string(code) + "}");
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
    else if (!strcmp(argv[i], "--tip") && i + 1 < argc) g_tipName = argv[++i];
    else reference = argv[i];
  }
  if (package.empty() || reference.empty()) {
    fprintf(stderr, "usage: gantry_show --package DIR [--modal NAME] [--tip NAME] <layout reference>\n");
    return 2;
  }
  probe::MountPackage(package);
  const std::u16string ref = Utf8ToUtf16(reference);
  g_layoutFile = ref.substr(0, ref.find(u'|'));
  CComPtr<IGantryElement> root;
  if (const int code = probe::LoadLayout("gantry_show", ref.c_str(), &root)) return code;
  Printer printer;
  printer.mainName = ElementName(root);
  printer.Listen(root);
  HWND hwnd = nullptr;
  if (!probe::ShowWindow(root, &hwnd)) return 5;
  Print("{\"ready\":true,\"hwnd\":" + std::to_string(HWndToXid(hwnd)) + "}");
  probe::RunLoop();
  if (g_tip) {
    g_tip->Destroy();
    g_tip = nullptr;
  }
  root->Unload();
  return 0;
}
