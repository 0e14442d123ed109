#include "czlogin/base/app_module.h"

#include <dirent.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "corekit/log/log.h"
#include "corekit/thread/message_loop.h"
#include "corekit/util/folders.h"
#include "czlogin/base/covim_base.h"
#include "czlogin/base/disk_view_mgr.h"
#include "gantry/gantry_util.h"
#include "mainstay/OVBugReport.h"
#include "mainstay/OVI18N.h"
#include "mainstay/OVLog.h"
#include "win/com.h"
#include "win/module.h"
#include "win/utf.h"

namespace {

constexpr char kUploadPathVariable[] = "Env_UpLoad_FilePath";

// SIGTERM, SIGINT and SIGHUP (a launcher, a log-out, Ctrl-C, a session or
// terminal that ends) end the program the way
// a quit task does: the UI loop stops and the shutdown after it runs, so the
// channel is closed and the log written out. While it lives, the signals are
// GLib sources of the main thread's context, taken whenever that context
// runs: in the UI loop (or a modal run inside it); one that comes before the
// loop runs ends the loop as soon as it starts. A modal run (a notice) would
// keep the loop from stopping: each signal ends the modal runs of the views
// as their close buttons do. A later signal changes nothing else.
class CQuitOnSignals {
 public:
  CQuitOnSignals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      m_watches.push_back(std::make_unique<Watch>(Watch{this, signal, 0}));
      m_watches.back()->source = g_unix_signal_add(signal, &OnSignal, m_watches.back().get());
    }
  }
  ~CQuitOnSignals() {
    for (const auto& w : m_watches) g_source_remove(w->source);
  }
  CQuitOnSignals(const CQuitOnSignals&) = delete;
  CQuitOnSignals& operator=(const CQuitOnSignals&) = delete;

  // The UI loop the signals end (null: none yet, or no more).
  void SetLoop(Kore::CMessageLoop* loop) {
    m_loop = loop;
    if (m_loop && m_signalled) m_loop->Quit();
  }

 private:
  struct Watch {
    CQuitOnSignals* owner;
    int signal;
    guint source;
  };

  static gboolean OnSignal(gpointer data) {
    const Watch* w = static_cast<Watch*>(data);
    CQuitOnSignals* me = w->owner;
    if (!me->m_signalled) {
      me->m_signalled = true;
      AppSteps::DebugLog(u"CAppModule", u"CAppModule::Run",
                         w->signal == SIGTERM  ? COVStringW(u"SIGTERM: the program ends")
                         : w->signal == SIGINT ? COVStringW(u"SIGINT: the program ends")
                                               : COVStringW(u"SIGHUP: the program ends"));
      if (me->m_loop) me->m_loop->Quit();
    }
    if (Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr()) views->EndModalRuns();
    Util::Gantry::EndModalRuns();
    return G_SOURCE_CONTINUE;
  }

  std::vector<std::unique_ptr<Watch>> m_watches;
  bool m_signalled = false;
  Kore::CMessageLoop* m_loop = nullptr;
};

}  // namespace

bool CAppHooks::WantsGuiConfig(const COVStringW& startCmd) {
  return !(startCmd == u"install" || startCmd == u"reinstall" || startCmd == u"uninstall");
}

CAppModule::CAppModule(CAppHooks* hooks) : m_hooks(hooks), m_idleCallback(this, &CAppModule::OnIdle) {}

CAppModule::~CAppModule() {
  OVTimer::EraseIdleCallback(&m_idleCallback);
  if (m_instanceEvent) CloseHandle(m_instanceEvent);
}

int CAppModule::Main(int argc, const char* const* argv) {
  HRESULT com = CoInitializeEx(nullptr, 0);
  if (FAILED(com)) return static_cast<int>(com);
  int result = ParseCommandLine(argc, argv) ? static_cast<int>(Run()) : static_cast<int>(com);
  CoUninitialize();
  return result;
}

