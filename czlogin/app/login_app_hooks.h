// The login program's steps of the start-up skeleton (CAppHooks, see
// czlogin/base/app_module.h and its README):
//
//   instance event   "{0F86E5A0-79A0-4B89-A197-256B95AA298E}"; a running
//                    instance (a process of this user running a file of
//                    this program's name) is looked for and logged, none is
//                    ended
//   UI thread        "CirrolaMain"
//   managers         global data folders, Kore::CConfigCenter, the channel,
//                    the view manager with the login program's views,
//                    CDiskLoginMgr (which makes CSSOLoginMgr), the sign-on
//                    control with the remembered account, the saved
//                    accounts and the proxy configuration, CServiceMgr
//   services         "kernel.xml" beside platform.zpc
//   channel          kind 4097: Init, StartUpListen
//   before the loop  the logger, "The login process starts", and for the
//                    start command "switch" the automatic login (else the
//                    login view)
//   after the loop   the sign-on events stop, the channel closes, the
//                    managers go (the views with them), the logger stops
//
// Thread: the main thread, which becomes the UI thread.
#pragma once

#include <string>

#include "czlogin/base/app_module.h"

class CLoginAppHooks : public CAppHooks {
 public:
  // The single-instance event of the login program.
  static constexpr LPCWSTR kInstanceEvent = u"{0F86E5A0-79A0-4B89-A197-256B95AA298E}";

  CLoginAppHooks() = default;
  ~CLoginAppHooks() override;

  // The module whose start command decides the "switch" step (not owned).
  void SetModule(CAppModule* module) { m_module = module; }

  LPCWSTR InstanceEventName() override { return kInstanceEvent; }
  void OnInstanceExists() override;
  std::string UiThreadName() override { return "CirrolaMain"; }
  void CreateManagers() override;
  void LoadServices() override;
  void StartChannel() override;
  void BeforeLoopRuns() override;
  void AfterLoop() override;

 private:
  void ReleaseManagers();

  CAppModule* m_module = nullptr;
  bool m_managersMade = false;
};
