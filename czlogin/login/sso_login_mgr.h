// CSSOLoginMgr: the login program's single-sign-on manager, one per process
// (Kore::Singleton), created by CDiskLoginMgr's constructor.
//
// It hosts the sign-on control (platform/passgate, ProgID
// "PassgateUI.PGUICtrl", loaded at run time), initialises it, sends it every
// kind of login (password digest, remembered credential, ticket request for
// an account signed in here, QR ticket), receives its events, keeps the
// saved accounts (account store list kind 3 of the service id) and the
// remembered account number (registry store, domain "platform", key
// "rememberUin"), and turns a successful login into the login result for the
// desktop client. Every other outcome leaves as one of the signals below,
// which CDiskLoginMgr connects.
//
// Account numbers are 64-bit everywhere (the control hands them out as
// 64-bit values; the saved records keep them whole).
//
// Secrets: the password digest is copied only into the control's byte
// buffer and wiped; tickets and keys go only into the login result; no log
// line carries a ticket, key, password, digest or credential.
//
// Thread: the UI thread. The control runs its requests on a thread of its
// own and hands its events to the UI loop through the poster set here.
#pragma once

#include <boost/signals2/signal.hpp>
#include <string>
#include <vector>

#include "corekit/thread/singleton.h"
#include "czlogin/login/sso_account_item.h"
#include "mainstay/OVString.h"
#include "czlogin/login/passgate_module.h"
#include "passgate/pg_ui_ctrl.h"

class CDiskLoginMgr;

class CSSOLoginMgr : public Kore::Singleton<CSSOLoginMgr> {
 public:
  // The program's service at the sign-on platform.
  static constexpr DWORD kServiceID = 549000910;
  static constexpr DWORD kServicePL = 1000;
  // The saved accounts' list kind in the control's account store.
  static constexpr DWORD kSavedListKind = 3;
  // The file of the sign-on control, looked for in the program's folder and
  // in the library folder beside it; else the control registered under its
  // ProgID.
  static constexpr LPCWSTR kCtrlLibrary = PassgateModule::kLibrary;
  static constexpr LPCWSTR kCtrlProgID = u"PassgateUI.PGUICtrl";

  CSSOLoginMgr();
  ~CSSOLoginMgr() override;
  CSSOLoginMgr(const CSSOLoginMgr&) = delete;
  CSSOLoginMgr& operator=(const CSSOLoginMgr&) = delete;

  // Signals (raised on the UI thread from OnSSOEvent).
  boost::signals2::signal<void()> SigQuickLoginChanged;
  boost::signals2::signal<void(LONG code, const std::string& utf8Text)> SigLoginAborted;
  boost::signals2::signal<void(ULONGLONG uin)> SigServiceMatched;
  boost::signals2::signal<void()> SigRetryInput;
  boost::signals2::signal<void()> SigRetryInputDeferred;
  boost::signals2::signal<void()> SigAccountRestricted;
  boost::signals2::signal<void()> SigLoginTimeout;
  boost::signals2::signal<void(const COVStringW& reason)> SigLoginFailReason;
  boost::signals2::signal<void()> SigAccountNotExist;
  boost::signals2::signal<void(const COVStringW& text, int requestST, int errorType)> SigLoginFailed;
  boost::signals2::signal<void()> SigLoginSucceeded;
  // The service refused the remembered credential of a saved account (it
  // was signed out meanwhile): the credential is forgotten, and the user has
  // to type the password. Raised before SigRetryInput.
  boost::signals2::signal<void(ULONGLONG uin)> SigRememberedPasswordRefused;

  // Locates and creates the control and connects its events: 1 when there
  // is a control.
  int CreateSSOCtrl();
  // 1 initialised (or already), 0 failed or no control.
  int InitSSOCtrl();
  void LoadRememberUin();
  void SaveRememberUin();
  void LoadAccountList();
  // Makes Corekit's proxy configuration when none exists and reads it: 1.
  static int InitProxyConfig();

