#include "czlogin/login/disk_login_mgr.h"

#include "corekit/account/contact.h"
#include "corekit/config/config_center.h"
#include "corekit/config/proxy_config.h"
#include "corekit/thread/message_loop.h"
#include "czlogin/app/login_log.h"
#include "czlogin/base/async_execute_task.h"
#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/login/sso_login_mgr.h"
#include "czlogin/views/login_view_panel.h"
#include "czlogin/views/proxy_setting_view.h"
#include "duct/IpcClientProxy.h"
#include "czlogin/base/url.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVData.h"
#include "mainstay/OVLog.h"

using DerAdud::CirrolaIPC::CIpcClientProxy;

namespace {

constexpr LPCWSTR kLoginView = CLoginViewPanel::kViewName;
constexpr LPCWSTR kErrorNotice = u"LoginError@notifyView";
constexpr LPCWSTR kWarningNotice = u"WarningDialog@ViewNotify";

COVStringW Text(LPCWSTR key) { return OVLoadString(key, u"platform"); }

}  // namespace

CDiskLoginMgr::CDiskLoginMgr() {
  if (!CSSOLoginMgr::GetSingletonPtr()) new CSSOLoginMgr();
  ConnectSignOn();
  if (CIpcClientProxy* channel = CIpcClientProxy::GetSingletonPtr()) channel->SetLoginClient(this);
}

CDiskLoginMgr::~CDiskLoginMgr() {
  if (CIpcClientProxy* channel = CIpcClientProxy::GetSingletonPtr()) channel->SetLoginClient(nullptr);
}

void CDiskLoginMgr::RunOnUi(std::function<void()> work) {
  Kore::CMessageLoop* ui = Kore::CMessageLoop::g_UILoop;
  if (!ui) return;
  if (Kore::CMessageLoop::Current() == ui) {
    work();
    return;
  }
  Kore::CTask* task = new Kore::AsyncExecuteTask(std::move(work));
  if (!ui->PostTask(task, 0)) delete task;
}

void CDiskLoginMgr::PostQuit() {
  Kore::CMessageLoop* ui = Kore::CMessageLoop::g_UILoop;
  if (!ui) return;
  Kore::CTask* quit = new EndTask();
  if (!ui->PostTask(quit, kQuitDelayMs)) delete quit;
}

void CDiskLoginMgr::EndTask::Run() {
  // The loop quits first: the code after a notice closed here opens no other
  // one (no dialog starts once the loop has quit), and every modal run ends,
  // whichever view it belongs to, so that nothing keeps the loop from
  // stopping.
  QuitTask::Run();
  if (Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr()) {
    views->EndModalRuns();
    for (LPCWSTR name : {kWarningNotice, kErrorNotice, u"WarningDialog@NotifyView"}) {
      if (auto notice = views->FindView(name)) notice->Close();
    }
  }
  // And any run no view knows of, or one about to start (a notice being
  // shown as the end came): none goes on.
  Util::Gantry::EndModalRuns();
}

void CDiskLoginMgr::StartUpTask::Run() {
  CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
  if (sso && sso->AutoLogin()) return;
  if (CDiskLoginMgr* mgr = CDiskLoginMgr::GetSingletonPtr()) mgr->ShowLoginView();
}

void CDiskLoginMgr::OnStartUp() {
  Kore::CMessageLoop* ui = Kore::CMessageLoop::g_UILoop;
  if (!ui) return;
  Kore::CTask* task = new StartUpTask();
  if (!ui->PostTask(task, 0)) delete task;
}

void CDiskLoginMgr::OnLogOut() {
  RunOnUi([this] { DoLogOut(); });
}

void CDiskLoginMgr::OnExit() {
  RunOnUi([this] { DoExit(); });
}

void CDiskLoginMgr::OnRefreshToken() {
  RunOnUi([this] { DoRefreshToken(); });
}

void CDiskLoginMgr::OnQueryNetProxy() {
  RunOnUi([this] { DoQueryNetProxy(); });
}