bool CAppModule::ParseCommandLine(int argc, const char* const* argv) {
  if (!argv || argc < 1) return false;
  std::vector<COVStringW> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(UTF8, argv[i] ? argv[i] : "");
  if (args.size() >= 2) {
    m_strStartCmd = args[1];
    // The whole value: a path cut to a buffer's length would name another
    // file.
    const char* upload = std::getenv(kUploadPathVariable);
    COVStringW value(UTF8, upload ? upload : "");
    if (!value.IsEmpty()) {
      m_strCmdParam += value;
      // A child or a later read sees no value.
      setenv(kUploadPathVariable, "", 1);
    }
    if (args.size() >= 3) m_strCmdParam = args[2];
    AppSteps::DebugLog(u"CAppModule", u"CAppModule::ParseCommandLine", u"m_strStartCmd:" + m_strStartCmd);
    AppSteps::DebugLog(u"CAppModule", u"CAppModule::ParseCommandLine", u"m_strCmdParam:" + m_strCmdParam);
  }
  return true;
}

void CAppModule::CreateInstanceEvent() {
  if (m_instanceEvent) return;
  SetLastError(0);
  m_instanceEvent = CreateEventW(nullptr, FALSE, FALSE, m_hooks->InstanceEventName());
  m_instanceExisted = !m_instanceEvent || GetLastError() == ERROR_ALREADY_EXISTS;
  if (m_instanceExisted) m_hooks->OnInstanceExists();
}

void CAppModule::InitCrashReporter() {
  WCHAR path[4096] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  COVStringW full(path, n < 4096 ? static_cast<int>(n) : 0);
  int slash = full.ReverseFind(u'/');
  COVStringW name = slash < 0 ? full : full.Mid(slash + 1);
  OVBugReport::InitBugReport(u"Czdrive", u"CirrolaDisk", full, name, 1, 0, 2040, 1, 1, NLS::GetLCID(), 0,
                             reinterpret_cast<OVBugReport::OVBugReportCallback>(~static_cast<uintptr_t>(0)));
  m_hooks->OnCrashReporterReady();
  OVTimer::SetIdleCallback(&m_idleCallback, 0);
}

HRESULT CAppModule::Run() {
  // From the start: a signal during the start-up ends the program once its
  // loop runs, not in the middle of a step.
  CQuitOnSignals signals;
  CreateInstanceEvent();
  HRESULT result = S_OK;
  {
    COVIMBase base(m_hooks->WantsGuiConfig(m_strStartCmd) ? 1 : 0);
    if (!base.GetSuccess()) {
      result = E_FAIL;
    } else {
      InitCrashReporter();
      m_hooks->BeforeUiLoop();
      auto loop = std::make_shared<Kore::CMessageLoopUI>();
      loop->SetThreadName(m_hooks->UiThreadName());
      Kore::CMessageLoop::g_UILoop = loop.get();
      m_hooks->CreateManagers();
      m_hooks->LoadServices();
      m_hooks->StartChannel();
      m_hooks->BeforeLoopRuns();
      signals.SetLoop(loop.get());
      loop->Run();
      signals.SetLoop(nullptr);
      m_hooks->AfterLoop();
      if (Kore::CMessageLoop::g_UILoop == loop.get()) Kore::CMessageLoop::g_UILoop = nullptr;
      loop.reset();
    }
    // Leaving the scope is the platform's shutdown.
  }
  return result;
}

namespace AppSteps {

std::vector<RunningInstance> FindRunningInstances(const std::string& programName) {
  std::vector<RunningInstance> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  const int self = static_cast<int>(getpid());
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0 || pid == self) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    char buf[PATH_MAX];
    ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    std::string exe(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
      exe.resize(exe.size() - deleted.size());
    }
    std::string base = exe.substr(exe.rfind('/') + 1);
    if (base == programName) found.push_back({static_cast<int>(pid), exe});
  }
  closedir(proc);
  return found;
}

COVStringW ServiceListPath() { return Kore::GetProgramDir() + u"kernel.xml"; }

void StartLogger() {
  if (CLog::GetSingletonPtr()) return;
  CLog* log = new CLog();
  log->Init();
}

void StopLogger() {
  if (CLog* log = CLog::GetSingletonPtr()) {
    log->Uninit();
    Kore::Singleton<CLog>::Release();
  }
}

void DebugLog(LPCWSTR tag, LPCWSTR function, const COVStringW& text) {
  OVLogRecord r;
  r.file = u"app_module.cc";
  r.function = function;
  r.level = 3;
  OVLog_DoOVLogW(&r, tag, u"%s", text.GetString());
}

}  // namespace AppSteps
