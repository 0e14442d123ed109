// The account form of the login panel (tab 0): the password control's
// set-up, the account box with the saved accounts, the checks before a
// login with their tips, the start of the login at the sign-on manager and
// the busy state of a running login.
#include <cstring>

#include "czlogin/app/login_log.h"
#include "czlogin/base/gantry_utils.h"
#include "czlogin/login/sso_login_mgr.h"
#include "czlogin/pwdedit/af_pwd_safe_edit.h"
#include "czlogin/views/login_view_panel.h"
#include "gantry/gantry_dpi.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVLog.h"

namespace {

// The elements whose enabled flag follows EnableInputs.
constexpr LPCWSTR kInputs[] = {
    u"AccountLoginLinkStatic", u"FastLoginStatic",      u"TalkologinBtn",          u"MimologinBtn",
    u"QCodeLogin",             u"AutoLoginCbx",         u"ForgetPwdStatic",        u"ForgetPwdNoFastStatic",
    u"AcountRegisterStatic",   u"AcountRegisterNoFastStatic", u"GetFrontUserBtn",  u"GetNextUserBtn",
    u"ProxySettingBtn",        u"czProtocolStatic",     u"yinsiStatic",            u"ProcotolCbx",
};

// 1 until the first fill that does not take the sign-on manager's account
// text.
int g_firstFill = 1;

// Input tip kinds.
constexpr int kTipAccount = 0;
constexpr int kTipPassword = 1;

// The number of placeholder characters of a remembered password.
constexpr LONG kRememberedChars = 10;

COVStringW TextOf(IGantryElement* e) {
  COVBSTR text;
  if (e) e->GetText(&text);
  return COVStringW(text);
}

}  // namespace

void CLoginViewPanel::ResetFirstFillForTests() { g_firstFill = 1; }

// --- the password control ---

void CLoginViewPanel::SetUpPasswordControl() {
  CComPtr<IGantryFrame> frame;
  if (CComPtr<IGantryElement> e = Element(u"PasswordEdit"))
    e->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&frame));
  if (!frame || m_pwdEdit) return;
  if (FAILED(CAFPwdSafeEdit::CreateInstance(IID_IAFPwdSafeEdit, reinterpret_cast<void**>(&m_pwdEdit))) ||
      !m_pwdEdit) {
    m_pwdEdit = nullptr;
    return;
  }
  m_pwdEdit->Create(frame, nullptr);
  // Inside the frame's insets (the layout gives the frame room for it).
  m_pwdEdit->SetSize(200, 20);
  m_pwdEdit->SetCapsTipElement(Element(u"CapsStatic"));
  if (Util::Gantry::DPI::GetDPIX() == 96) m_pwdEdit->SetCueText(u"密码");
  m_pwdEdit->SetCapsTipEnable(TRUE);
  m_pwdEdit->SetHidden(FALSE);
}

void CLoginViewPanel::ClearPassword() {
  if (!m_pwdEdit) return;
  m_pwdFillGuard = 1;
  m_pwdEdit->Clear();
  m_pwdFillGuard = 0;
}

void CLoginViewPanel::FillRememberedPassword() {
  if (!m_pwdEdit) return;
  m_pwdFillGuard = 1;
  m_pwdEdit->SetRememberPwdChar(kRememberedChars);
  m_pwdFillGuard = 0;
}

// --- the account box ---

COVStringW CLoginViewPanel::AccountBoxText() const { return TextOf(Element(u"AccountEdit")); }

BOOL CLoginViewPanel::AutoLoginChecked() const {
  CComPtr<IGantryCheckBox> box;
  if (CComPtr<IGantryElement> e = Element(u"AutoLoginCbx"))
    e->QueryInterface(IID_IGantryCheckBox, reinterpret_cast<void**>(&box));
  return box && box->GetCheck() ? TRUE : FALSE;
}

void CLoginViewPanel::SetAutoLoginChecked(BOOL checked) {
  CComPtr<IGantryCheckBox> box;
  if (CComPtr<IGantryElement> e = Element(u"AutoLoginCbx"))
    e->QueryInterface(IID_IGantryCheckBox, reinterpret_cast<void**>(&box));
  if (box) box->SetCheck(checked);
}

void CLoginViewPanel::SetAccountDropDown(LONG on) {
  CComPtr<IGantryComboBox> box;
  if (CComPtr<IGantryElement> e = Element(u"AccountEdit"))
    e->QueryInterface(IID_IGantryComboBox, reinterpret_cast<void**>(&box));
  if (!box) return;
  for (UINT option = 0; option < 3; ++option) box->SetDropDownOption(option, on);
}

