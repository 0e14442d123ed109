#include "czlogin/app/login_app_hooks.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "corekit/config/config_center.h"
#include "corekit/log/log.h"
#include "corekit/service/service_mgr.h"
#include "czlogin/app/login_log.h"
#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/base/global_data.h"
#include "czlogin/base/service_list.h"
#include "czlogin/login/disk_login_mgr.h"
#include "czlogin/login/sso_login_mgr.h"
#include "czlogin/views/login_view_factory.h"
#include "duct/IpcClientProxy.h"

using DerAdud::CirrolaIPC::CIpcClientProxy;

CLoginAppHooks::~CLoginAppHooks() { ReleaseManagers(); }

namespace {

// The file name of this program ("czlogin"; its testing build's own name
// there): other instances run the same file.
std::string OwnProgramName() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "czlogin";
  const std::string full(path, static_cast<size_t>(n));
  return full.substr(full.rfind('/') + 1);
}

}  // namespace

void CLoginAppHooks::OnInstanceExists() {
  // Another login program may run: it is looked for and left running.
  COVStringW found;
  for (const auto& other : AppSteps::FindRunningInstances(OwnProgramName())) {
    COVStringW one;
    one.Format(u" %d", other.pid);
    found += one;
  }
  AppSteps::DebugLog(u"CAppModule", u"CAppModule::Run",
                     u"the single-instance event exists; running instances:" + (found.IsEmpty() ? COVStringW(u" none") : found));
}

void CLoginAppHooks::CreateManagers() {
  m_managersMade = true;
  GlobalData::SetupGlobalData();
  new Kore::CConfigCenter();
  new CIpcClientProxy();
  new Cirrola::CDiskViewMgr(&LoginViews::CreateLoginProgramView);
  new CDiskLoginMgr();
  CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
  if (sso && sso->CreateSSOCtrl() && sso->InitSSOCtrl()) {
    GlobalData::SetupGlobalData();
    sso->LoadRememberUin();
    sso->LoadAccountList();
    CSSOLoginMgr::InitProxyConfig();
  }
  new CServiceMgr();
}

void CLoginAppHooks::LoadServices() { AppSteps::LoadServiceList(AppSteps::ServiceListPath()); }

void CLoginAppHooks::StartChannel() {
  CIpcClientProxy* channel = CIpcClientProxy::GetSingletonPtr();
  if (!channel) return;
  channel->Init(DerAdud::CirrolaIPC::IPC_PROTOCOL_LOGIN);
  channel->StartUpListen();
}

void CLoginAppHooks::BeforeLoopRuns() {
  AppSteps::StartLogger();
  CZ_LOG(1, u"LOGIN", u"CAppModule::Run", u"The login process starts");
  if (m_module && m_module->GetStartCmd() == u"switch") {
    CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
    if (!sso || !sso->AutoLogin()) {
      if (CDiskLoginMgr* login = CDiskLoginMgr::GetSingletonPtr()) login->ShowLoginView();
    }
  }
}

void CLoginAppHooks::AfterLoop() {
  if (CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr()) sso->StopEventAdvise();
  // No request reaches the managers from here on: the channel's thread
  // ends before they go.
  if (CIpcClientProxy* channel = CIpcClientProxy::GetSingletonPtr()) channel->UnInit();
  ReleaseManagers();
  AppSteps::StopLogger();
}

void CLoginAppHooks::ReleaseManagers() {
  if (!m_managersMade) return;
  m_managersMade = false;
  // The reverse order of their making; the views go with the view manager
  // while the GUI framework still runs.
  Kore::Singleton<CServiceMgr>::Release();
  Kore::Singleton<CDiskLoginMgr>::Release();
  Kore::Singleton<CSSOLoginMgr>::Release();
  Kore::Singleton<Cirrola::CDiskViewMgr>::Release();
  delete CIpcClientProxy::GetSingletonPtr();
  Kore::Singleton<Kore::CConfigCenter>::Release();
}
