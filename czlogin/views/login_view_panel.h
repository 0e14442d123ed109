// CLoginViewPanel: the login window, the view "LoginView@LoginViewPanel",
// built from "platformxtml:LoginWnd.xml|Cirrola_login".
//
// Four tabs in one window:
//   0 account     the account form (account box with the saved accounts,
//                 the secure password control, automatic login, the busy
//                 state of a running login; login_account_form.cc)
//   1 fast login  the accounts signed in elsewhere on this computer as tiles
//                 with their head images (czlogin/headimg), two at a time
//   2 chat-app    the product's page "/pc-login-new.html" in the web control
//                 with its script bridge (czlogin/webbridge)
//   3 QR code     the messenger QR login (qrc_login.h)
// around them the agreement area (its check box must be ticked for the
// account login), the links to the service's pages and the proxy settings.
//
// The panel only starts logins, shows their progress and closes; results
// travel through the sign-on manager and the login manager.
//
// Closing: the user's close request releases the view, closes it, tells the
// desktop client (NotifyClientClosed) and ends the UI loop once the client
// has answered, or kClientCloseWaitMs later when it never does.
//
// Thread: the UI thread.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>
#include <vector>

#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_view.h"
#include "czlogin/login/sso_account_item.h"
#include "czlogin/views/qrc_login.h"
#include "czlogin/views/view_elements.h"
#include "czlogin/webbridge/js_handler.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVTimer.h"

class CAvatarLogin;
struct IAFPwdSafeEdit;

class CLoginViewPanel : public Cirrola::CGantryView {
 public:
  // The chat-app code notification: one UTF-8 code.
  typedef boost::signals2::signal<void(const std::string&)> TkCodeSignal;

  static constexpr LPCWSTR kViewName = u"LoginView@LoginViewPanel";
  // The busy timer of a running account login.
  static constexpr UINT kBusyTimerId = 1002;
  static constexpr UINT kBusyTimerMs = 200;
  // How long the program waits for the client's answer to NotifyClientClosed
  // before it ends anyway.
  static constexpr int kClientCloseWaitMs = 3000;

  // Tabs.
  enum Tab { kTabAccount = 0, kTabFastLogin = 1, kTabTalko = 2, kTabMimoQr = 3 };

  // The window and every element the panel works with, in declaration
  // order (the password control is made inside "PasswordEdit", not looked
  // up; the tip is made on demand).
  static const Cirrola::ViewLayout& Layout();
  // The fast-login tile, "platformxtml:LoginWnd.xml|FastLoginFrame<n>".
  static const Cirrola::ViewLayout& FastLoginFrameLayout(int index);

  explicit CLoginViewPanel(const COVStringW& viewName);
  ~CLoginViewPanel() override;

  int Show(int showCommand) override;
  HRESULT GetRootElement(IGantryElement** root) override;
  HRESULT Create(IOVData* data) override;
  void Release() override;

  // Shows the root window with command 1 and brings it to the front.
  void Activate();
  // Ends the busy state of an account login: the password control emptied,
  // the busy timer stopped, the login button back, the inputs enabled.
  void ResetLoginState();
  // The password box takes the focus when a login button holds it.
  void FocusPasswordAfterLogin();
  // Enables (1) or disables (0) the window's inputs.
  void EnableInputs(int enable);
  // Stops the busy timer of a running account login (the login manager
  // does so before it hides the window on success).
  void StopBusyTimer();
  // The service refused the remembered password of a saved account, which
  // is forgotten: the account no longer offers it, and when it is the one
  // in the account box, automatic login is unticked and the password
  // control emptied.
  void ForgetRememberedPassword(ULONGLONG uin);
  // Whether the window is on the screen.
  bool IsWindowShown() const;

  TkCodeSignal& SigTkCode() { return m_sigTkCode; }

  // An element of the window by name (null when the layout lacks it or the
  // window is not built).
  CComPtr<IGantryElement> Element(LPCWSTR name) const;

  // State, for the program's tests and its test hook.
  int CurrentTab() const { return m_currentTab; }
  int AgreementAccepted() const { return m_agreementAccepted; }
  bool IsBusy() const { return m_busy; }
  const std::vector<SSOAccountItem>& SavedAccounts() const { return m_savedAccounts; }
  const std::vector<SSOAccountItem>& FastLoginAccounts() const { return m_fastLoginAccounts; }
  IAFPwdSafeEdit* PasswordControl() const { return m_pwdEdit; }
  CAvatarLogin* HeadImages() const { return m_avatars.get(); }
  QRCLogin& QrLogin() { return m_qrLogin; }
  JSHandler& WebBridge() { return m_jsHandler; }
  // The text of the input tip shown, "" when none; the tip itself.
  COVStringW InputTipText() const;
  IGantryElement* InputTip() const { return m_inputTip; }