void CLoginViewPanel::FillAccountBox() {
  CComPtr<IGantryComboBox> box;
  if (CComPtr<IGantryElement> e = Element(u"AccountEdit"))
    e->QueryInterface(IID_IGantryComboBox, reinterpret_cast<void**>(&box));
  if (!box || !m_pwdEdit) return;
  m_savedAccounts.clear();
  CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
  if (sso) sso->GetSavedAccounts(m_savedAccounts);
  // No drop-down list without saved accounts; with them the arrow, the list
  // and the delete marks.
  SetAccountDropDown(m_savedAccounts.empty() ? 0 : 1);
  for (const SSOAccountItem& item : m_savedAccounts) AddAccountItem(item.strAccount, item.strNickName);
  if (sso && !sso->m_strAccountValue.IsEmpty() && g_firstFill == 0) {
    box->SetText(sso->m_strAccountValue.GetString());
    CComPtr<IGantryWindow> window;
    if (m_root) m_root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
    if (window) window->BringToFront();
    m_pwdEdit->SetFocus();
    return;
  }
  g_firstFill = 0;
  if (m_savedAccounts.empty()) return;
  box->SetCurSel(0);
  const BOOL automatic = m_savedAccounts.front().bAutoLogin ? TRUE : FALSE;
  SetAutoLoginChecked(automatic);
  if (automatic) FillRememberedPassword();
}

void CLoginViewPanel::AddAccountItem(const COVStringW& account, const COVStringW& nickName) {
  CComPtr<IGantryComboBox> box;
  if (CComPtr<IGantryElement> e = Element(u"AccountEdit"))
    e->QueryInterface(IID_IGantryComboBox, reinterpret_cast<void**>(&box));
  if (!box) return;
  CComPtr<IGantryListItem> item;
  if (!Cirrola::GantryCreateObject(IID_IGantryListItem, IID_IGantryListItem, reinterpret_cast<void**>(&item)) ||
      !item)
    return;
  item->Create(nullptr, nullptr);
  item->SetText(account.GetString());
  item->SetSubText(nickName.GetString());
  box->AddItem(item);
}

int CLoginViewPanel::FindSavedAccount(const COVStringW& text) const {
  for (size_t i = 0; i < m_savedAccounts.size(); ++i) {
    if (m_savedAccounts[i].strAccount == text) return static_cast<int>(i);
  }
  return -1;
}

bool CLoginViewPanel::ApplySavedAccount() {
  const int index = FindSavedAccount(AccountBoxText());
  if (index < 0) return false;
  SSOAccountItem& item = m_savedAccounts[index];
  m_pwdFillGuard = 1;
  item.bPwdEdited = 0;
  SetAutoLoginChecked(item.bAutoLogin ? TRUE : FALSE);
  if (m_pwdEdit) {
    if (item.bAutoLogin) m_pwdEdit->SetRememberPwdChar(kRememberedChars);
    else m_pwdEdit->Clear();
  }
  m_pwdFillGuard = 0;
  return true;
}

void CLoginViewPanel::ForgetRememberedPassword(ULONGLONG uin) {
  for (SSOAccountItem& item : m_savedAccounts) {
    if (item.dwUin != uin) continue;
    item.bSavedPwd = 0;
    item.bAutoLogin = 0;
    item.bPwdEdited = 0;
    COVStringW shown = AccountBoxText();
    shown.TrimLeft(u' ').TrimRight(u' ');
    if (shown == item.strAccount) {
      SetAutoLoginChecked(FALSE);
      ClearPassword();
    }
  }
}

void CLoginViewPanel::OnAccountSelected(IOVData*) {
  if (Element(u"AccountEdit") && Element(u"AutoLoginCbx")) ApplySavedAccount();
}

void CLoginViewPanel::OnAccountTextChanged(IOVData*) {
  CloseInputTip();
  if (Element(u"AccountEdit") && m_pwdEdit && Element(u"AutoLoginCbx") && !ApplySavedAccount()) ClearPassword();
}

void CLoginViewPanel::OnPasswordChanged(IOVData*) {
  CloseInputTip();
  if (!Element(u"AccountEdit") || !Element(u"AutoLoginCbx") || m_pwdFillGuard != 0) return;
  const int index = FindSavedAccount(AccountBoxText());
  if (index >= 0) m_savedAccounts[index].bPwdEdited = 1;
}

