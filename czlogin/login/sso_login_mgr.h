// CSSOLoginMgr: the login program's single-sign-on manager, one per process
// (Kore::Singleton), created by CDiskLoginMgr's constructor.
//
// It hosts the sign-on control and sends it every kind of login; the
// outcomes come back as the control's events and leave as the login result
// to the desktop client or as the manager's signals.
//
// This first form has no sign-on control yet: every operation answers as
// for a control that cannot be created (CreateSSOCtrl 0, AutoLogin 0, the
// logins and the log-out "no control"), so the start-up and the login
// manager run on it unchanged until the control is wired in.
//
// Thread: the UI thread.
#pragma once

#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"

class CSSOLoginMgr : public Kore::Singleton<CSSOLoginMgr> {
 public:
  CSSOLoginMgr();
  ~CSSOLoginMgr() override;
  CSSOLoginMgr(const CSSOLoginMgr&) = delete;
  CSSOLoginMgr& operator=(const CSSOLoginMgr&) = delete;

  // 1 when the control exists.
  int CreateSSOCtrl();
  // 1 initialised (or already), 0 failed or no control.
  int InitSSOCtrl();
  void LoadRememberUin() {}
  void LoadAccountList() {}
  static int InitProxyConfig();

  // 1 when an automatic login with the remembered account has started.
  int AutoLogin();
  // 1 sent, 0 not sent.
  int LoginByRememberPwd(ULONGLONG uin, int automatic);
  // A ticket request for an account signed in here: 0 sent, -1 no control.
  int LoginAccount(const COVStringW& account);
  // 1: log out at the platform; other: forget locally. 0 done, -1 no
  // control, -2 refused, -3 no bag.
  int Logout(int mode);
  // 1 when a non-empty quick-login list was loaded.
  int LoadQuickLoginList();
  void StopEventAdvise();

  // The account text of the current request.
  COVStringW m_strAccountValue;
  ULONGLONG m_dwRememberUin = 0;
  int m_bGotST = 0;
};