  // The tab switch and the handlers the events reach (public for the view
  // tests, which drive them on the element model).
  void SwitchTab(int tab);
  bool RefreshFastLoginList();
  void OnAccountListChanged();
  void OnFastLoginSelected(UINT index);
  void OnTkLoginCode(const std::string& code);
  void OnAsyncCallback(UINT timerId);

  // The first-fill flag of the process (the account form's).
  static void ResetFirstFillForTests();

 private:
  void LookUpElements();
  void ListenEvents();
  void SetHidden(LPCWSTR name, BOOL hidden);
  void SetEnabled(LPCWSTR name, BOOL enabled);
  void ApplyState(LPCWSTR name, LPCWSTR state);
  void SetFastLinkRows();
  // The password box takes the keyboard focus when the account box holds
  // an account (the user came to the account form).
  void FocusAccountForm();
  void LayoutProtocolArea(int tab, bool accepted);
  void OpenServicePage(DWORD where);
  void OpenWebPage(const char* path);

  // Account form (login_account_form.cc).
  void SetUpPasswordControl();
  void FillAccountBox();
  void AddAccountItem(const COVStringW& account, const COVStringW& nickName);
  int FindSavedAccount(const COVStringW& text) const;
  bool ApplySavedAccount();
  COVStringW AccountBoxText() const;
  void SetAccountDropDown(LONG on);
  void ShowInputTip(IGantryElement* target, const COVStringW& message, int kind);
  void CloseInputTip();
  void BeginBusy();
  // The keys leave the password box for the login button (a login begins).
  void TakeKeysToLoginButton();
  void ShowBusyButtons(bool cancelShown);
  void EndBusyLook();
  BOOL AutoLoginChecked() const;
  void SetAutoLoginChecked(BOOL checked);
  void FillRememberedPassword();
  void ClearPassword();

  // Handlers (event table).
  void OnCloseRequest(IOVData* data);
  void OnAccountTab(IOVData* data);
  void OnTalkoTab(IOVData* data);
  void OnMimoQrTab(IOVData* data);
  void OnFastLoginLink(IOVData* data);
  void OnQrRetry(IOVData* data);
  void OnForgetPassword(IOVData* data);
  void OnRegister(IOVData* data);
  void OnLogin(IOVData* data);
  void OnCancelLogin(IOVData* data);
  void OnFrontUser(IOVData* data);
  void OnNextUser(IOVData* data);
  void OnProxySetting(IOVData* data);
  void OnAccountSelected(IOVData* data);
  void OnAccountTextChanged(IOVData* data);
  void OnAccountItemDeleted(IOVData* data);
  void OnPasswordChanged(IOVData* data);
  void OnPasswordKey(IOVData* data);
  void OnServiceAgreement(IOVData* data);
  void OnPrivacyPolicy(IOVData* data);
  void OnProtocolChecked(IOVData* data);
  HRESULT OnFramePreMessage(IGantryElement* element, GantryMessage* message, BOOL* handled);
  // Every key of the window, before the focused element's own handling.
  HRESULT OnWindowPreMessage(IGantryElement* element, GantryMessage* message, BOOL* handled);

  TkCodeSignal m_sigTkCode;
  CComPtr<IGantryElement> m_root;
  // The rows of Layout().elements, in the same order; null when missing.
  std::vector<CComPtr<IGantryElement>> m_elements;
  IAFPwdSafeEdit* m_pwdEdit = nullptr;  // one reference
  CComPtr<IGantryElement> m_inputTip;
  Cirrola::CGantryEventListenerHelper<CLoginViewPanel> m_router;
  Cirrola::CGantryMessageListener<CLoginViewPanel>* m_frameListener;  // one reference
  Cirrola::CGantryMessageListener<CLoginViewPanel>* m_windowListener;  // one reference
  std::shared_ptr<CAvatarLogin> m_avatars;
  int m_currentTab = kTabAccount;
  int m_pwdFillGuard = 0;
  int m_agreementAccepted = 1;
  JSHandler m_jsHandler;
  QRCLogin m_qrLogin;
  COVTimerCallback<CLoginViewPanel> m_busyTimer;
  UINT m_busyTimerId = kBusyTimerId;
  std::vector<SSOAccountItem> m_fastLoginAccounts;
  std::vector<SSOAccountItem> m_savedAccounts;
  int m_hoverFlag = 0;
  bool m_busy = false;
  // A press landed where the hidden password control stands (the agreement
  // not accepted): keys reach no field of the form until the next press.
  bool m_keysHeld = false;
  boost::signals2::connection m_accountListConnection;
  boost::signals2::connection m_tkCodeConnection;
  boost::signals2::connection m_avatarConnection;
};