void CLoginViewPanel::OnAccountItemDeleted(IOVData* data) {
  if (!data) return;
  CComPtr<IUnknown> object;
  CComPtr<IGantryElement> item;
  if (FAILED(data->GetOther("pItem", &object)) || !object ||
      FAILED(object->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&item))) || !item)
    return;
  const int index = FindSavedAccount(TextOf(item));
  if (index < 0) return;
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->DeleteAccount(m_savedAccounts[index].dwUin);
  m_savedAccounts.erase(m_savedAccounts.begin() + index);
  // The box's items follow the saved-account list.
  CComPtr<IGantryComboBox> box;
  if (CComPtr<IGantryElement> e = Element(u"AccountEdit"))
    e->QueryInterface(IID_IGantryComboBox, reinterpret_cast<void**>(&box));
  if (box) box->RemoveItem(item);
  if (m_savedAccounts.empty()) {
    if (box) box->ShowDropDown(FALSE);
    SetAccountDropDown(0);
  }
}

// --- the login ---

void CLoginViewPanel::OnLogin(IOVData*) {
  CComPtr<IGantryElement> accountBox = Element(u"AccountEdit");
  CComPtr<IGantryElement> pwdFrame = Element(u"PasswordEdit");
  if (!accountBox || !pwdFrame || !Element(u"AutoLoginCbx")) return;
  // A login is running already (Enter in the form while busy).
  if (m_busy) return;
  CloseInputTip();
  const COVStringW account = AccountBoxText();
  COVStringW trimmed = account;
  trimmed.TrimLeft(u' ').TrimRight(u' ');
  if (trimmed.IsEmpty()) {
    ShowInputTip(accountBox, u"帐号输入为空", kTipAccount);
    return;
  }
  const int index = FindSavedAccount(trimmed);
  CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
  const int automatic = AutoLoginChecked() ? 1 : 0;
  if (sso) {
    sso->m_bSavePassword = automatic;
    sso->m_bAutoLogin = automatic;
  }
  if (index >= 0 && m_savedAccounts[index].bPwdEdited == 0 && m_savedAccounts[index].bSavedPwd != 0 && sso &&
      sso->LoginByRememberPwd(m_savedAccounts[index].dwUin, 0) == 1)
    return;  // a remembered login shows no busy state
  CComPtr<IOVBuffer> digest;
  if (m_pwdEdit) m_pwdEdit->GetPwdDigest(&digest);
  if (!digest || digest->GetSize() < 16) {
    CComPtr<IGantryElement> target;
    if (m_pwdEdit) m_pwdEdit->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&target));
    ShowInputTip(target ? target : pwdFrame, u"密码为空", kTipPassword);
    return;
  }
  // With the digest made, the typed password is of no further use: the
  // edit is emptied, which wipes its text from memory (a failed or
  // cancelled login asks for the password again). While the login runs the
  // box shows as many placeholder dots as were typed, as it did before: an
  // empty edit would show its prompt in their place.
  LONG typed = 0;
  if (m_pwdEdit) m_pwdEdit->GetPwdLen(&typed);
  ClearPassword();
  if (m_pwdEdit && typed > 0) {
    m_pwdFillGuard = 1;
    m_pwdEdit->SetRememberPwdChar(typed);
    m_pwdFillGuard = 0;
  }
  TakeKeysToLoginButton();
  ShowBusyButtons(false);
  BeginBusy();
  const int sent = sso ? sso->LoginByPassword(account, digest->GetData()) : -4;
  // The digest is wiped before it goes.
  if (const BYTE* bytes = digest->GetData()) explicit_bzero(const_cast<BYTE*>(bytes), digest->GetSize());
  digest.Release();
  if (sent != 0) {
    // Nothing went out: the form comes back with a tip instead of staying
    // busy until the user cancels.
    CZ_LOG(1, u"LoginViewPanel", u"CLoginViewPanel::OnLogin", u"the login was not sent (%d)", sent);
    ResetLoginState();
    ShowInputTip(accountBox, OVLoadString(u"LoginNotSentText", u"platform"), kTipAccount);
  }
}

