// CDiskLoginMgr: the login program's login manager, one per process
// (Kore::Singleton). The desktop client drives it over the channel (it is
// the channel's ILoginClient); it shows the login view through the view
// manager and sends the result of a chat-app code login.
//
// Threads: the channel calls the slots on its reader thread. Everything a
// slot touches (the view manager and the views, the sign-on manager, the
// refresh flag) belongs to the UI thread, so each slot's work is posted to
// Kore::CMessageLoop::g_UILoop with delay 0 and runs there in the order the
// requests came (a slot called on the UI thread runs at once). With no UI
// loop the work is dropped. Log-out and exit end the program with a quit
// task kQuitDelayMs later.
#pragma once

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>
#include <functional>
#include <string>

#include "corekit/thread/message_loop.h"
#include "corekit/thread/singleton.h"
#include "corekit/thread/task.h"
#include "duct/LoginClient.h"
#include "mainstay/OVString.h"

class CDiskLoginMgr : public Kore::Singleton<CDiskLoginMgr>, public boost::signals2::trackable, public ILoginClient {
 public:
  // How long after a log-out or exit request the program ends.
  static constexpr int kQuitDelayMs = 2500;

  // Makes the sign-on manager when none exists and registers with the
  // channel (when the channel exists) as its login client.
  CDiskLoginMgr();
  ~CDiskLoginMgr() override;
  CDiskLoginMgr(const CDiskLoginMgr&) = delete;
  CDiskLoginMgr& operator=(const CDiskLoginMgr&) = delete;

  // Brings up the login view: activates it when it exists, else creates it,
  // connects its chat-app code notification and shows it (command 1).
  void ShowLoginView();
  // Sends a chat-app code login result (login kind 1) to the client: as a
  // refresh when the refresh flag is set. An empty code is no result: the
  // login view comes back instead.
  void OnTkCodeLogin(const std::string& code);

  // 1 while a ticket refresh is pending: the next login result goes out as
  // NotifyRefreshTokenOk.
  int GetRefreshFlag() const { return m_refreshFlag; }
  void SetRefreshFlag(int flag) { m_refreshFlag = flag; }

  // Shows a notice of the sign-on control that nobody suppressed (the
  // control draws no window of its own).
  void ShowControlNotice(const COVStringW& text);

  // Raised when the sign-on manager's quick-login list changed.
  boost::signals2::signal<void()>& SigAccountListChanged() { return m_sigAccountListChanged; }

  // ILoginClient (the channel's thread).
  void OnStartUp() override;
  void OnLogOut() override;
  void OnRefreshToken() override;
  void OnReserved3() override {}
  void OnExit() override;
  void OnReserved5(int, int) override {}
  void OnQueryNetProxy() override;
  void OnShowLoginView() override;
  void OnNotifyNetProxyChanged(ProxyType kind, const _STPROXYOPTION& options) override;

  // The quit task of log-out and exit: ends the notices that are open (a
  // modal run would otherwise keep the UI loop from ending until the user
  // answers), then quits the loop.
  class EndTask : public Kore::CMessageLoop::QuitTask {
   public:
    void Run() override;
  };

  // The start-up request's task: the automatic login, else the login view.
  class StartUpTask : public Kore::CTask {
   public:
    void Run() override;
  };

 private:
  // Runs work on the UI thread: at once there, else posted with delay 0.
  static void RunOnUi(std::function<void()> work);
  // Posts the quit task to the UI loop kQuitDelayMs from now.
  static void PostQuit();

  void DoLogOut();
  void DoExit();
  // The sign-on manager's Logout with the mode, its events stopped, and the
  // quit task.
  void EndProgram(int logoutMode);
  void DoRefreshToken();
  void DoQueryNetProxy();
  void DoShowLoginViewRequest();
  void DoNetProxyChanged(ProxyType kind, const _STPROXYOPTION& options);

  // Reactions to the sign-on manager's signals.
  void ConnectSignOn();
  void OnServiceMatched(ULONGLONG uin);
  void OnLoginAborted(LONG code, const std::string& text);
  void OnRetryInput();
  void OnAccountRestricted();
  void OnLoginTimeout();
  void OnLoginFailReason(const COVStringW& reason);
  void OnAccountNotExist();
  void OnLoginFailed(const COVStringW& text, int requestST, int errorType);
  void OnRememberedPasswordRefused(ULONGLONG uin);
  void OnQuickLoginChanged();
  void OnLoginSucceeded();
  // Hides the login view (made hidden when missing), ends its busy state
  // and shows it again.
  void ReShowLoginView();
  // Stops the login view's busy state and hides it.
  void CloseLoginView();
  // Closes the proxy settings window when it is open.
  void CloseProxySettings();
  // The login view's form back in its idle state (a login that ended), when
  // the view exists.
  void ResetLoginForm();
  // Shows a notice modally: a record with the texts under viewName (parent:
  // the login view when asked for and it exists); NotifyViewOKRst.
  int ShowNotice(LPCWSTR viewName, bool loginViewParent, const COVStringW& tips, const COVStringW& okText,
                 const COVStringW& cancelText);

  boost::signals2::signal<void()> m_sigAccountListChanged;
  int m_refreshFlag = 0;
  // A success hid the login window and the client has not asked for it
  // since: the failure of another login begun before that success (two at
  // once: a password login and a QR code confirmed meanwhile) is overtaken,
  // and brings neither its notice nor the window back.
  bool m_hiddenBySuccess = false;
  // A notice that is up (modal, waiting for its answer) stays above the
  // login window that a request of the client or the start-up showed
  // meanwhile: under it, its buttons were out of reach and the window it
  // blocks took no input either.
  void KeepNoticesOnTop();
  bool Overtaken(const char* what);
  // After a failure's notice was answered: the form idle and the login view
  // back, unless the failure was overtaken while its notice was up.
  void AfterFailureNotice(const char* what);
};
