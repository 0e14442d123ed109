// Shows a window with a web control, for the web control's GUI tests:
//
//   gantry_web_probe --package DIR --url URL [--hidden]
//
// DIR holds config/ and xtml/ (WebTest.xml). The control named "Page" loads
// URL; the host offers the page these functions, and writes every call that
// reaches it to standard output as one JSON line
// {"call":NAME,"args":[{"vt":N,"v":VALUE}...],"location":ADDRESS}:
//   Echo      answers its first argument
//   Kinds     answers the number of arguments
//   Flag      answers true
//   Fail      fails (E_FAIL)
//   Nothing   answers nothing
//   CallBack  calls the page's function "fromHost" with its arguments as
//             texts, answers true
//   Go        navigates the control to its first argument
//   Withdraw  withdraws "Echo"
// The sink would answer "Secret" too, but the control never offers it.
// "ready" is written once the window is shown. With --hidden the control
// starts hidden; the lines "show" and "hide" on standard input set its
// hidden flag.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gantry/gantry_web.h"
#include "probe_support.h"
#include "win/utf.h"

namespace {

using probe::Json;
using probe::Print;

std::string Text(const VARIANT& v) {
  return v.vt == VT_BSTR && v.bstrVal ? Utf16ToUtf8(v.bstrVal) : std::string();
}

std::string ValueJson(const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR: return Json(Text(v));
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_I4: return std::to_string(v.lVal);
    case VT_R8: {
      char buf[64];
      snprintf(buf, sizeof buf, "%.17g", v.dblVal);
      return buf;
    }
    default: return "null";
  }
}

class Host {
 public:
  explicit Host(IGantryWebControl* web) : m_web(web) {}

  HRESULT Invoke(LPCWSTR wname, DISPPARAMS* params, VARIANT* result) {
    const std::string name = Utf16ToUtf8(wname);
    BSTR location = nullptr;
    m_web->GetLocation(&location);
    std::string line = "{\"call\":" + Json(name) + ",\"args\":[";
    const UINT n = params ? params->cArgs : 0;
    // Automation order: the last argument first.
    auto arg = [&](UINT i) -> const VARIANT& { return params->rgvarg[n - 1 - i]; };
    for (UINT i = 0; i < n; ++i) {
      if (i) line += ",";
      line += "{\"vt\":" + std::to_string(arg(i).vt) + ",\"v\":" + ValueJson(arg(i)) + "}";
    }
    line += "],\"location\":" + Json(location ? Utf16ToUtf8(location) : "") + "}";
    SysFreeString(location);
    Print(line);

    if (name == "Echo") {
      if (n) VariantCopy(result, &arg(0));
    } else if (name == "Kinds") {
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(n);
    } else if (name == "Flag" || name == "Secret") {
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
    } else if (name == "Fail") {
      return E_FAIL;
    } else if (name == "CallBack") {
      std::vector<std::u16string> texts;
      for (UINT i = 0; i < n; ++i) texts.push_back(Utf8ToUtf16(Text(arg(i))));
      std::vector<LPCWSTR> ptrs;
      for (auto& t : texts) ptrs.push_back(t.c_str());
      m_web->CallPageFunction(u"fromHost", ptrs.data(), static_cast<UINT>(ptrs.size()));
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
    } else if (name == "Go") {
      if (n) m_web->Navigate(Utf8ToUtf16(Text(arg(0))).c_str());
    } else if (name == "Withdraw") {
      LPCWSTR echo = u"Echo";
      m_web->RegisterJSFunctions(&echo, 1, 0);
    }
    return S_OK;
  }

 private:
  IGantryWebControl* m_web;
};

}  // namespace

int main(int argc, char** argv) {
  std::string package, url;
  bool hidden = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--package") && i + 1 < argc) package = argv[++i];
    else if (!strcmp(argv[i], "--url") && i + 1 < argc) url = argv[++i];
    else if (!strcmp(argv[i], "--hidden")) hidden = true;
  }
  if (package.empty() || url.empty()) {
    fprintf(stderr, "usage: gantry_web_probe --package DIR --url URL [--hidden]\n");
    return 2;
  }
  probe::MountPackage(package);
  CComPtr<IGantryElement> root;
  if (const int code = probe::LoadLayout("gantry_web_probe", u"platformxtml:WebTest.xml|WebWnd", &root)) return code;
  CComPtr<IGantryElement> pageElement;
  CComPtr<IGantryWebControl> web;
  if (FAILED(root->FindElement(u"Page", &pageElement)) ||
      FAILED(pageElement->QueryInterface(IID_IGantryWebControl, reinterpret_cast<void**>(&web)))) {
    fprintf(stderr, "gantry_web_probe: no web control \"Page\"\n");
    return 5;
  }
  Host host(web);
  CWebJSHostSinkPtr<Host> sink;
  sink.Create(&host, &Host::Invoke);
  web->SetJSHost(sink);
  LPCWSTR names[] = {u"Echo", u"Kinds", u"Flag", u"Fail", u"Nothing", u"CallBack", u"Go", u"Withdraw"};
  web->RegisterJSFunctions(names, sizeof names / sizeof names[0], 1);
  web->Navigate(Utf8ToUtf16(url).c_str());
  if (hidden) pageElement->SetHidden(TRUE);

  if (!probe::ShowWindow(root)) return 6;
  Print("{\"ready\":true}");
  // "show" and "hide" set the web control's hidden flag.
  probe::RunLoop([&pageElement](const std::string& line) {
    if (line == "show" || line == "hide") pageElement->SetHidden(line == "hide" ? TRUE : FALSE);
  });
  sink->DetachHandler();
  root->Unload();
  return 0;
}
