// The skeleton in a program of its own: exit status and log of a failed
// bootstrap, and the single-instance event across processes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

struct Probe {
  pid_t pid = -1;
  int out = -1;
};

class Process : public SkeletonTest {
 protected:
  void SetUp() override {
    SkeletonTest::SetUp();
    // Each test its own event, so that parallel runs never meet.
    event_ = "{0F86E5A0-79A0-4B89-A197-256B95AA298E}-" + std::to_string(getpid());
  }
  Probe Start(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.push_back(*e);
    envs.push_back("PROBE_EVENT=" + event_);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& s : envs) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{PROBE_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    Probe p;
    EXPECT_EQ(posix_spawn(&p.pid, PROBE_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    p.out = fds[0];
    return p;
  }
  // Reads a line of the probe's output ("" at its end).
  static std::string Line(const Probe& p) {
    std::string line;
    char c;
    while (read(p.out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Waits for the probe; its exit status, or -signal.
  static int Wait(Probe* p, std::string* rest = nullptr) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(p->out, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p->out);
    int status = 0;
    waitpid(p->pid, &status, 0);
    if (rest) *rest = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  std::string ProbeLog() { return Read(root_ + "/config/Orvane/Logs/czlogin_base_probe.zlg"); }
  std::string event_;
};

// E_FAIL as a process's exit status: its low eight bits.
constexpr int kEFailStatus = static_cast<int>(0x80004005u & 0xFF);

TEST_F(Process, MissingPackageEndsWithEFailAndItsLogText) {
  std::string missing = root_ + "/none/platform.zpc";
  Probe p = Start({"CIRROLA_PLATFORM_PACKAGE=" + missing});
  std::string out;
  EXPECT_EQ(Wait(&p, &out), kEFailStatus);
  EXPECT_EQ(out, "");  // the loop never ran
  std::string log = ProbeLog();
  EXPECT_NE(log.find("L2 [COVIMBaseLog] covim_base.cc("), std::string::npos) << log;
  EXPECT_NE(log.find("COVIMBase::InitPlatform: Util::CoreCenter::InitPlatform(" + missing + ")失败！\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("COVIMBase::InitPlatformGantryConfig: 检测config文件不存在，程序初始化失败\n"), std::string::npos);
}

TEST_F(Process, MissingPlatformConfigEndsWithEFail) {
  Probe p = Start({"CIRROLA_PLATFORM_PACKAGE=" + MakePackage("noconfig", false), "PROBE_GANTRY=fail-once"});
  EXPECT_EQ(Wait(&p), kEFailStatus);
  std::string log = ProbeLog();
  EXPECT_NE(log.find("COVIMBase::InitPlatformGantryConfig: 检测config文件不存在，程序初始化失败\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("InitPlatform("), std::string::npos) << log;
  // The second try of the framework's configuration worked: no line of its own.
  EXPECT_EQ(log.find("Util::Boot::InitPlatformGantryConfig()失败！"), std::string::npos);
}

TEST_F(Process, WholePackageRunsTheLoopAndExitsWithZero) {
  Probe p = Start({"CIRROLA_PLATFORM_PACKAGE=" + MakePackage("ok")}, {"switch"});
  EXPECT_EQ(Line(p), "running " + std::to_string(p.pid));
  EXPECT_EQ(Wait(&p), 0);
  EXPECT_EQ(ProbeLog().find("COVIMBaseLog"), std::string::npos);
}

TEST_F(Process, SecondStartFindsTheEventAndStartsAnyway) {
  std::string pkg = MakePackage("ok");
  Probe first = Start({"CIRROLA_PLATFORM_PACKAGE=" + pkg, "PROBE_HOLD_MS=20000"});
  ASSERT_EQ(Line(first), "running " + std::to_string(first.pid));
  Probe second = Start({"CIRROLA_PLATFORM_PACKAGE=" + pkg});
  std::string out;
  EXPECT_EQ(Wait(&second, &out), 0);
  // The earlier instance is found and left alone; the second still runs.
  EXPECT_NE(out.find("instance-exists"), std::string::npos) << out;
  EXPECT_NE(out.find(" " + std::to_string(first.pid)), std::string::npos) << out;
  EXPECT_NE(out.find("running " + std::to_string(second.pid)), std::string::npos);
  EXPECT_EQ(kill(first.pid, 0), 0);
  kill(first.pid, SIGTERM);
  Wait(&first);
  // Once it is gone, a new start owns the event again.
  Probe third = Start({"CIRROLA_PLATFORM_PACKAGE=" + pkg});
  EXPECT_EQ(Wait(&third, &out), 0);
  EXPECT_EQ(out.find("instance-exists"), std::string::npos) << out;
}

}  // namespace