void CLoginViewPanel::TakeKeysToLoginButton() {
  // Begun by Enter in the password box, the login leaves the keys in the
  // secure edit's own window, which takes none while the login runs (Esc
  // among them). They come back to the window, and the login button holds
  // the focus as after a click on it (the password box takes it again when
  // the login ends without a sign-in).
  if (!m_pwdEdit || !m_pwdEdit->HasFocus()) return;
  CComPtr<IGantryElement> from;
  m_pwdEdit->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&from));
  if (from) Util::Gantry::MoveFocus(from, TRUE);
  CComPtr<IGantryControl> button;
  if (CComPtr<IGantryElement> e = Element(u"AccountLoginBtn"))
    e->QueryInterface(IID_IGantryControl, reinterpret_cast<void**>(&button));
  if (button) button->SetFocus();
}

void CLoginViewPanel::OnPasswordKey(IOVData* data) {
  int key = 0;
  if (data && SUCCEEDED(data->GetInt("key", &key)) && key == 13) OnLogin(nullptr);
}

namespace {

// Whether a focused element clicks on Enter itself: a button, a check box or
// a link.
bool ActsOnEnter(IGantryElement* element) {
  if (!element) return false;
  for (const IID* iid : {&IID_IGantryButton, &IID_IGantryCheckBox, &IID_IGantryText}) {
    CComPtr<IUnknown> face;
    if (SUCCEEDED(element->QueryInterface(*iid, reinterpret_cast<void**>(&face))) && face) return true;
  }
  return false;
}

}  // namespace

HRESULT CLoginViewPanel::OnFramePreMessage(IGantryElement*, GantryMessage* message, BOOL* handled) {
  if (!message) return S_OK;
  if (message->message == GantryMsg::kLButtonDown) {
    // While the agreement is not accepted the password control is hidden,
    // and a press where it stands would leave the focus in the account box: a
    // password typed then would land there in clear text. The form itself
    // takes the focus, so that no text field has it (typed text reaches a
    // text field through the input method, not as key messages), and its key
    // messages go nowhere until the next press.
    CComPtr<IUnknown> pressed, place;
    if (message->element) message->element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pressed));
    if (CComPtr<IGantryElement> e = Element(u"PasswordEdit"))
      e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&place));
    m_keysHeld = !m_agreementAccepted && pressed && pressed == place;
    if (m_keysHeld) {
      CComPtr<IGantryControl> form;
      if (CComPtr<IGantryElement> e = Element(u"AccountLoginFrame"))
        e->QueryInterface(IID_IGantryControl, reinterpret_cast<void**>(&form));
      if (form) form->SetFocus();
    }
    return S_OK;
  }
  const UINT m = message->message;
  // Tab moves the focus on to a control that shows it: the keys go there.
  if (m == GantryMsg::kKeyDown && message->keyCode == 9) m_keysHeld = false;
  if (m_keysHeld && (m == GantryMsg::kKeyDown || m == GantryMsg::kChar || m == GantryMsg::kKeyUp)) {
    if (handled) *handled = TRUE;
    return S_OK;
  }
  // Enter logs in, unless the focused control acts on it itself (Tab took
  // the focus to a button, a check box or a link): that one clicks.
  if (m == GantryMsg::kKeyDown && message->keyCode == 13 && !ActsOnEnter(message->element)) OnLogin(nullptr);
  return S_OK;
}

HRESULT CLoginViewPanel::OnWindowPreMessage(IGantryElement*, GantryMessage* message, BOOL* handled) {
  // Esc ends a running login as its cancel button does (the button shows
  // only under the pointer).
  if (!message || message->message != GantryMsg::kKeyDown || message->keyCode != 27 || !m_busy) return S_OK;
  if (handled) *handled = TRUE;
  OnCancelLogin(nullptr);
  return S_OK;
}

// --- the busy state ---

void CLoginViewPanel::ShowBusyButtons(bool cancelShown) {
  SetHidden(u"AccountLoginBtn", TRUE);
  SetHidden(u"CancelAccountLoginBtn", cancelShown ? FALSE : TRUE);
  SetHidden(u"LoginLoadingBtn", cancelShown ? TRUE : FALSE);
}

void CLoginViewPanel::EndBusyLook() {
  SetHidden(u"AccountLoginBtn", FALSE);
  SetHidden(u"CancelAccountLoginBtn", TRUE);
  SetHidden(u"LoginLoadingBtn", TRUE);
}

void CLoginViewPanel::BeginBusy() {
  m_hoverFlag = 0;
  m_busy = true;
  OVTimer::SetInterval(kBusyTimerMs, &m_busyTimer, m_busyTimerId);
  EnableInputs(0);
}