void CDiskLoginMgr::OnShowLoginView() {
  RunOnUi([this] { DoShowLoginViewRequest(); });
}

void CDiskLoginMgr::OnNotifyNetProxyChanged(ProxyType kind, const _STPROXYOPTION& options) {
  _STPROXYOPTION copy = options;
  RunOnUi([this, kind, copy] { DoNetProxyChanged(kind, copy); });
}

void CDiskLoginMgr::DoLogOut() {
  CZ_LOG(1, u"DiskLogin", u"CDiskLoginMgr::OnLogOut", u"OnLogOut");
  EndProgram(1);
}

void CDiskLoginMgr::DoExit() {
  CZ_LOG(1, u"DiskLogin", u"CDiskLoginMgr::OnExit", u"OnExit");
  EndProgram(0);
}

void CDiskLoginMgr::EndProgram(int logoutMode) {
  // Log-out (1) signs the account out at the sign-on platform and forgets
  // the remembered account; exit (0) only forgets it here.
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) {
    sso->Logout(logoutMode);
    sso->StopEventAdvise();
  }
  PostQuit();
}

void CDiskLoginMgr::DoRefreshToken() {
  m_refreshFlag = 1;
  // The whole account number: a number above 32 bits names another
  // account once it is cut.
  const ULONGLONG uin = Kore::Contact::GetSelfUin();
  CZ_LOG(1, u"DiskLogin", u"CDiskLoginMgr::OnRefreshToken", u"OnRefreshToken uin(%llu)", uin);
  COVStringW account;
  account.Format(u"%llu", uin);
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->LoginAccount(account);
}

void CDiskLoginMgr::DoQueryNetProxy() {
  ProxyType kind = PROXY_TYPE_NONE;
  _STPROXYOPTION options;
  if (Kore::CConfigCenter* config = Kore::CConfigCenter::GetSingletonPtr()) {
    kind = config->GetCurrentProxyType();
    if (kind != PROXY_TYPE_NONE) config->GetProxyOption(kind, options);
  }
  CZ_LOG(1, u"DiskLogin", u"CDiskLoginMgr::OnQueryNetProxy", u"OnQueryNetProxy kind(%d)", static_cast<int>(kind));
  if (CIpcClientProxy* channel = CIpcClientProxy::GetSingletonPtr()) channel->NotifyNetProxy(kind, options);
}

void CDiskLoginMgr::DoShowLoginViewRequest() {
  CZ_LOG(1, u"DiskLogin", u"CDiskLoginMgr::OnShowLoginView", u"OnShowLoginView");
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  if (!views) return;
  auto view = views->FindView(CLoginViewPanel::kViewName);
  if (!view) return;
  // A window that went away after a login comes back with an idle form, not
  // with the busy state and the password of that login.
  auto* panel = dynamic_cast<CLoginViewPanel*>(view.get());
  if (panel && !panel->IsWindowShown()) panel->ResetLoginState();
  m_hiddenBySuccess = false;
  view->Show(SW_SHOWNORMAL);
  KeepNoticesOnTop();
}

void CDiskLoginMgr::DoNetProxyChanged(ProxyType kind, const _STPROXYOPTION& options) {
  CProxyConfig* config = Kore::Singleton<CProxyConfig>::GetSingletonPtr();
  if (!config) {
    CZ_LOG(1, u"DiskLogin", u"CDiskLoginMgr::OnNotifyNetProxyChanged", u"读取代理设置失败!");
    return;
  }
  config->SetCurrentProxyType(kind);
  config->SetProxyOption(kind, options);
}

void CDiskLoginMgr::KeepNoticesOnTop() {
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  if (!views) return;
  for (LPCWSTR name : {kErrorNotice, kWarningNotice, u"WarningDialog@NotifyView"}) {
    auto notice = views->FindView(name);
    CComPtr<IGantryElement> root;
    CComPtr<IGantryWindow> window;
    if (!notice || FAILED(notice->GetRootElement(&root)) || !root ||
        FAILED(root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window))) || !window)
      continue;
    window->BringToFront();
  }
}

