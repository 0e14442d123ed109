/*
 * Builds and drives the login window: the elements of the layout are looked up once and cached,
 * their events are routed to handlers, and four sign-in tabs take turns in one window. Create
 * works in a fixed order, since the listeners and the first tab need the cached elements; Release
 * takes it all down again. The current tab, the agreement flag and the fast-login list together
 * decide what is visible. A chosen tile goes to the sign-on manager and a chat-app code leaves
 * through a signal, both with the window hidden. After a close request the UI loop ends on the
 * client's answer or a timeout.
 */
#include "czlogin/views/login_view_panel.h"

#include "corekit/thread/message_loop.h"
#include "czlogin/app/login_log.h"
#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/base/gantry_utils.h"
#include "czlogin/base/url.h"
#include "czlogin/headimg/avatar_login.h"
#include "czlogin/login/disk_login_mgr.h"
#include "czlogin/login/sso_login_mgr.h"
#include "czlogin/pwdedit/af_pwd_safe_edit.h"
#include "czlogin/views/proxy_setting_view.h"
#include "czlogin/webbridge/web_origin.h"
#include "duct/IpcClientProxy.h"
#include "gantry/gantry_web.h"
#include "mainstay/OVFmtString.h"
#include "mainstay/OVI18N.h"
#include "mainstay/OVLog.h"

namespace {

// The proxy settings view the panel opens.
constexpr LPCWSTR kProxyViewName = u"LoginPanel@ProxySetting";

// The places of the account pages.
constexpr DWORD kWhereRegister = 1006;
constexpr DWORD kWhereForgetPassword = 1007;

// Ends the UI loop (once): posted when the client has answered the close
// notice, or when it has not answered in time.
void PostQuit() {
  if (Kore::CMessageLoop* ui = Kore::CMessageLoop::g_UILoop) {
    Kore::CTask* quit = new Kore::CMessageLoop::QuitTask();
    // A task the loop did not accept still belongs to this function and is deleted here; an
    // accepted one must not be touched again.
    if (!ui->PostTask(quit, 0)) delete quit;
  }
}

// The quit fallback: runs when the client never answered the close notice.
class ClientCloseFallback : public IOVTimerCallback {
 public:
  void OnTimer(UINT) override {
    CZ_LOG(1, u"LoginViewPanel", u"CLoginViewPanel::OnCloseRequest",
           u"the client did not answer the close notice: the program ends");
    PostQuit();
  }
};
// Has static storage because the timer may fire after the panel has been released, so the callback
// cannot be a member of the panel.
ClientCloseFallback g_closeFallback;
constexpr UINT kCloseFallbackTimerId = 1;

// Keeps the order and the count of the accounts. The index a tile reports is used directly on
// m_fastLoginAccounts in OnFastLoginSelected, so skipping or sorting entries here would sign in
// the wrong account.
std::vector<FastLoginEntry> EntriesOf(const std::vector<SSOAccountItem>& items) {
  std::vector<FastLoginEntry> out;
  out.reserve(items.size());
  for (const SSOAccountItem& i : items) {
    FastLoginEntry e;
    e.uin = i.dwUin;
    e.account = i.strAccount;
    e.label = i.strNickName;
    out.push_back(e);
  }
  return out;
}

}  // namespace

