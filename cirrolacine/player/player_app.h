// The player's start-up and shut-down: the differences from the login
// program's skeleton (CAppModule), as the player's CAppHooks.
//
//   1  event "{224BF58A-4B64-465F-B945-A8C9C4AB4A42}"; when it exists
//      already, the login programs that pass the signer check are ended
//      (signer_check.h), and the start goes on
//   3  the GUI configuration always
//   4  crash reporter, then OVBugReport::SetBugReportUin(0, 0)
//   5  the logger before the UI loop (and the relay's failure records go
//      to it)
//   6  the UI thread is named "cirrolacine"
//   7  global data folders, the channel proxy, CIpcCmdClientMgr registered
//      with SetVideoClient; Init(4098), StartUpListen
//   8  a task that makes and shows the empty window
//   after the loop: the channel is closed, the position of the video that
//   plays is kept, the window lets go of libvlc and goes, the logger writes
//   its last lines and stops.
//
// Thread: the main thread (the UI thread once the loop runs).
#pragma once

#include <string>

#include "czlogin/base/app_module.h"

class CPlayerHooks : public CAppHooks {
 public:
  LPCWSTR InstanceEventName() override;
  void OnInstanceExists() override;
  bool WantsGuiConfig(const COVStringW&) override { return true; }
  void OnCrashReporterReady() override;
  void BeforeUiLoop() override;
  std::string UiThreadName() override { return "cirrolacine"; }
  void CreateManagers() override;
  void StartChannel() override;
  void BeforeLoopRuns() override;
  void AfterLoop() override;
};

// The player's process entry: the GUI framework's calls for the bootstrap,
// then CAppModule::Run with the player's hooks. The exit code.
int RunPlayer();
