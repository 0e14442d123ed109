/*
 * Answers the script calls of the page in the attached web control, and hands key refreshes from
 * the rest of the program to that page. The control passes a call through the sink to JSInvoke,
 * which finds the function by name in the table that the constructor fills. The functions that
 * give out or take in keys, tokens and login codes first compare the control's current address
 * with the product's origin. A refused call still returns S_OK and tells the page through its
 * result, an empty text or false; E_FAIL means that no function was found. The event RefreshSkey
 * posts also reaches this object's own observer, so m_sending marks that span.
 */
#include "czlogin/webbridge/js_handler.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <sstream>

#include "bedrock/json_field.h"
#include "corekit/account/authorize.h"
#include "corekit/log/log.h"
#include "corekit/service/host_slots.h"
#include "czlogin/base/url.h"
#include "mainstay/OVData.h"
#include "mainstay/OVFmtString.h"
#include "mainstay/OVLog.h"

namespace {

// Argument i (from the first) of a call, as the page passed it.
const VARIANT* Arg(const DISPPARAMS* params, UINT i) {
  if (!params || i >= params->cArgs || !params->rgvarg) return nullptr;
  // Script arguments arrive last first, so the index is turned round: with two arguments, argument
  // 0 is rgvarg[1] and argument 1 is rgvarg[0]. The range check above keeps the unsigned
  // subtraction from wrapping.
  return &params->rgvarg[params->cArgs - 1 - i];
}

UINT ArgCount(const DISPPARAMS* params) { return params ? params->cArgs : 0; }

// An argument as text: only a text is one; anything else is the empty text.
COVStringW ArgText(const DISPPARAMS* params, UINT i) {
  const VARIANT* v = Arg(params, i);
  if (!v || v->vt != VT_BSTR || !v->bstrVal) return COVStringW();
  // The length comes from the BSTR itself, so a text with a NUL inside is copied whole instead of
  // ending there.
  return COVStringW(static_cast<LPCWSTR>(v->bstrVal), static_cast<int>(SysStringLen(v->bstrVal)));
}

void SetBool(VARIANT* result, bool value) {
  if (!result) return;
  // Frees what an earlier answer left behind, since the functions preset true and may then
  // overwrite it with false. The VARIANT must therefore be initialised before the call.
  VariantClear(result);
  result->vt = VT_BOOL;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetText(VARIANT* result, const COVStringW& text) {
  if (!result) return;
  VariantClear(result);
  result->vt = VT_BSTR;
  result->bstrVal = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
}

void DebugLog(int report, int line, LPCWSTR function, int level, LPCWSTR module, LPCWSTR text) {
  // The text is passed as an argument of "%s" and not as the format, because a logged address may
  // itself contain percent signs such as "%26".
  if (CLog* log = CLog::GetSingletonPtr())
    log->OutputDebugLog(report, u"js_handler.cc", line, function, level, module, u"%s", text);
}

// An empty list matches no origin, so without configured login-parameter origins OnOpenURL fills
// no placeholders.
bool OriginIn(const webbridge::WebOrigin& o, const std::vector<webbridge::WebOrigin>& list) {
  for (const auto& k : list)
    if (k == o) return true;
  return false;
}

}  // namespace

JSHandler::JSHandler() {
  m_sink.Create(this, &JSHandler::JSInvoke);
  // The observer is a separate object because the service gets a plain pointer to it; this handler
  // keeps it alive until the listener is removed.
  m_observer = std::make_shared<CEventObserver<JSHandler>>(this, &JSHandler::OnAppEvent);
  m_hasProductOrigin = webbridge::ProductWebOrigin(&m_productOrigin);
  m_loginParamOrigins = webbridge::ProductLoginParamOrigins();

  RegisterFunction(u"Test", std::make_shared<JSCallback<JSHandler>>(this, &JSHandler::OnTest));
  RegisterFunction(u"GetCkey", std::make_shared<JSCallback<JSHandler>>(this, &JSHandler::OnGetCkey));
  RegisterFunction(u"GetTKToken", std::make_shared<JSCallback<JSHandler>>(this, &JSHandler::OnGetTkToken));
  RegisterFunction(u"RefreshSkey", std::make_shared<JSCallback<JSHandler>>(this, &JSHandler::OnRefreshSkey));
  RegisterFunction(u"MessageBox", std::make_shared<JSCallback<JSHandler>>(this, &JSHandler::OnMessageBox));
  RegisterFunction(u"OpenURL", std::make_shared<JSCallback<JSHandler>>(this, &JSHandler::OnOpenURL));
  RegisterFunction(u"TKLoginFin", std::make_shared<JSCallback<JSHandler>>(this, &JSHandler::OnTKLoginFin));

  // A key refreshed elsewhere in the program reaches the page; the key this
  // handler posts itself is not echoed (the sending flag).
  void* p = nullptr;
  if (SUCCEEDED(Kore::GetService(SID_OVAppService, &p)) && p) {
    // Attach takes over the reference that GetService handed out, without adding a second one.
    // Without the service m_appService stays null and the handler works on, but hears no key
    // refreshes.
    m_appService.Attach(static_cast<IOVAppService*>(p));
    m_appService->AddListener(kKeyRefreshAppEvent, m_observer.get());
  }
}

JSHandler::~JSHandler() {
  // Later calls of the page get E_FAIL from the sink without reaching us.
  if (m_sink) m_sink->DetachHandler();
  // The listener is removed before the observer is released, since the service knows it by plain
  // pointer. Detach then takes the lock that OnEvent holds during a call, so it waits for an event
  // being handled on another thread before the members below go away.
  if (m_appService) m_appService->RemoveListener(kKeyRefreshAppEvent, m_observer.get());
  m_observer->Detach();
  m_observer.reset();
  m_appService.Release();
  m_functions.clear();
  if (m_web) {
    m_web->SetJSHost(nullptr);
    m_web.Release();
  }
  m_sink.Release();
}

void JSHandler::SetWebElement(IGantryWebControl* web) {
  if (!web) return;
  // A control that is being left loses the sink first, so its page can no longer call this
  // handler. Attaching the same control again skips this step and just sets sink and names anew.
  if (m_web && static_cast<IGantryWebControl*>(m_web) != web) m_web->SetJSHost(nullptr);
  m_web = web;
  m_web->SetJSHost(m_sink);
  std::vector<LPCWSTR> names;
  // These pointers lead into the keys of m_functions and stay valid only while the table is
  // unchanged, which holds for the call below.
  for (const auto& f : m_functions) names.push_back(f.first.GetString());
  m_web->RegisterJSFunctions(names.data(), static_cast<UINT>(names.size()), 1);
}

void JSHandler::RegisterFunction(const COVBSTR& name, std::shared_ptr<IJSCallback> function) {
  // Changes the table alone. A function added under a new name after SetWebElement is not
  // announced to the control until SetWebElement runs again; replacing an existing name takes
  // effect with the next call.
  m_functions[name] = std::move(function);
}

std::vector<COVBSTR> JSHandler::FunctionNames() const {
  std::vector<COVBSTR> out;
  for (const auto& f : m_functions) out.push_back(f.first);
  return out;
}

void JSHandler::SetProductOrigin(const WebOrigin* origin) {
  // A null origin or one that IsSecureOrigin refuses leaves no product origin, and IsProductPage
  // then answers false for every page.
  m_hasProductOrigin = origin && webbridge::IsSecureOrigin(*origin);
  m_productOrigin = m_hasProductOrigin ? *origin : WebOrigin();
}

void JSHandler::SetLoginParamOrigins(const std::vector<WebOrigin>& origins) {
  m_loginParamOrigins.clear();
  for (const auto& o : origins)
    if (webbridge::IsSecureOrigin(o)) m_loginParamOrigins.push_back(o);
}

// Reads the address from the control at the time of each call, so the answer follows the page as
// it navigates. No control, an unreadable address or one that does not parse all count as a
// foreign page.
bool JSHandler::IsProductPage() const {
  if (!m_hasProductOrigin || !m_web) return false;
  COVBSTR location;
  if (FAILED(m_web->GetLocation(&location))) return false;
  WebOrigin page;
  return webbridge::ParseWebOrigin(COVStringW(location), &page) && page == m_productOrigin;
}

HRESULT JSHandler::JSInvoke(LPCWSTR name, DISPPARAMS* params, VARIANT* result) {
  OVLogRecord rec;
  rec.file = u"js_handler.cc";
  rec.line = __LINE__;
  rec.function = u"JSHandler::JSInvoke";
  rec.level = 2;
  OVLog_DoOVLogW(&rec, u"JSHandler", u"Web调用JS函数:%s", name ? name : u"");
  if (!name) return E_FAIL;
  auto it = m_functions.find(COVBSTR(name));
  if (it == m_functions.end()) return E_FAIL;
  // The function may replace the table; keep it while it runs.
  std::shared_ptr<IJSCallback> function = it->second;
  return function->Invoke(params, result);
}

HRESULT JSHandler::OnTest(DISPPARAMS*, VARIANT*) { return S_OK; }

HRESULT JSHandler::OnGetCkey(DISPPARAMS*, VARIANT* result) {
  // A foreign page gets an empty text with S_OK, the same answer the product's page gets before a
  // key exists.
  SetText(result, IsProductPage() ? g_strLoginKey : COVStringW());
  return S_OK;
}

HRESULT JSHandler::OnGetTkToken(DISPPARAMS*, VARIANT* result) {
  if (!IsProductPage()) {
    SetText(result, COVStringW());
    return S_OK;
  }
  const Kore::Authorize::AuthorizeInfo* info = Kore::Authorize::GetAuthorizeInfo();
  Json::Value tokens(Json::objectValue);
  tokens["access_token"] = info ? info->accessToken : std::string();
  tokens["tk_login_ticket"] = info ? info->ticket : std::string();
  Json::StreamWriterBuilder writer;
  // No indentation puts the object on one line, and emitUTF8 keeps a character such as "ü" as it
  // is instead of writing an escape.
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  const std::string text = Json::writeString(writer, tokens);
  SetText(result, Util::Convert::Utf8ToWS(text.c_str(), static_cast<int>(text.size())));
  return S_OK;
}

HRESULT JSHandler::OnRefreshSkey(DISPPARAMS* params, VARIANT* result) {
  // The preset true means that the call was accepted, not that an event went out: it also stands
  // when the service or the bag cannot be had below.
  SetBool(result, true);
  if (ArgCount(params) != 1) {
    SetBool(result, false);
    LogArgumentError(u"JSHandler::OnRefreshSkey", __LINE__);
    return S_OK;
  }
  if (!IsProductPage()) {
    SetBool(result, false);
    DebugLog(0, __LINE__, u"JSHandler::OnRefreshSkey", 1, u"JSHandler", u"a page of another site may not set the key");
    return S_OK;
  }
  const COVStringW key = ArgText(params, 0);
  void* p = nullptr;
  if (FAILED(Kore::GetService(SID_OVAppService, &p)) || !p) return S_OK;
  CComPtr<IOVAppService> app;
  app.Attach(static_cast<IOVAppService*>(p));
  CComPtr<IOVData> bag;
  if (FAILED(Util::Data::CreateOVData(&bag)) || !bag) return S_OK;
  bag->SetString("bstrSKey", key.GetString());
  // Post calls listeners before it returns, this handler's observer among them. The flag makes
  // OnAppEvent drop that one, or the page would be sent the key it has just handed in.
  m_sending = 1;
  app->Post(kKeyRefreshAppEvent, bag);
  m_sending = 0;
  return S_OK;
}

// Open to any page, since it has no effect outside the call; the answer depends on the argument
// count alone.
HRESULT JSHandler::OnMessageBox(DISPPARAMS* params, VARIANT* result) {
  SetBool(result, true);
  COVStringW title = OVLoadString(u"IDS_MESSAGE_BOX_TITLE", u"platform");
  if (ArgCount(params) == 0) {
    SetBool(result, false);
    LogArgumentError(u"JSHandler::OnMessageBox", __LINE__);
    return S_OK;
  }
  // Read, and shown nowhere: a page cannot put up dialogs of the program.
  const COVStringW text = ArgText(params, 0);
  if (ArgCount(params) >= 2) title = ArgText(params, 1);
  (void)text;
  return S_OK;
}

HRESULT JSHandler::OnOpenURL(DISPPARAMS* params, VARIANT* result) {
  SetBool(result, true);
  if (ArgCount(params) != 1) {
    SetBool(result, false);
    LogArgumentError(u"JSHandler::OnOpenURL", __LINE__);
    return S_OK;
  }
  const COVStringW templ = ArgText(params, 0);
  // The query can carry the page's own tokens: the log shows what is before it.
  COVStringW line;
  line.Format(u"打开URL:%s", Url::LoggableUrl(templ).GetString());
  DebugLog(0, __LINE__, u"JSHandler::OnOpenURL", 1, u"JSHandler", line.GetString());

  WebOrigin origin;
  // Parsing the origin also sorts out the schemes: "file:" or a custom scheme has no web origin,
  // so it ends here with false.
  if (!webbridge::ParseWebOrigin(templ, &origin)) {
    SetBool(result, false);
    DebugLog(0, __LINE__, u"JSHandler::OnOpenURL", 1, u"JSHandler", u"only http and https addresses are opened");
    return S_OK;
  }
  COVStringW url = templ;
  // Login parameters go only where the product's own page sends them, and
  // only to the product's hosts.
  if (OriginIn(origin, m_loginParamOrigins) && IsProductPage()) {
    CFmtString fmt;
    Url::AddLoginParams(&fmt);
    Url::AddLangParams(&fmt);
    Url::AddVersionParams(&fmt);
    // The placeholders are replaced with encoded values, for example a key "KEY&1" in "?k={KEY}"
    // gives "?k=KEY%261", so that the "&" does not start a parameter of its own.
    const COVStringW filled = Url::BuildUrl(fmt.DoFormat(templ), Url::URL_PARAM_NONE);
    WebOrigin after;
    // The values are encoded, so the origin stays; should it not, nothing
    // filled goes anywhere.
    if (webbridge::ParseWebOrigin(filled, &after) && after == origin) url = filled;
  }
  Url::OpenUrlWithDefBrowser(url);
  return S_OK;
}

HRESULT JSHandler::OnTKLoginFin(DISPPARAMS* params, VARIANT* result) {
  SetBool(result, true);
  if (ArgCount(params) != 1) {
    SetBool(result, false);
    LogArgumentError(u"JSHandler::OnTKLoginFin", __LINE__);
    return S_OK;
  }
  if (!IsProductPage()) {
    SetBool(result, false);
    DebugLog(0, __LINE__, u"JSHandler::OnTKLoginFin", 1, u"JSHandler",
             u"a login result from a page of another site is not taken");
    return S_OK;
  }
  const COVStringW text = ArgText(params, 0);
  const std::string json = Util::Convert::Utf8FromWS(text.GetString(), text.GetLength()).GetString();
  Json::CharReaderBuilder builder;
  // Strict mode takes one complete JSON value and refuses text after it, comments and repeated
  // member names, so an ambiguous result raises no code.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (json.empty()) return S_OK;
  try {
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) return S_OK;
  } catch (const std::exception&) {
    return S_OK;  // nested deeper than the reader's limit: it throws
  }
  // A result that is not an object carries no code at all.
  if (!root.isObject()) return S_OK;
  std::string code;
  const Json::Value* c = kx::json::Find(root, "code");
  bool flag = false;
  // A text is taken as it is and a boolean becomes "true" or "false". Any other kind, such as 42,
  // null or an object, leaves the code empty, as does a missing member.
  if (c && !kx::json::As(*c, &code) && kx::json::As(*c, &flag)) code = flag ? "true" : "false";
  // Raised for every parsed object, even with an empty code, so a listener must be ready for "".
  SigTkLoginCode(code);
  return S_OK;
}

void JSHandler::OnAppEvent(DWORD eventId, IOVData* params) {
  // Drops the echo of this handler's own Post and events that come before a control is attached.
  if (eventId != kKeyRefreshAppEvent || m_sending || !params || !m_web) return;
  COVBSTR key;
  if (FAILED(params->GetString("bstrSKey", &key))) return;
  // The key goes to the product's page only.
  if (!IsProductPage()) return;
  LPCWSTR args[] = {key.GetString()};
  m_web->CallPageFunction(u"refresh_skey_by_client", args, 1);
}

void JSHandler::LogArgumentError(LPCWSTR function, int line) { DebugLog(1, line, function, 1, u"CZ_Error", u"参数错误"); }