// Built once and shared by every caller. The row order matters only in that m_elements runs
// parallel to it, so a new element needs just a row here to be reachable through Element.
const Cirrola::ViewLayout& CLoginViewPanel::Layout() {
  static const Cirrola::ViewLayout layout{
      u"platformxtml:LoginWnd.xml|Cirrola_login",
      {
          {u"ProxySettingBtn", &IID_IGantryButton},
          {u"AccountLoginFrame", &IID_IGantryFrame},
          {u"fastButtonFrame", &IID_IGantryFrame},
          {u"noFastButtonFrame", &IID_IGantryFrame},
          {u"AccountEdit", &IID_IGantryComboBox},
          {u"PasswordEdit", &IID_IGantryFrame},
          {u"AutoLoginCbx", &IID_IGantryCheckBox},
          {u"ForgetPwdStatic", &IID_IGantryText},
          {u"ForgetPwdNoFastStatic", &IID_IGantryText},
          {u"AcountRegisterStatic", &IID_IGantryText},
          {u"AcountRegisterNoFastStatic", &IID_IGantryText},
          {u"AccountLoginBtn", &IID_IGantryButton},
          {u"CancelAccountLoginBtn", &IID_IGantryButton},
          {u"LoginLoadingBtn", &IID_IGantryButton},
          {u"FastLoginStatic", &IID_IGantryText},
          {u"subTitle", &IID_IGantryText},
          {u"CapsStatic", &IID_IGantryButton},
          {u"FastLoginFrame", &IID_IGantryFrame},
          {u"GetFrontUserBtn", &IID_IGantryButton},
          {u"GetNextUserBtn", &IID_IGantryButton},
          {u"FastLoginStackPanel", &IID_IGantryStackPanel},
          {u"TKCodeLoginFrame", &IID_IGantryFrame},
          {u"TKCodeLoginWebkit", &IID_IGantryWebControl},
          {u"MimoCodeLoginFrame", &IID_IGantryFrame},
          {u"TalkologinBtn", &IID_IGantryButton},
          {u"QCodeLogin", &IID_IGantryButton},
          {u"MimologinBtn", &IID_IGantryButton},
          {u"AccountLoginLinkStatic", &IID_IGantryText},
          {u"ProcotolCbx", &IID_IGantryCheckBox},
          {u"yinsiStatic", &IID_IGantryText},
          {u"NoReadProtocolFrame", &IID_IGantryFrame},
          {u"czProtocolStatic", &IID_IGantryText},
          {u"needReadStatic", &IID_IGantryText},
          {u"ProtocolFrame", &IID_IGantryFrame},
          {u"QR_CODE", &IID_IGantryPicture},
          {u"IC_SCAN_OK", &IID_IGantryPicture},
          {u"IC_SCAN_TEXT", &IID_IGantryText},
          {u"QrRetryStatic", &IID_IGantryText},
      }};
  return layout;
}

// Index 0 gives the first tile and any other value the second. Both share the same child elements
// and differ only in the layout they are built from.
const Cirrola::ViewLayout& CLoginViewPanel::FastLoginFrameLayout(int index) {
  static const std::vector<Cirrola::ViewElement> tile{
      {u"FastLoginUserAvatar", &IID_IGantryPicture},
      {u"FastLoginUserName", &IID_IGantryText},
      {u"FastLoginUserNormalFrame", &IID_IGantryFrame},
      {u"FastLoginUserHoverFrame", &IID_IGantryFrame},
  };
  static const Cirrola::ViewLayout first{u"platformxtml:LoginWnd.xml|FastLoginFrame0", tile};
  static const Cirrola::ViewLayout second{u"platformxtml:LoginWnd.xml|FastLoginFrame1", tile};
  return index == 0 ? first : second;
}

CLoginViewPanel::CLoginViewPanel(const COVStringW& viewName)
    : CGantryView(viewName),
      m_router(this),
      m_frameListener(new Cirrola::CGantryMessageListener<CLoginViewPanel>(this, &CLoginViewPanel::OnFramePreMessage)),
      m_windowListener(
          new Cirrola::CGantryMessageListener<CLoginViewPanel>(this, &CLoginViewPanel::OnWindowPreMessage)),
      m_qrLogin(this),
      m_busyTimer(this, &CLoginViewPanel::OnAsyncCallback) {}

// Release runs first, while all members are still alive, and does nothing harmful if a close
// request has already run it. The two listeners are counted objects that can outlive the panel, so
// each is detached from it before the panel's own reference is given up.
CLoginViewPanel::~CLoginViewPanel() {
  Release();
  m_router.DetachHost();
  m_frameListener->DetachHost();
  m_frameListener->Release();
  m_windowListener->DetachHost();
  m_windowListener->Release();
}

HRESULT CLoginViewPanel::GetRootElement(IGantryElement** root) {
  // Fails before Create has succeeded and after Release, in both cases without writing to the
  // caller's pointer.
  if (!root || !m_root) return E_FAIL;
  *root = m_root;
  // The caller receives a reference of its own and has to release it.
  m_root->AddRef();
  return S_OK;
}