void CDiskLoginMgr::ShowLoginView() {
  m_hiddenBySuccess = false;
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->LoadQuickLoginList();
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  if (!views) return;
  if (auto existing = views->FindView(CLoginViewPanel::kViewName)) {
    if (auto* panel = dynamic_cast<CLoginViewPanel*>(existing.get())) panel->Activate();
    KeepNoticesOnTop();
    return;
  }
  auto view = views->CreateView(CLoginViewPanel::kViewName, nullptr, nullptr);
  if (!view) return;
  if (auto* panel = dynamic_cast<CLoginViewPanel*>(view.get())) {
    panel->SigTkCode().connect(
        CLoginViewPanel::TkCodeSignal::slot_type(&CDiskLoginMgr::OnTkCodeLogin, this, boost::placeholders::_1));
  }
  view->Show(SW_SHOWNORMAL);
  KeepNoticesOnTop();
}

void CDiskLoginMgr::OnTkCodeLogin(const std::string& code) {
  if (code.empty()) {
    // No code is no login: nothing goes to the client, and the user gets
    // the login view back.
    CZ_LOG(1, u"DiskLogin", u"CDiskLoginMgr::OnTkCodeLogin", u"the chat-app login brought no code");
    ShowLoginView();
    return;
  }
  CJosnProtocolFactory::CZLoginMsg msg;
  msg.m_nLoginType = 1;
  msg.m_strCode = COVStringW(UTF8, code.c_str(), static_cast<int>(code.size()));
  if (CIpcClientProxy* channel = CIpcClientProxy::GetSingletonPtr()) {
    if (m_refreshFlag == 1) {
      channel->NotifyRefreshTokenOk(msg);
    } else {
      channel->NotifyLoginSuccess(msg);
    }
  }
  m_refreshFlag = 0;
}

void CDiskLoginMgr::ConnectSignOn() {
  CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
  if (!sso) return;
  using boost::placeholders::_1;
  using boost::placeholders::_2;
  using boost::placeholders::_3;
  // Bound to this manager: a manager that is gone receives nothing.
  sso->SigServiceMatched.connect(decltype(sso->SigServiceMatched)::slot_type(&CDiskLoginMgr::OnServiceMatched, this, _1));
  sso->SigLoginAborted.connect(decltype(sso->SigLoginAborted)::slot_type(&CDiskLoginMgr::OnLoginAborted, this, _1, _2));
  sso->SigRetryInputDeferred.connect(decltype(sso->SigRetryInputDeferred)::slot_type(&CDiskLoginMgr::OnRetryInput, this));
  sso->SigAccountRestricted.connect(
      decltype(sso->SigAccountRestricted)::slot_type(&CDiskLoginMgr::OnAccountRestricted, this));
  sso->SigLoginTimeout.connect(decltype(sso->SigLoginTimeout)::slot_type(&CDiskLoginMgr::OnLoginTimeout, this));
  sso->SigLoginFailReason.connect(
      decltype(sso->SigLoginFailReason)::slot_type(&CDiskLoginMgr::OnLoginFailReason, this, _1));
  sso->SigAccountNotExist.connect(decltype(sso->SigAccountNotExist)::slot_type(&CDiskLoginMgr::OnAccountNotExist, this));
  sso->SigLoginFailed.connect(decltype(sso->SigLoginFailed)::slot_type(&CDiskLoginMgr::OnLoginFailed, this, _1, _2, _3));
  sso->SigRetryInput.connect(decltype(sso->SigRetryInput)::slot_type(&CDiskLoginMgr::OnRetryInput, this));
  sso->SigQuickLoginChanged.connect(
      decltype(sso->SigQuickLoginChanged)::slot_type(&CDiskLoginMgr::OnQuickLoginChanged, this));
  sso->SigLoginSucceeded.connect(decltype(sso->SigLoginSucceeded)::slot_type(&CDiskLoginMgr::OnLoginSucceeded, this));
  sso->SigRememberedPasswordRefused.connect(
      decltype(sso->SigRememberedPasswordRefused)::slot_type(&CDiskLoginMgr::OnRememberedPasswordRefused, this, _1));
}