void CLoginViewPanel::StopBusyTimer() {
  OVTimer::EraseTimerCallback(&m_busyTimer, m_busyTimerId);
  m_busy = false;
}

void CLoginViewPanel::OnAsyncCallback(UINT timerId) {
  if (timerId != m_busyTimerId) return;
  if (!Element(u"AccountLoginBtn")) return;
  // The login button's area on the screen: while it is hidden the loading or
  // the cancel button in its place is laid out there.
  RECT area{0, 0, 0, 0};
  for (LPCWSTR name : {u"AccountLoginBtn", u"LoginLoadingBtn", u"CancelAccountLoginBtn"}) {
    CComPtr<IGantryElement> e = Element(name);
    RECT r{0, 0, 0, 0};
    if (e && SUCCEEDED(e->GetScreenRect(&r)) && r.right > r.left && r.bottom > r.top) {
      area = r;
      if (!e->GetHidden()) break;
    }
  }
  POINT pointer{0, 0};
  const bool inside = SUCCEEDED(Util::Gantry::GetCursorPos(&pointer)) && PtInRect(&area, pointer);
  if (!inside) {
    m_hoverFlag = 1;
    ShowBusyButtons(false);
  } else if (m_hoverFlag) {
    ShowBusyButtons(true);
  }
}

void CLoginViewPanel::OnCancelLogin(IOVData*) {
  // The busy state's placeholder dots go: the password is typed again.
  ClearPassword();
  StopBusyTimer();
  EnableInputs(1);
  EndBusyLook();
  FocusPasswordAfterLogin();
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->CancelLogin();
}

void CLoginViewPanel::ResetLoginState() {
  ClearPassword();
  StopBusyTimer();
  EnableInputs(1);
  EndBusyLook();
  FocusPasswordAfterLogin();
}

void CLoginViewPanel::FocusPasswordAfterLogin() {
  // The click that began (or cancelled) the login gave its button the focus,
  // as a click gives it to any button; the password is cleared and typed
  // again, so the caret goes back to the password box. A focus the user put
  // elsewhere stays.
  if (!m_pwdEdit) return;
  for (LPCWSTR name : {u"AccountLoginBtn", u"LoginLoadingBtn", u"CancelAccountLoginBtn"}) {
    CComPtr<IGantryControl> button;
    if (CComPtr<IGantryElement> e = Element(name))
      e->QueryInterface(IID_IGantryControl, reinterpret_cast<void**>(&button));
    if (button && button->HasFocus()) {
      m_pwdEdit->SetFocus();
      return;
    }
  }
}

void CLoginViewPanel::EnableInputs(int enable) {
  const BOOL on = enable ? TRUE : FALSE;
  for (LPCWSTR name : kInputs) SetEnabled(name, on);
  // The account box takes no input while the inputs are disabled.
  SetEnabled(u"AccountEdit", on);
  if (m_pwdEdit) m_pwdEdit->EnableEdit(on);
}

// --- the input tip ---

void CLoginViewPanel::ShowInputTip(IGantryElement* target, const COVStringW& message, int kind) {
  if (!target) return;
  CloseInputTip();
  CComPtr<IGantryElement> tip;
  if (!Cirrola::GantryCreateObject(CLSID_GantryTip, IID_IGantryElement, reinterpret_cast<void**>(&tip)) || !tip)
    return;
  if (FAILED(tip->Create(target, nullptr))) return;
  CComPtr<IGantryTip> place;
  tip->QueryInterface(IID_IGantryTip, reinterpret_cast<void**>(&place));
  if (place) place->SetAnchor(u"TOPLEFT");
  tip->SetText(message.GetString());
  RECT r{0, 0, 0, 0};
  target->GetRect(&r);
  if (place) {
    if (kind == kTipAccount) place->SetPosition(r.left + 36, r.bottom - 12);
    else place->SetPosition(r.left + 28, r.bottom - 2);
  }
  CComPtr<IGantryWindow> window;
  tip->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
  if (window) window->ShowWindow(SW_SHOW, FALSE, nullptr);
  m_inputTip = tip;
}

void CLoginViewPanel::CloseInputTip() {
  if (!m_inputTip) return;
  CComPtr<IGantryElement> tip;
  tip.Attach(m_inputTip.Detach());
  CComPtr<IGantryWindow> window;
  tip->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
  if (window) window->CloseWindow(0, nullptr);
  tip->Destroy();
}

COVStringW CLoginViewPanel::InputTipText() const { return m_inputTip ? TextOf(m_inputTip) : COVStringW(); }