HRESULT CLoginViewPanel::Create(IOVData*) {
  if (m_root) return S_OK;
  // 1. The QR login: registered and started whatever the registration said.
  m_qrLogin.Init();
  m_qrLogin.StartQRLogin();
  // 2-5. The window, its elements and the password control.
  HRESULT hr = Cirrola::GantryCreateFromLayout(Layout().layout, &m_root);
  // A call that reports success but yields no root is treated as a failure too, with E_FAIL in
  // place of the success code. m_root is left null, so a later Create starts afresh instead of
  // returning early.
  if (FAILED(hr) || !m_root) {
    m_root.Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  LookUpElements();
  SetUpPasswordControl();
  // 6. The chat-app page with its script bridge; it stays loaded.
  CComPtr<IGantryWebControl> web;
  if (CComPtr<IGantryElement> e = Element(u"TKCodeLoginWebkit"))
    e->QueryInterface(IID_IGantryWebControl, reinterpret_cast<void**>(&web));
  if (web) {
    m_jsHandler.SetWebElement(web);
    // Connected before the page is loaded, so that a code raised early by the page finds its
    // receiver. The lambda holds a bare pointer to the panel, which is why the connection is kept
    // and cut in Release.
    m_tkCodeConnection = m_jsHandler.SigTkLoginCode.connect([this](const std::string& code) { OnTkLoginCode(code); });
    const COVStringW page = webbridge::ProductWebPage("/pc-login-new.html");
    if (!page.IsEmpty()) web->Navigate(page.GetString());
  }
  // 7-9.
  FillAccountBox();
  ListenEvents();
  // The result of the refresh chooses the opening tab: with at least one account to offer the
  // window starts on the tiles, with none on the account form.
  SwitchTab(RefreshFastLoginList() ? kTabFastLogin : kTabAccount);
  return S_OK;
}

// Every row gets a slot, and a row whose element is not found keeps a null one. This holds the
// later elements at the index of their row, which Element relies on.
void CLoginViewPanel::LookUpElements() {
  const auto& rows = Layout().elements;
  m_elements.assign(rows.size(), CComPtr<IGantryElement>());
  for (size_t i = 0; i < rows.size(); ++i) {
    CComPtr<IUnknown> found;
    if (Cirrola::GantryLookup(m_root, rows[i].name, *rows[i].kind, &found))
      found->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&m_elements[i]));
  }
}

CComPtr<IGantryElement> CLoginViewPanel::Element(LPCWSTR name) const {
  const auto& rows = Layout().elements;
  for (size_t i = 0; i < rows.size() && i < m_elements.size(); ++i) {
    // Compares the text of the names, not the pointers, so any literal with the same characters
    // matches. The second bound in the loop covers the time when m_elements is empty, before
    // Create and after Release, and the answer is then null.
    if (std::u16string(rows[i].name) == name) return m_elements[i];
  }
  return CComPtr<IGantryElement>();
}