  // A password login: 0 sent; -1 empty account; -2 no digest; -3 the
  // control's set-up failed; -4 no control. digest: 16 bytes.
  int LoginByPassword(const COVStringW& account, const BYTE* digest);
  // A login with the remembered credential of a saved account (automatic:
  // its automatic-login flag is needed too): 1 sent, 0 not sent.
  int LoginByRememberPwd(ULONGLONG uin, int automatic);
  // The start's automatic login: LoginByRememberPwd(remembered account, 1).
  // One start makes one: while it runs, or once an account is signed in,
  // none starts and the answer is 1 (a login is running or done, so no login
  // view is wanted); the running login's result is the answer the client
  // gets. After one that failed, none starts and the answer is 0 (the login
  // view is wanted).
  int AutoLogin();
  // A ticket request for an account signed in here: 0 sent, -1 no control.
  int LoginAccount(const COVStringW& account);
  void LoginAccountByUin(ULONGLONG uin);
  // Hands a login to the control with the proxy of Corekit's proxy
  // configuration. credential and extra may be null.
  void RequestLogin(const COVStringW& account, BYTE loginType, IPGBuffer* credential, IPGData* extra);
  // Stops the current account's login: true when the control took it.
  bool CancelLogin();
  // 1: signs the account out at the platform and forgets it (stored too);
  // other: forgets it here only. 0 done, -1 no control, -2 refused, -3 no
  // bag.
  int Logout(int mode);

  // 1 when a non-empty quick-login list was loaded.
  int LoadQuickLoginList();
  void GetQuickLoginAccounts(std::vector<SSOAccountItem>& out);
  void GetSavedAccounts(std::vector<SSOAccountItem>& out);
  void DeleteAccount(ULONGLONG uin);
  // Forgets the remembered credential of a saved account (and its automatic
  // login); the account stays in the list. Stored at once.
  void ForgetRememberedPassword(ULONGLONG uin);
  // The index of the saved record of the account, or -1.
  int FindAccountIndex(ULONGLONG uin);
  // Keeps the account of a success in the saved list (one record per
  // account, the newest first) and stores the list.
  void SaveSSOInfoWhenGetSTOK(IPGData* event, const COVStringW& account, ULONGLONG uin, BYTE accountType);

  // An event of the control: S_OK, or E_FAIL for a missing or unreadable
  // event or an unlisted code.
  HRESULT OnSSOEvent(IUnknown* eventData);
  // Disconnects the event sink.
  void StopEventAdvise();

  // The control (for the QR login, which hands its ticket to RequestLogin).
  IPGUICtrl* GetCtrl() const { return m_spPGUICtrl; }

  int m_bSavePassword = 1;
  int m_bAutoLogin = 0;
  int m_bCtrlInited = 0;
  int m_bRequestST = 0;
  DWORD m_dwServiceID = kServiceID;
  DWORD m_dwServicePL = kServicePL;
  ULONGLONG m_dwRememberUin = 0;
  COVStringW m_strAccountValue;
  int m_bGotST = 0;
  // The proxy of the last request, in the platform's numbering (0 none, 1
  // SOCKS5, 4 HTTP).
  int m_cProxyType = 0;
  COVStringW m_strProxyAddr;
  COVStringW m_strProxyPort;
  COVStringW m_strProxyUser;
  COVStringW m_strProxyPwd;
  // The error type of the running login's notice (its failure end acts on
  // it); 0 when a login starts.
  int m_nLastErrorType = 0;
  // The running login's notice told the user of its refusal (a failure
  // notice): its failure end shows none again. 0 when a login starts.
  int m_bFailureTold = 0;
  // The saved account whose remembered credential the running login uses;
  // 0 for any other kind of login.
  ULONGLONG m_dwRememberPwdLoginUin = 0;
  // 1 from the start of the automatic login until its success or failure.
  int m_bAutoLoginRunning = 0;
  // 1 once this start has begun its automatic login (it makes one).
  int m_bAutoLoginTried = 0;

 private:
  class EventSink;

  // The control from its library file, else by its ProgID.
  HRESULT CreateCtrlObject();
  void OnSuccess(IPGData* event);
  void OnNotice(IPGData* event);
  void OnFailureEnd();
  // The "LOGIN_ERROR_FAIL_OTHER" text with ERROR_NUM.
  static COVStringW FailOtherText(int errorType);
  // A new bag of the control (null without one).
  CComPtr<IPGData> NewData();
  CComPtr<IPGAccountStore> AccountStore();
  void SaveAccountList();

  // Whether the saved record of the account still holds the credential the
  // running remembered-credential login sent (a login of this start may
  // have replaced it since).
  bool StillRemembered(ULONGLONG uin);

  EventSink* m_sink;
  // The credential the running remembered-credential login sent.
  CComPtr<IPGBuffer> m_spRememberPwdCred;
  DWORD m_dwCookie = 0;
  bool m_advised = false;
  CComPtr<IPGUICtrl> m_spPGUICtrl;
  CComPtr<IPGDataList> m_spAccountList;
  CComPtr<IPGDataList> m_spQuickLoginList;
};
