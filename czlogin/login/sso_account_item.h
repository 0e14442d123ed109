// SSOAccountItem: an account as the sign-on manager hands it to the login
// window (the quick-login list and the saved accounts).
#pragma once

#include "mainstay/OVString.h"

struct SSOAccountItem {
  ULONGLONG dwUin = 0;       // the account number, whole
  COVStringW strAccount;     // the account text
  COVStringW strNickName;
  int bSavedPwd = 0;         // 0 or 1
  int bAutoLogin = 0;        // 0 or 1
  int bPwdEdited = 0;        // the login form's own flag
};