void CLoginViewPanel::ListenEvents() {
  m_router.Listen(m_root, GantryEvent::kCloseRequest, &CLoginViewPanel::OnCloseRequest);
  struct Row {
    LPCWSTR element;
    UINT event;
    void (CLoginViewPanel::*handler)(IOVData*);
  };
  static const Row rows[] = {
      {u"AccountLoginLinkStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnAccountTab},
      {u"MimologinBtn", GantryEvent::kClick, &CLoginViewPanel::OnAccountTab},
      {u"TalkologinBtn", GantryEvent::kClick, &CLoginViewPanel::OnTalkoTab},
      {u"QCodeLogin", GantryEvent::kClick, &CLoginViewPanel::OnMimoQrTab},
      {u"FastLoginStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnFastLoginLink},
      {u"ForgetPwdStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnForgetPassword},
      {u"ForgetPwdNoFastStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnForgetPassword},
      {u"AcountRegisterStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnRegister},
      {u"AcountRegisterNoFastStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnRegister},
      {u"AccountLoginBtn", GantryEvent::kClick, &CLoginViewPanel::OnLogin},
      {u"CancelAccountLoginBtn", GantryEvent::kClick, &CLoginViewPanel::OnCancelLogin},
      {u"GetFrontUserBtn", GantryEvent::kClick, &CLoginViewPanel::OnFrontUser},
      {u"GetNextUserBtn", GantryEvent::kClick, &CLoginViewPanel::OnNextUser},
      {u"ProxySettingBtn", GantryEvent::kClick, &CLoginViewPanel::OnProxySetting},
      {u"AccountEdit", GantryEvent::kItemChosen, &CLoginViewPanel::OnAccountSelected},
      {u"AccountEdit", GantryEvent::kComboTextEdited, &CLoginViewPanel::OnAccountTextChanged},
      {u"AccountEdit", GantryEvent::kItemDeleteClicked, &CLoginViewPanel::OnAccountItemDeleted},
      {u"czProtocolStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnServiceAgreement},
      {u"yinsiStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnPrivacyPolicy},
      {u"ProcotolCbx", GantryEvent::kCheckChanged, &CLoginViewPanel::OnProtocolChecked},
      {u"QR_CODE", GantryEvent::kClick, &CLoginViewPanel::OnQrRetry},
      {u"QrRetryStatic", GantryEvent::kLinkClick, &CLoginViewPanel::OnQrRetry},
  };
  // An element the layout did not supply is skipped, so the window still works without it.
  // AccountEdit has three rows because each of its events needs a different handler.
  for (const Row& r : rows) {
    if (CComPtr<IGantryElement> e = Element(r.element)) m_router.Listen(e, r.event, r.handler);
  }
  if (m_pwdEdit) {
    CComPtr<IGantryElement> pwd;
    m_pwdEdit->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&pwd));
    if (pwd) {
      m_router.Listen(pwd, GantryEvent::kTextChanged, &CLoginViewPanel::OnPasswordChanged);
      // The secure edit is a window of its own: its Enter comes as the
      // control's key event, not as a key message of the form.
      m_router.Listen(pwd, GantryEvent::kEditKey, &CLoginViewPanel::OnPasswordKey);
    }
  }
  // Enter in the account form.
  CComPtr<IGantryMessageSupporter> frame;
  if (CComPtr<IGantryElement> e = Element(u"AccountLoginFrame"))
    e->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&frame));
  if (frame) frame->AddMessageListener(m_frameListener);
  // Esc anywhere in the window (the focus may be on a control the busy state
  // hid, or on none).
  CComPtr<IGantryMessageSupporter> window;
  m_root->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&window));
  if (window) window->AddMessageListener(m_windowListener);
  // The list can change while the window is open. This handler also holds the bare panel pointer,
  // so Release has to disconnect it.
  if (CDiskLoginMgr* login = CDiskLoginMgr::GetSingletonPtr())
    m_accountListConnection = login->SigAccountListChanged().connect([this] { OnAccountListChanged(); });
}

// Returns 1 once the command has been passed to the window and 0 when there is no window to pass
// it to. Hiding releases nothing: the elements, the loaded page and the listeners stay, and a
// later call can show the same window again.
int CLoginViewPanel::Show(int showCommand) {
  if (!m_root) return 0;
  CComPtr<IGantryWindow> window;
  if (FAILED(m_root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window))) || !window) return 0;
  // Only the normal show prepares the window; SW_SHOW brings it to the front without that step.
  if (showCommand == SW_SHOWNORMAL) window->Prepare();
  if (showCommand == SW_SHOWNORMAL || showCommand == SW_SHOW) {
    window->BringToFront();
    m_qrLogin.RenewUsedCode();
  }
  // Hidden (for a sign-in by password, QR code or account tile, or before a
  // re-show), the window takes its proxy settings with it: left open, they
  // stayed on the screen over nothing, or minimised with the window and
  // counted as shown while nothing of them could be reached.
  if (showCommand == SW_HIDE) CProxySettingView::DismissOpen();
  window->ShowWindow(showCommand, FALSE, nullptr);
  return 1;
}

bool CLoginViewPanel::IsWindowShown() const {
  CComPtr<IGantryWindow> window;
  if (!m_root || FAILED(m_root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window))) || !window)
    return false;
  return window->IsWindowVisible() != FALSE;
}

// Goes to the window directly, not through Show, and so skips the Prepare step. The QR code is
// renewed here as well, since a code already used cannot serve the next sign-in.
void CLoginViewPanel::Activate() {
  if (!m_root) return;
  CComPtr<IGantryWindow> window;
  if (FAILED(m_root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window))) || !window) return;
  window->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  window->BringToFront();
  m_qrLogin.RenewUsedCode();
}

void CLoginViewPanel::SetHidden(LPCWSTR name, BOOL hidden) {
  if (CComPtr<IGantryElement> e = Element(name)) e->SetHidden(hidden);
}