int CDiskLoginMgr::ShowNotice(LPCWSTR viewName, bool loginViewParent, const COVStringW& tips,
                              const COVStringW& okText, const COVStringW& cancelText) {
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  CComPtr<IOVData> record;
  Util::Data::CreateOVData(&record);
  if (!views || !record) return 0;
  record->SetString("NotifyViewTips", tips.GetString());
  record->SetString("NotifyViewOKText", okText.GetString());
  record->SetString("NotifyViewCancelText", cancelText.GetString());
  std::shared_ptr<Cirrola::CGantryView> parent = loginViewParent ? views->FindView(kLoginView) : nullptr;
  views->ShowView(viewName, SW_SHOWNORMAL, parent.get(), record);
  int ok = 0;
  record->GetInt("NotifyViewOKRst", &ok);
  return ok;
}

void CDiskLoginMgr::ShowControlNotice(const COVStringW& text) {
  ShowNotice(kErrorNotice, false, text, Text(u"ConfirmText"), u"Hide");
}

void CDiskLoginMgr::OnServiceMatched(ULONGLONG) { m_refreshFlag = 1; }

// Each failure ends the login: after its notice the form leaves its busy
// state (as after a cancelled login), instead of waiting for the user to
// cancel a login that is no longer running.
void CDiskLoginMgr::ResetLoginForm() {
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  if (auto* panel = views ? dynamic_cast<CLoginViewPanel*>(views->FindView(kLoginView).get()) : nullptr)
    panel->ResetLoginState();
}

bool CDiskLoginMgr::Overtaken(const char* what) {
  // A ticket request's failure (the client's refresh) asks for the login
  // window by design.
  CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
  if (!m_hiddenBySuccess || (sso && sso->m_bRequestST)) return false;
  CZ_LOG(1, u"DiskLogin", u"CDiskLoginMgr::Overtaken", u"%hs after a success: the login window stays hidden", what);
  ResetLoginForm();
  return true;
}

// A notice waits for its answer in a modal run, under which the events of
// another login still come: when that one succeeded and hid the login window
// meanwhile, the answered notice is a leftover of the overtaken login and
// brings the window back no more than a failure after the success would.
void CDiskLoginMgr::AfterFailureNotice(const char* what) {
  if (Overtaken(what)) return;
  ResetLoginForm();
  ShowLoginView();
}

void CDiskLoginMgr::OnLoginAborted(LONG, const std::string& text) {
  if (Overtaken("an aborted login")) return;
  ShowNotice(kWarningNotice, true, COVStringW(UTF8, text.c_str(), static_cast<int>(text.size())), u"确认", u"Hide");
  if (Overtaken("an aborted login, its warning answered")) return;
  ResetLoginForm();
  // A login begun with no login window up (the start's automatic login, a
  // confirmed QR code, which hides the window) would leave nothing after its
  // warning but a client waiting for a sign-in: the login window comes, as
  // after the other failures. Signed in already, the client has its account.
  CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
  if (sso && sso->m_bGotST) return;
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  auto* panel = views ? dynamic_cast<CLoginViewPanel*>(views->FindView(kLoginView).get()) : nullptr;
  if (!panel || !panel->IsWindowShown()) ShowLoginView();
}

void CDiskLoginMgr::OnRetryInput() {
  if (Overtaken("a login to try again")) return;
  ReShowLoginView();
}

