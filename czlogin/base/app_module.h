// CAppModule: the module object of a GUI program (the login program and the
// video player), from the command line to the shutdown after the UI loop.
//
// Run goes through the start-up steps both programs share and asks the
// program, through CAppHooks, for the steps that are its own:
//
//   1  single-instance event (name: the program's); when it exists already
//      or cannot be made: OnInstanceExists
//   2  DPI awareness: nothing to declare here (GTK scales by itself)
//   3  platform bootstrap (COVIMBase), with the GUI configuration unless
//      WantsGuiConfig says no; 4 on failure: straight to 16, E_FAIL
//   5  crash reporter: OVBugReport::InitBugReport, OnCrashReporterReady,
//      the idle callback; then BeforeUiLoop
//   6  the UI loop on this thread (Kore::CMessageLoopUI), named
//      UiThreadName, published as Kore::CMessageLoop::g_UILoop
//   7  CreateManagers           8  LoadServices
//   9  StartChannel             10-12  BeforeLoopRuns
//   13 the UI loop runs until a quit task or Kore::CMessageLoop::Quit
//   14-15 AfterLoop; the UI loop is destroyed
//   16 the COVIMBase shutdown; Run answers S_OK (E_FAIL after 4)
//
// SIGTERM, SIGINT and SIGHUP, from the start of Run to its end, quit the UI loop
// like a quit task (a signal before the loop runs ends it as it starts), so
// the shutdown runs and Run answers S_OK; the signal is logged. A view's
// modal run (a notice) is ended as by its close button
// (Cirrola::CDiskViewMgr::EndModalRuns), since the loop cannot stop inside
// it.
//
// Thread: the process's main thread, which becomes the UI thread.
#pragma once

#include <string>
#include <vector>

#include "mainstay/OVString.h"
#include "mainstay/OVTimer.h"
#include "win/handle.h"

// What a program supplies. Every step has a do-nothing default, except the
// names.
class CAppHooks {
 public:
  virtual ~CAppHooks() = default;

  // The single-instance event's name: the login program's is
  // "{0F86E5A0-79A0-4B89-A197-256B95AA298E}", the player's
  // "{224BF58A-4B64-465F-B945-A8C9C4AB4A42}".
  virtual LPCWSTR InstanceEventName() = 0;
  // The event existed already or could not be made; start-up goes on after.
  // Login: look for the earlier instances (FindRunningInstances) and end
  // none. Player: end the login programs that pass the signer check.
  virtual void OnInstanceExists() {}
  // Whether the bootstrap sets up the GUI configuration. The default is the
  // login program's rule: not for "install", "reinstall" or "uninstall"
  // (exact comparison). The player answers true.
  virtual bool WantsGuiConfig(const COVStringW& startCmd);
  // Between OVBugReport::InitBugReport and the idle callback. Player:
  // OVBugReport::SetBugReportUin(0, 0).
  virtual void OnCrashReporterReady() {}
  // Before the UI loop is created. Player: the logger (StartLogger).
  virtual void BeforeUiLoop() {}
  // The UI thread's name: "CirrolaMain" (login), "cirrolacine" (player).
  virtual std::string UiThreadName() = 0;
  // Login: global data (GlobalData::SetupGlobalData), Kore::CConfigCenter,
  // the channel proxy, the view manager, the login manager and the sign-on
  // control, CServiceMgr. Player: global data, the channel proxy, the
  // command client registered with the channel.
  virtual void CreateManagers() {}
  // Login: the service list (LoadServiceList(Kore::GetProgramDir() +
  // "kernel.xml")).
  virtual void LoadServices() {}
  // When the channel singleton exists: Init with the program's channel kind
  // (login 4097, player 4098), then StartUpListen.
  virtual void StartChannel() {}
  // Login: the logger (StartLogger), the line "The login process starts",
  // and for the start command "switch" the automatic login (else the login
  // view). Player: post the first play task.
  virtual void BeforeLoopRuns() {}
  // Login: CSSOLoginMgr::StopEventAdvise, then StopLogger.
  virtual void AfterLoop() {}
};

class CAppModule {
 public:
  // hooks: the program's, kept for the module's life (not owned).
  explicit CAppModule(CAppHooks* hooks);
  ~CAppModule();
  CAppModule(const CAppModule&) = delete;
  CAppModule& operator=(const CAppModule&) = delete;

  // The login program's process entry: COM for the main thread, then
  // ParseCommandLine and, when it answers true, Run, whose result is the
  // exit code (else the COM result); COM is released again. The player
  // calls Run directly.
  int Main(int argc, const char* const* argv);
  // Reads the start command and its parameter from the program's arguments
  // (argv[0] the program): with one argument or more, m_strStartCmd is the
  // first; the value of "Env_UpLoad_FilePath", whole, when not empty,
  // becomes the parameter and the variable is set to the empty text; a second argument replaces that parameter. With no argument
  // neither is read and the variable keeps its value. Both are written to
  // the debug log. False only when there is no argument vector at all.
  bool ParseCommandLine(int argc, const char* const* argv);
  // The start-up, the UI loop and the shutdown (see the top of this file).
  HRESULT Run();

  const COVStringW& GetStartCmd() const { return m_strStartCmd; }
  const COVStringW& GetCmdParam() const { return m_strCmdParam; }
  // The single-instance event, open until the module goes.
  HANDLE GetInstanceEvent() const { return m_instanceEvent; }
  // Whether step 1 found the event already there (or could not make it).
  bool InstanceExisted() const { return m_instanceExisted; }

 private:
  void CreateInstanceEvent();
  void InitCrashReporter();
  // The module's idle callback: no work.
  void OnIdle(UINT) {}

  CAppHooks* m_hooks;
  COVStringW m_strStartCmd;
  COVStringW m_strCmdParam;
  HANDLE m_instanceEvent = nullptr;
  bool m_instanceExisted = false;
  COVIdleCallback<CAppModule> m_idleCallback;
};

namespace AppSteps {

// A running process of the same user, other than this one.
struct RunningInstance {
  int pid;
  std::string exePath;
};
// The processes of this user whose program file is named programName ("czlogin"),
// this process left out. Nothing is done to them.
std::vector<RunningInstance> FindRunningInstances(const std::string& programName);

// The login program's service list: Kore::GetProgramDir() + "kernel.xml",
// beside platform.zpc (see service_list.h).
COVStringW ServiceListPath();

// The logger: when none exists, constructs CLog and calls Init.
void StartLogger();
// When the logger exists: CLog::Uninit, then Kore::Singleton<CLog>::Release.
void StopLogger();

// A line of the debug log (the platform log sink, level 3), tag and function
// as given; the text is written as it is.
void DebugLog(LPCWSTR tag, LPCWSTR function, const COVStringW& text);

}  // namespace AppSteps