void CLoginViewPanel::SetEnabled(LPCWSTR name, BOOL enabled) {
  if (CComPtr<IGantryElement> e = Element(name)) e->SetEnabled(enabled);
}

void CLoginViewPanel::ApplyState(LPCWSTR name, LPCWSTR state) {
  if (CComPtr<IGantryElement> e = Element(name)) e->ApplyState(state);
}

// --- tabs ---

void CLoginViewPanel::SwitchTab(int tab) {
  // Recorded before the layout work because handlers such as OnProtocolChecked and
  // OnAccountListChanged read it to decide what to update.
  m_currentTab = tab;
  m_keysHeld = false;
  // Besides ignoring unknown tabs, the check keeps the lookup titles[tab] below within its four
  // entries.
  if (tab < kTabAccount || tab > kTabMimoQr) return;
  // A tip of the form that was left is no longer about anything shown.
  CloseInputTip();
  // Done before the frames are switched, so the agreement area already has its place for the new
  // tab when that tab appears. For the account tab this also puts the login button back in place
  // of the cancel and loading buttons.
  LayoutProtocolArea(tab, m_agreementAccepted != 0);
  const bool account = tab == kTabAccount, fast = tab == kTabFastLogin, talko = tab == kTabTalko,
             qr = tab == kTabMimoQr;
  SetHidden(u"AccountLoginFrame", !account);
  SetHidden(u"FastLoginFrame", !fast);
  SetHidden(u"TKCodeLoginFrame", !talko);
  SetHidden(u"MimoCodeLoginFrame", !qr);
  // The ways to the other tabs depend on where the user is. Fast login and the QR code offer one
  // link back to the account form, while the account and chat-app tabs show the pair of tab
  // buttons, the selected one in its own style.
  SetHidden(u"AccountLoginLinkStatic", !(fast || qr));
  SetHidden(u"MimologinBtn", !(account || talko));
  SetHidden(u"TalkologinBtn", !(account || talko));
  if (account || talko) {
    ApplyState(u"MimologinBtn", account ? u"loginTapButtonSelected" : u"loginTapButton");
    ApplyState(u"TalkologinBtn", talko ? u"loginTapButtonSelected" : u"loginTapButton");
  }
  SetHidden(u"QCodeLogin", !account);
  // Only hidden here. On the account tab the link depends on whether there are fast-login
  // accounts, which SetFastLinkRows settles further down.
  if (!account) SetHidden(u"FastLoginStatic", TRUE);
  if (qr) {
    // Clears what an earlier scan left on the page, before the QR login is told that its tab is
    // visible.
    SetHidden(u"IC_SCAN_OK", TRUE);
    if (CComPtr<IGantryElement> text = Element(u"IC_SCAN_TEXT"))
      text->SetText(OVLoadString(u"LoginScanText", u"platform").GetString());
    m_qrLogin.OnTabShown();
  }
  // Indexed by the Tab values, so the order must follow the enum; the account and chat-app tabs
  // have the same title.
  static const LPCWSTR titles[] = {u"loginMimoandTalko", u"fastLoginTitle", u"loginMimoandTalko", u"qcodeLoginTitle"};
  if (CComPtr<IGantryElement> title = Element(u"subTitle"))
    title->SetText(OVLoadString(titles[tab], u"platform").GetString());
  if (account) {
    SetFastLinkRows();
    // The form shown, its account box has the focus (a control of the tab
    // that was left, hidden now, holds it no longer).
    CComPtr<IGantryControl> box;
    if (CComPtr<IGantryElement> e = Element(u"AccountEdit"))
      e->QueryInterface(IID_IGantryControl, reinterpret_cast<void**>(&box));
    if (box) box->SetFocus();
  }
}

void CLoginViewPanel::FocusAccountForm() {
  // The password box when an account is in the box, on a window the user
  // sees (the secure edit's own window takes the keys then); the account
  // box has the focus otherwise.
  COVStringW account = AccountBoxText();
  account.Trim();
  // The text was trimmed first, so a box holding only spaces counts as empty. The agreement is
  // part of the test because the password control is hidden until it is accepted and could not
  // take the keys.
  if (m_currentTab == kTabAccount && m_pwdEdit && m_agreementAccepted && !account.IsEmpty() && IsWindowShown())
    m_pwdEdit->SetFocus();
}

