// The platform bootstrap and the start-up steps of CAppModule::Run, in the
// test's own process.
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "corekit/thread/message_loop.h"
#include "czlogin/base/app_module.h"
#include "czlogin/base/covim_base.h"
#include "mainstay/OVBugReport.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVData.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVUtil.h"
#include "test_support.h"
#include "win/utf.h"

namespace {

// The GUI framework's side, scripted: the results of the configuration's
// tries, in order.
struct FakeGantry {
  std::vector<int> results;
  int tries = 0;
  int factories = 0;
  bool controlsOk = true;
  // The calls capture this object, so it must outlive them, and later changes to controlsOk or
  // results take effect without another Install.
  void Install() {
    GantryBootCalls calls;
    calls.initCommonControls = [this] { return controlsOk; };
    calls.setCustomObjectFactory = [this] { ++factories; };
    calls.initPlatformGantryConfig = [this] {
      // Tries beyond the list succeed: with {0, 1} the calls give 0, 1, then 1 again, and an empty
      // list gives 1 from the start.
      int r = tries < static_cast<int>(results.size()) ? results[tries] : 1;
      ++tries;
      return r;
    };
    COVIMBase::SetGantryBootCalls(calls);
  }
};

class Bootstrap : public SkeletonTest {
 protected:
  // The installed calls point at gantry_, a member of this fixture, so an empty set replaces them
  // before the fixture goes.
  void TearDown() override {
    COVIMBase::SetGantryBootCalls(GantryBootCalls());
    SkeletonTest::TearDown();
  }
  // Whether the log holds the line of a bootstrap failure: level 2, tag
  // "COVIMBaseLog", the step's function and the text.
  static bool HasLine(const std::string& log, const std::string& function, const std::string& text) {
    size_t at = log.find(" " + function + ": " + text + "\n");
    if (at == std::string::npos) return false;
    size_t start = log.rfind('\n', at);
    // Cuts from the line's start up to the space before the function. With a line end at 9 and a
    // match at 50, substr(10, 41) takes positions 10 to 50. On the log's first line start is npos,
    // and at - npos wraps to at + 1, which gives the same kind of span from 0.
    std::string line = log.substr(start == std::string::npos ? 0 : start + 1, at - start);
    return line.find(" L2 [COVIMBaseLog] covim_base.cc(") != std::string::npos;
  }
  FakeGantry gantry_;
};

// The baseline: with a package and an empty result list, one configuration try is enough, the
// factory is set once and no step logs a failure.
TEST_F(Bootstrap, SucceedsWithAWholePackage) {
  setenv("CIRROLA_PLATFORM_PACKAGE", MakePackage("ok").c_str(), 1);
  gantry_.Install();
  {
    COVIMBase base(1);
    EXPECT_EQ(base.GetSuccess(), 1);
    ASSERT_NE(base.GetCore(), nullptr);
    IOVCore* core = nullptr;
    Util::Core::GetPlatformCore(&core);
    EXPECT_EQ(base.GetCore(), core);
    core->Release();
    EXPECT_EQ(gantry_.factories, 1);
    EXPECT_EQ(gantry_.tries, 1);
    EXPECT_TRUE(FS::IsFileExist(u"platformconfig:PlatformConfig.xml"));
    EXPECT_EQ(OVLoadString(u"CIRROLA_URL", u"platform").Left(8), COVStringW(u"https://"));
    EXPECT_EQ(Util::Misc::GetMainThreadId(), GetCurrentThreadId());
  }
  EXPECT_EQ(Log().find("COVIMBaseLog"), std::string::npos) << Log();
}

// Each step logs under its own function name, so the lines show that a failed step does not stop
// the later ones. The two zeros show that a failed configuration is tried once more and then given
// up.
TEST_F(Bootstrap, MissingPackageFailsEveryStepThatNeedsIt) {
  std::string missing = root_ + "/nowhere/platform.zpc";
  setenv("CIRROLA_PLATFORM_PACKAGE", missing.c_str(), 1);
  gantry_.results = {0, 0};
  gantry_.Install();
  {
    COVIMBase base(1);
    EXPECT_EQ(base.GetSuccess(), 0);
    EXPECT_NE(base.GetCore(), nullptr);  // the core itself was made
  }
  std::string log = Log();
  EXPECT_TRUE(HasLine(log, "COVIMBase::InitPlatform", "Util::CoreCenter::InitPlatform(" + missing + ")失败！")) << log;
  EXPECT_TRUE(HasLine(log, "COVIMBase::InitFileSystem", "Util::Boot::InitPlatformFileSystem()失败！"));
  EXPECT_TRUE(HasLine(log, "COVIMBase::InitPlatformI18NConfig", "Util::Boot::InitPlatformI18NConfig()失败！"));
  EXPECT_TRUE(HasLine(log, "COVIMBase::InitPlatformCoreConfig", "Util::Boot::InitPlatformCoreConfig()失败！"));
  EXPECT_TRUE(HasLine(log, "COVIMBase::InitPlatformGantryConfig", "检测config文件不存在，程序初始化失败"));
  EXPECT_TRUE(HasLine(log, "COVIMBase::InitPlatformGantryConfig", "Util::Boot::InitPlatformGantryConfig()失败！"));
  EXPECT_EQ(gantry_.tries, 2);
  EXPECT_EQ(log.find("Util::Com::CreateObjectFromDllFile失败！"), std::string::npos);
}

// The tries give 0 and then 1, so the framework's own failure line stays out, yet the
// configuration file is still missing and that alone keeps success at 0.
TEST_F(Bootstrap, MissingConfigFailsEvenWhenTheSecondTryWorks) {
  setenv("CIRROLA_PLATFORM_PACKAGE", MakePackage("noconfig", false).c_str(), 1);
  gantry_.results = {0, 1};
  gantry_.Install();
  {
    COVIMBase base(1);
    EXPECT_EQ(base.GetSuccess(), 0);
  }
  std::string log = Log();
  EXPECT_TRUE(HasLine(log, "COVIMBase::InitPlatformGantryConfig", "检测config文件不存在，程序初始化失败")) << log;
  EXPECT_EQ(log.find("Util::Boot::InitPlatformGantryConfig()失败！"), std::string::npos);
  // The bracket matters: "InitPlatform(" does not occur in "InitPlatformGantryConfig()", so only a
  // failure to open the package would match.
  EXPECT_EQ(log.find("InitPlatform("), std::string::npos) << log;
  EXPECT_EQ(gantry_.tries, 2);
}

// The package and results that would fail a GUI bootstrap pass with the argument 0, because
// neither the configuration nor the factory call is reached.
TEST_F(Bootstrap, WithoutGuiConfigTheFrameworkIsNotAsked) {
  setenv("CIRROLA_PLATFORM_PACKAGE", MakePackage("noconfig", false).c_str(), 1);
  gantry_.results = {0, 0};
  gantry_.Install();
  {
    COVIMBase base(0);
    EXPECT_EQ(base.GetSuccess(), 1);
  }
  EXPECT_EQ(gantry_.tries, 0);
  EXPECT_EQ(gantry_.factories, 0);
  // A framework left unwired fails the GUI configuration, loudly.
  COVIMBase::SetGantryBootCalls(GantryBootCalls());
  setenv("CIRROLA_PLATFORM_PACKAGE", MakePackage("ok").c_str(), 1);
  {
    COVIMBase base(1);
    EXPECT_EQ(base.GetSuccess(), 0);
  }
  EXPECT_TRUE(HasLine(Log(), "COVIMBase::InitPlatformGantryConfig", "Util::Boot::InitPlatformGantryConfig()失败！"));
  // The framework's controls failing fail the bootstrap without a line.
  gantry_.controlsOk = false;
  // With no results left every try would succeed, so the controls are the one cause of failure
  // here.
  gantry_.results.clear();
  gantry_.Install();
  std::string before = Log();
  {
    COVIMBase base(1);
    EXPECT_EQ(base.GetSuccess(), 0);
  }
  EXPECT_EQ(Log(), before);
}

TEST_F(Bootstrap, DefaultPackageIsAboveTheProgramsFolder) {
  EXPECT_EQ(COVIMBase::PlatformPackagePath(),
            Util::FS::GetParentDir(Util::Sys::GetExeDir()) + u"platform.zpc");
  setenv("CIRROLA_PLATFORM_PACKAGE", "/elsewhere/platform.zpc", 1);
  EXPECT_EQ(COVIMBase::PlatformPackagePath(), COVStringW(u"/elsewhere/platform.zpc"));
}

// Objects of the custom-object factory come from the platform core.
class Counter : public IClassFactory {
 public:
  // Hands out this object without counting: the factory lives on the test's stack, so AddRef and
  // Release return fixed numbers and never delete it.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = (riid == IID_IUnknown || riid == IID_IClassFactory) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // Makes a data bag and lets it answer for the interface asked. After the Release the caller
  // holds the one reference left on success; a refusal, as for IID_IOVArray, leaves none.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    IOVData* bag = nullptr;
    Util::Data::CreateOVData(&bag);
    HRESULT hr = bag->QueryInterface(riid, ppv);
    bag->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST_F(Bootstrap, CustomObjectFactoryCreatesThroughTheCore) {
  const CLSID clsid = {0xCBEB0F7B, 0x2222, 0x456E, {0x9B, 0x2D, 0x8D, 0x8F, 0xEE, 0xD7, 0xE0, 0x9B}};
  void* p = nullptr;
  // Nothing is registered under the class yet, so the same call fails here and works once the
  // factory is in.
  EXPECT_FALSE(COVIMBase::CreateCustomObject(clsid, IID_IOVData, &p));
  Counter factory;
  IOVCore* core = nullptr;
  Util::Core::GetPlatformCore(&core);
  core->RegisterClassObject(clsid, &factory);
  ASSERT_TRUE(COVIMBase::CreateCustomObject(clsid, IID_IOVData, &p));
  static_cast<IOVData*>(p)->Release();
  EXPECT_FALSE(COVIMBase::CreateCustomObject(clsid, IID_IOVArray, &p));
  // Must come before the return: the core was given the address of a local.
  core->RegisterClassObject(clsid, nullptr);
  core->Release();
}

// Records the program's steps.
class RecordingHooks : public CAppHooks {
 public:
  LPCWSTR InstanceEventName() override { return name.c_str(); }
  void OnInstanceExists() override { steps.push_back("instance-exists"); }
  bool WantsGuiConfig(const COVStringW& cmd) override {
    steps.push_back("gui-config");
    return CAppHooks::WantsGuiConfig(cmd);
  }
  void OnCrashReporterReady() override {
    steps.push_back("crash-reporter");
    identity = OVBugReport::GetBugReportIdentity();
  }
  // The step's name carries the state of the loop pointer: "loop-early" would mean that the loop
  // was published before this hook, and the expected list would no longer match.
  void BeforeUiLoop() override { steps.push_back(Kore::CMessageLoop::g_UILoop ? "loop-early" : "before-loop"); }
  std::string UiThreadName() override { return "CirrolaMain"; }
  void CreateManagers() override { steps.push_back(Kore::CMessageLoop::g_UILoop ? "managers" : "managers-no-loop"); }
  void LoadServices() override { steps.push_back("services"); }
  void StartChannel() override { steps.push_back("channel"); }
  void BeforeLoopRuns() override {
    steps.push_back("before-run");
    // The loop runs until a quit task.
    Kore::CMessageLoop::g_UILoop->PostTask(new Kore::CMessageLoop::QuitTask(), 10);
  }
  // Reads the name of the thread it is called on. PR_GET_NAME writes at most 16 bytes with the
  // terminating zero, so 32 are enough.
  void AfterLoop() override {
    steps.push_back(Kore::CMessageLoop::g_UILoop ? "after-loop-still-published" : "after-loop");
    char name[32] = {};
    prctl(PR_GET_NAME, name);
    thread = name;
  }
  std::u16string name = u"{0F86E5A0-79A0-4B89-A197-256B95AA298E}-test";
  std::vector<std::string> steps;
  std::string identity;
  std::string thread;
};

TEST_F(Bootstrap, RunGoesThroughTheStepsInOrder) {
  setenv("CIRROLA_PLATFORM_PACKAGE", MakePackage("ok").c_str(), 1);
  gantry_.Install();
  RecordingHooks hooks;
  CAppModule module(&hooks);
  const char* argv[] = {"czlogin", "switch"};
  ASSERT_TRUE(module.ParseCommandLine(2, argv));
  EXPECT_EQ(module.Run(), S_OK);
  // "before-loop" followed by "managers" places the publishing of the loop between those two
  // hooks, and "after-loop" shows that it was withdrawn before AfterLoop.
  EXPECT_EQ(hooks.steps, (std::vector<std::string>{"gui-config", "crash-reporter", "before-loop", "managers",
                                                   "services", "channel", "before-run", "after-loop"}));
  EXPECT_EQ(hooks.thread, "CirrolaMain");
  EXPECT_EQ(Kore::CMessageLoop::g_UILoop, nullptr);
  EXPECT_FALSE(module.InstanceExisted());
  EXPECT_NE(module.GetInstanceEvent(), nullptr);
  // The identity names the running test program, so this expectation depends on the binary being
  // called czlogin_base_tests.
  std::string exe = Util::Sys::GetExeDir().ToUtf8() + "czlogin_base_tests";
  EXPECT_EQ(hooks.identity, "Czdrive CirrolaDisk " + exe + " czlogin_base_tests 1.0.2040 lcid 2052");

  // A second module of the same name finds the event; its own run goes on.
  RecordingHooks second;
  // The first module is still in scope and both hooks objects carry the same default event name.
  // The first recorded step shows that the notice comes before the GUI question.
  CAppModule again(&second);
  EXPECT_EQ(again.Run(), S_OK);
  EXPECT_TRUE(again.InstanceExisted());
  ASSERT_FALSE(second.steps.empty());
  EXPECT_EQ(second.steps.front(), "instance-exists");
  EXPECT_EQ(second.steps.back(), "after-loop");
}

// The fake framework would succeed, so the missing package alone ends the run. WantsGuiConfig is
// asked before the bootstrap, and AfterLoop is not reached.
TEST_F(Bootstrap, FailedBootstrapEndsTheRunWithEFail) {
  std::string missing = root_ + "/none/platform.zpc";
  setenv("CIRROLA_PLATFORM_PACKAGE", missing.c_str(), 1);
  gantry_.Install();
  RecordingHooks hooks;
  CAppModule module(&hooks);
  const char* argv[] = {"czlogin"};
  ASSERT_TRUE(module.ParseCommandLine(1, argv));
  EXPECT_EQ(module.Run(), E_FAIL);
  // No crash reporter, no loop, no manager.
  EXPECT_EQ(hooks.steps, std::vector<std::string>{"gui-config"});
  EXPECT_TRUE(HasLine(Log(), "COVIMBase::InitPlatform", "Util::CoreCenter::InitPlatform(" + missing + ")失败！"));
  // The shutdown wrote the log out by itself.
  EXPECT_NE(Read(log_).find("InitPlatform(" + missing), std::string::npos);
}

// Package and results would both fail a GUI configuration, so S_OK with zero tries proves it was
// skipped, while the last step proves that the run still went to its end.
TEST_F(Bootstrap, UninstallSkipsOnlyTheGuiConfiguration) {
  setenv("CIRROLA_PLATFORM_PACKAGE", MakePackage("noconfig", false).c_str(), 1);
  gantry_.results = {0, 0};
  gantry_.Install();
  RecordingHooks hooks;
  CAppModule module(&hooks);
  const char* argv[] = {"czlogin", "uninstall"};
  module.ParseCommandLine(2, argv);
  EXPECT_EQ(module.Run(), S_OK);
  EXPECT_EQ(gantry_.tries, 0);
  EXPECT_EQ(gantry_.factories, 0);
  EXPECT_EQ(hooks.steps.back(), "after-loop");
}

}  // namespace
