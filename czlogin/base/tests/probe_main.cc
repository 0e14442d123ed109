// A small GUI program on the skeleton, for the tests that need a process of
// its own (exit status, the single-instance event across processes). Its
// hooks print what happens to standard output:
//   PROBE_EVENT       the single-instance event's name
//   PROBE_HOLD_MS     how long the UI loop runs before it quits (default 0)
//   PROBE_GANTRY      "fail-once": the framework's configuration fails its
//                     first try and succeeds on the second; otherwise it
//                     succeeds when the package has its PlatformConfig.xml
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corekit/thread/message_loop.h"
#include "czlogin/base/app_module.h"
#include "czlogin/base/covim_base.h"
#include "mainstay/OVFile.h"
#include "win/utf.h"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

class ProbeHooks : public CAppHooks {
 public:
  ProbeHooks() : event_(Utf8ToUtf16(Env("PROBE_EVENT", "{0F86E5A0-79A0-4B89-A197-256B95AA298E}"))) {}
  LPCWSTR InstanceEventName() override { return event_.c_str(); }
  void OnInstanceExists() override {
    std::printf("instance-exists");
    for (const auto& other : AppSteps::FindRunningInstances("czlogin_base_probe")) std::printf(" %d", other.pid);
    std::printf("\n");
    std::fflush(stdout);
  }
  std::string UiThreadName() override { return "CirrolaMain"; }
  void BeforeLoopRuns() override {
    std::printf("running %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    Kore::CMessageLoop::g_UILoop->PostTask(new Kore::CMessageLoop::QuitTask(), std::atoi(Env("PROBE_HOLD_MS", "0").c_str()));
  }

 private:
  std::u16string event_;
};

}  // namespace

int main(int argc, char** argv) {
  static int tries = 0;
  GantryBootCalls calls;
  calls.initPlatformGantryConfig = [] {
    if (Env("PROBE_GANTRY", "") == "fail-once") return tries++ == 0 ? 0 : 1;
    return FS::IsFileExist(u"platformconfig:PlatformConfig.xml") ? 1 : 0;
  };
  COVIMBase::SetGantryBootCalls(calls);
  ProbeHooks hooks;
  CAppModule module(&hooks);
  return module.Main(argc, argv);
}