// Shows exactly one of the two button rows, with the fast-login link following the first of them.
// It reads m_fastLoginAccounts as it stands, so the list has to be refreshed before the call.
void CLoginViewPanel::SetFastLinkRows() {
  const BOOL none = m_fastLoginAccounts.empty() ? TRUE : FALSE;
  SetHidden(u"FastLoginStatic", none);
  SetHidden(u"fastButtonFrame", none);
  SetHidden(u"noFastButtonFrame", !none);
}

// Places the agreement area for one tab and shows what a missing consent means there: the account
// form gets a disabled login button, the other tabs a notice. It runs on a tab switch and again
// whenever the box is ticked or unticked.
void CLoginViewPanel::LayoutProtocolArea(int tab, bool accepted) {
  if (tab < kTabAccount || tab > kTabMimoQr) return;
  CComPtr<IGantryElement> notice = Element(u"NoReadProtocolFrame");
  CComPtr<IGantryElement> needRead = Element(u"needReadStatic");
  CComPtr<IGantryElement> protocol = Element(u"ProtocolFrame");
  if (tab == kTabAccount) {
    if (notice) notice->SetHidden(TRUE);
    // The margins are left, top, right, bottom: the area sits at top 241 under the account form
    // and at 285 on the other tabs.
    RECT m{27, 241, 0, 0};
    if (protocol) protocol->SetMargin(&m);
    SetHidden(u"AccountLoginBtn", FALSE);
    SetHidden(u"CancelAccountLoginBtn", TRUE);
    SetHidden(u"LoginLoadingBtn", TRUE);
    // Enabling and appearance are separate settings, so both have to change together; otherwise a
    // disabled button would still look ready to press.
    SetEnabled(u"AccountLoginBtn", accepted ? TRUE : FALSE);
    ApplyState(u"AccountLoginBtn", accepted ? u"BlueButton" : u"DisableBlueButton");
    return;
  }
  if (notice) {
    // The chat-app tab needs other measures than the fast-login and QR tabs. For kTabTalko the
    // notice has a bottom margin of 72 and its text a top margin of 131; for the other two the
    // values are 112 and 80.
    RECT m{25, 5, 25, tab == kTabTalko ? 72 : 112};
    notice->SetMargin(&m);
    notice->SetHidden(accepted ? TRUE : FALSE);
    if (needRead) {
      RECT n{0, tab == kTabTalko ? 131 : 80, 0, 0};
      needRead->SetMargin(&n);
    }
  }
  RECT m{44, 285, 0, 0};
  if (protocol) protocol->SetMargin(&m);
}

void CLoginViewPanel::OnAccountTab(IOVData*) {
  SwitchTab(kTabAccount);
  // The user came to the form (its link or its tab button in this window):
  // the field to type in next takes the keys.
  FocusAccountForm();
}
void CLoginViewPanel::OnTalkoTab(IOVData*) { SwitchTab(kTabTalko); }
void CLoginViewPanel::OnMimoQrTab(IOVData*) { SwitchTab(kTabMimoQr); }

void CLoginViewPanel::OnQrRetry(IOVData*) { m_qrLogin.RetryFetch(); }

void CLoginViewPanel::OnFastLoginLink(IOVData*) {
  // The tiles are rebuilt first, because SwitchTab only shows the frame, and on the account tab a
  // changed list updates the accounts without touching the tiles.
  RefreshFastLoginList();
  SwitchTab(kTabFastLogin);
}

void CLoginViewPanel::OnProtocolChecked(IOVData* data) {
  // Starts at 0 so that an event without data counts as not accepted.
  int checked = 0;
  if (data) data->GetInt("bChecked", &checked);
  m_agreementAccepted = checked ? 1 : 0;
  m_keysHeld = false;
  // The password control is shown and hidden separately because LayoutProtocolArea handles only
  // the login button and the notices.
  if (m_pwdEdit) m_pwdEdit->SetHidden(m_agreementAccepted ? FALSE : TRUE);
  LayoutProtocolArea(m_currentTab, m_agreementAccepted != 0);
}

// --- fast login ---

