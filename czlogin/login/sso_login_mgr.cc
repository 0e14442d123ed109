#include "czlogin/login/sso_login_mgr.h"

#include "corekit/config/proxy_config.h"
#include "czlogin/app/login_log.h"

CSSOLoginMgr::CSSOLoginMgr() = default;
CSSOLoginMgr::~CSSOLoginMgr() = default;

int CSSOLoginMgr::CreateSSOCtrl() { return 0; }

int CSSOLoginMgr::InitSSOCtrl() { return 0; }

int CSSOLoginMgr::InitProxyConfig() {
  CProxyConfig* config = Kore::Singleton<CProxyConfig>::GetSingletonPtr();
  if (!config) config = new CProxyConfig();
  config->Initialize();
  return 1;
}

int CSSOLoginMgr::AutoLogin() {
  CZ_LOG(1, u"CSSOLoginMgr", u"CSSOLoginMgr::AutoLogin", u"AutoLogin m_dwRememberUin(%llu)", m_dwRememberUin);
  return LoginByRememberPwd(m_dwRememberUin, 1);
}

int CSSOLoginMgr::LoginByRememberPwd(ULONGLONG, int) { return 0; }

int CSSOLoginMgr::LoginAccount(const COVStringW&) { return -1; }

int CSSOLoginMgr::Logout(int mode) {
  if (mode != 1) {
    m_bGotST = 0;
    m_strAccountValue.Empty();
    m_dwRememberUin = 0;
    return 0;
  }
  return -1;
}

int CSSOLoginMgr::LoadQuickLoginList() { return 0; }

void CSSOLoginMgr::StopEventAdvise() {}