void CDiskLoginMgr::OnAccountRestricted() {
  if (Overtaken("a restricted account")) return;
  if (ShowNotice(kErrorNotice, false, u"帐号被限制，请解除限制后登陆", Text(u"Btn_RemoveLimited"), Text(u"CancelText"))) {
    Url::OpenUrlWithDefBrowser(Url::BuildUrl(Url::LoadURLString(u"URL_RemoveLimited"), Url::URL_PARAM_ALL));
  }
  AfterFailureNotice("a restricted account, its notice answered");
}

void CDiskLoginMgr::OnLoginTimeout() {
  if (Overtaken("a login out of time")) return;
  ShowNotice(kErrorNotice, false, Text(u"LoginPanel_TimeOut"), u"确认", u"Hide");
  AfterFailureNotice("a login out of time, its notice answered");
}

void CDiskLoginMgr::OnLoginFailReason(const COVStringW& reason) {
  if (Overtaken("a login refused with a reason")) return;
  ShowNotice(kErrorNotice, false, reason, Text(u"ConfirmText"), u"Hide");
  AfterFailureNotice("a login refused with a reason, its notice answered");
}

void CDiskLoginMgr::OnAccountNotExist() {
  if (Overtaken("an unknown account")) return;
  ShowNotice(kErrorNotice, false, u"帐号不存在", Text(u"ConfirmText"), u"Hide");
  AfterFailureNotice("an unknown account, its notice answered");
}

void CDiskLoginMgr::OnLoginFailed(const COVStringW& text, int requestST, int errorType) {
  if (!requestST && Overtaken("a failed login")) return;
  // A ticket request's failure, or a session the service no longer knows
  // (8), shows no notice: the login view asks for the password again.
  if (errorType != 0 && !requestST && errorType != 8) {
    ShowNotice(kErrorNotice, false, text, Text(u"ConfirmText"), u"Hide");
    AfterFailureNotice("a failed login, its notice answered");
    return;
  }
  ResetLoginForm();
  ShowLoginView();
}

void CDiskLoginMgr::OnRememberedPasswordRefused(ULONGLONG uin) {
  // The form no longer offers the forgotten password of the account; the
  // re-show that follows asks for the password.
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  if (auto* panel = views ? dynamic_cast<CLoginViewPanel*>(views->FindView(kLoginView).get()) : nullptr)
    panel->ForgetRememberedPassword(uin);
}

void CDiskLoginMgr::OnQuickLoginChanged() { m_sigAccountListChanged(); }

void CDiskLoginMgr::OnLoginSucceeded() {
  CloseLoginView();
  CloseProxySettings();
  m_hiddenBySuccess = true;
}

void CDiskLoginMgr::CloseProxySettings() {
  // The proxy settings belong to the login window: left open, the window
  // stayed on its own over the signed-in client; and when the window manager
  // had minimised it together with the login window (as it does with a
  // window's dialogs), it stayed off the screen while it still counted as
  // shown.
  // The login window's hide ends them on every road that takes it away (the
  // hide of CloseLoginView just before this one included), and a hidden
  // login window opens none; asked here once more, it finds nothing to end.
  CProxySettingView::DismissOpen();
}

void CDiskLoginMgr::ReShowLoginView() {
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  if (!views) return;
  auto* panel = dynamic_cast<CLoginViewPanel*>(views->FindView(kLoginView).get());
  // A login window on the screen stays mapped where the user put it: hidden
  // and shown again, it would be placed anew by the window manager.
  if (!panel || !panel->IsWindowShown()) views->ShowView(kLoginView, SW_HIDE, nullptr, nullptr);
  if (panel) panel->ResetLoginState();
  views->ShowView(kLoginView, SW_SHOW, nullptr, nullptr);
}

void CDiskLoginMgr::CloseLoginView() {
  Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
  if (!views) return;
  if (auto* panel = dynamic_cast<CLoginViewPanel*>(views->FindView(kLoginView).get())) {
    panel->StopBusyTimer();
    panel->EnableInputs(1);
  }
  views->ShowView(kLoginView, SW_HIDE, nullptr, nullptr);
}