bool CLoginViewPanel::RefreshFastLoginList() {
  std::vector<SSOAccountItem> accounts;
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->GetQuickLoginAccounts(accounts);
  m_fastLoginAccounts = accounts;
  if (m_fastLoginAccounts.empty()) return false;
  if (m_avatars) {
    // Cut before the old tiles are released, so that they can no longer report a selection to the
    // panel.
    m_avatarConnection.disconnect();
    m_avatars->Release();
    m_avatars.reset();
  }
  m_avatars = std::make_shared<CAvatarLogin>();
  CComPtr<IGantryFrame> stack;
  if (CComPtr<IGantryElement> e = Element(u"FastLoginStackPanel"))
    e->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&stack));
  if (stack) {
    m_avatars->SetContainer(stack);
    m_avatars->SetList(EntriesOf(m_fastLoginAccounts));
    m_avatars->Build();
    m_avatarConnection = m_avatars->SigSelected.connect([this](UINT index) { OnFastLoginSelected(index); });
    // Two tiles fit at a time, so the next button is of use only from three accounts on. A new set
    // starts at its first account, which leaves nothing to go back to.
    SetHidden(u"GetNextUserBtn", m_fastLoginAccounts.size() < 3 ? TRUE : FALSE);
    SetHidden(u"GetFrontUserBtn", TRUE);
  }
  return true;
}

void CLoginViewPanel::OnAccountListChanged() {
  // The list is reloaded here for every tab, since the account tab needs only to know whether it
  // is empty. The other tabs have their tiles rebuilt as well, even when hidden, and an emptied
  // fast-login tab gives way to the account form.
  m_fastLoginAccounts.clear();
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->GetQuickLoginAccounts(m_fastLoginAccounts);
  switch (m_currentTab) {
    case kTabAccount:
      SetFastLinkRows();
      break;
    case kTabFastLogin:
      RefreshFastLoginList();
      if (m_fastLoginAccounts.empty()) SwitchTab(kTabAccount);
      break;
    case kTabTalko:
    case kTabMimoQr:
      RefreshFastLoginList();
      break;
    default:
      break;
  }
}

// Moves the pair of visible tiles back by one account, not by a whole pair. The index is unsigned,
// so the test against 0 must come before the decrement. From index 1 it goes to 0, the front
// button disappears and the next button returns.
void CLoginViewPanel::OnFrontUser(IOVData*) {
  if (!m_avatars) return;
  UINT first = m_avatars->GetFirstVisibleIndex();
  if (first > 0) {
    m_avatars->SetFirstVisibleIndex(--first);
    m_avatars->Refill();
  }
  SetHidden(u"GetFrontUserBtn", first == 0 ? TRUE : FALSE);
  SetHidden(u"GetNextUserBtn", FALSE);
}

void CLoginViewPanel::OnNextUser(IOVData*) {
  if (!m_avatars) return;
  const size_t n = m_fastLoginAccounts.size();
  UINT first = m_avatars->GetFirstVisibleIndex();
  // Moves on only while an account lies beyond the visible pair. With three accounts and first at
  // 0, 0 + 2 is below 3, so first becomes 1; then 1 + 2 reaches 3 and the next button is hidden.
  if (first + 2 < n) {
    m_avatars->SetFirstVisibleIndex(++first);
    m_avatars->Refill();
  }
  SetHidden(u"GetNextUserBtn", first + 2 >= n ? TRUE : FALSE);
  SetHidden(u"GetFrontUserBtn", FALSE);
}

void CLoginViewPanel::OnFastLoginSelected(UINT index) {
  // The list may have been reloaded since the tiles were built, so an index from an older, longer
  // list has to be turned away.
  if (index >= m_fastLoginAccounts.size()) return;
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->LoginAccount(m_fastLoginAccounts[index].strAccount);
  Show(SW_HIDE);
}

// --- chat-app ---

void CLoginViewPanel::OnTkLoginCode(const std::string& code) {
  // Hidden before the code is passed on, so the receivers of the signal run with the login window
  // already off the screen.
  Show(SW_HIDE);
  m_sigTkCode(code);
}

// --- links ---

void CLoginViewPanel::OpenServicePage(DWORD where) {
  CFmtString fmt;
  Url::AddLoginParams(&fmt);
  fmt.PropertyDWord(u"LANG", OVI18N::GetLCID(), u"%lu");
  fmt.PropertyDWord(u"WHERE", where, u"%lu");
  const COVStringW templ = fmt.DoFormat(OVLoadString(u"CIRROLA_URL", u"platform").GetString());
  Url::OpenUrlWithDefBrowser(Url::BuildUrl(templ, Url::URL_PARAM_ALL));
}

void CLoginViewPanel::OpenWebPage(const char* path) {
  // Unlike the service pages, these are fixed documents and get no login parameters. The path
  // starts with a slash, as it does for the page loaded in Create.
  Url::OpenUrlWithDefBrowser(Url::BuildUrl(webbridge::ProductWebPage(path), Url::URL_PARAM_NONE));
}

void CLoginViewPanel::OnForgetPassword(IOVData*) { OpenServicePage(kWhereForgetPassword); }
void CLoginViewPanel::OnRegister(IOVData*) { OpenServicePage(kWhereRegister); }
void CLoginViewPanel::OnServiceAgreement(IOVData*) { OpenWebPage("/xy.html"); }
void CLoginViewPanel::OnPrivacyPolicy(IOVData*) { OpenWebPage("/xy-privacy.html"); }

void CLoginViewPanel::OnProxySetting(IOVData*) {
  // A click that arrives after a sign-in hid the window opens nothing.
  if (!IsWindowShown()) return;
  if (Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr())
    views->ShowView(kProxyViewName, SW_SHOWNORMAL, this, nullptr);
}

// --- closing ---

void CLoginViewPanel::Release() {
  // Closed, the window ends its proxy settings as its hide does.
  CProxySettingView::DismissOpen();
  // From here on every step must bear being repeated, since OnCloseRequest releases the panel and
  // the destructor does so again. Pointers are nulled and flags cleared for that reason.
  m_qrLogin.Uninit();
  // The listeners go before the elements they listen to, so that the teardown further down raises
  // no events into a half-released panel.
  m_router.StopAll();
  m_frameListener->DeleteHandlers();
  m_windowListener->DeleteHandlers();
  CloseInputTip();
  if (m_busy) {
    // The timer holds a pointer to m_busyTimer, a member of the panel, and must not fire once that
    // is gone.
    OVTimer::EraseTimerCallback(&m_busyTimer, m_busyTimerId);
    m_busy = false;
  }
  m_tkCodeConnection.disconnect();
  m_avatarConnection.disconnect();
  if (m_avatars) {
    m_avatars->Release();
    m_avatars.reset();
  }
  if (m_pwdEdit) {
    // The control is destroyed while the window that contains it still exists, and only then is
    // the panel's reference dropped.
    m_pwdEdit->Destroy();
    m_pwdEdit->Release();
    m_pwdEdit = nullptr;
  }
  m_elements.clear();
  if (m_root) {
    CComPtr<IGantryElement> root;
    // m_root is emptied before the unload starts, so a call that comes back into the panel
    // meanwhile finds no window. The local pointer takes over the reference without adding one and
    // releases it at the end of the block.
    root.Attach(m_root.Detach());
    root->Unload();
  }
  m_accountListConnection.disconnect();
}

void CLoginViewPanel::OnCloseRequest(IOVData* data) {
  // Release takes the window down (its teardown closes it); Close then finds
  // nothing left to release and raises the view's close notification.
  Release();
  // Without event data the window is released, but neither the client is told nor the program
  // ended.
  if (!data) return;
  data->SetInt("bCancelClose", 1);
  Close();
  // The account value kept by the sign-on manager is emptied, so it does not outlast the window
  // the user closed.
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->m_strAccountValue.Empty();
  auto* channel = DerAdud::CirrolaIPC::CIpcClientProxy::GetSingletonPtr();
  if (!channel) {
    // Nobody to tell: the program ends now.
    PostQuit();
    return;
  }
  // The client's answer ends the program; when it does not come, the
  // fallback does a few seconds later (whichever is first ends the loop).
  OVTimer::SetTimeout(kClientCloseWaitMs, &g_closeFallback, kCloseFallbackTimerId);
  // Runs on the channel's thread once the client has answered, whatever it
  // says; posting to the UI loop is safe from there.
  if (channel->NotifyClientClosed([](std::shared_ptr<DerAdud::CirrolaIPC::IPCRspInterface>) { PostQuit(); }) != 0) {
    // The channel is closed: no answer can come.
    OVTimer::EraseTimerCallback(&g_closeFallback, kCloseFallbackTimerId);
    // The fallback has just been cancelled, so this is the only quit posted when the notice could
    // not be sent.
    PostQuit();
  }
}
