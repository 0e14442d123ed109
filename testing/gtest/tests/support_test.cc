// The test programs' own support: the report of a test that hangs, and the
// stop of a test's X server, against stand-in processes; temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.h"
#include "x_server.h"

namespace {

std::string RunAndRead(const std::string& command) {
  // The report goes to stderr, so 2>&1 is needed to get it into the pipe along with GoogleTest's
  // own output.
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The child sleeps 3 s under a limit of 1 s, so the report falls inside the sleep. The PASSED line
// can only come if the process runs on after gdb has detached.
TEST(HangReport, PrintsTheStacksOfATestPastItsLimitAndLetsItFinish) {
  const std::string out = RunAndRead(HANG_CHILD);
  EXPECT_NE(out.find("Child.Hangs has run for 1 s; the stacks of its threads:"), std::string::npos) << out;
  EXPECT_NE(out.find("SleepsPastTheLimit"), std::string::npos) << "the hung test's own frame: " << out;
  EXPECT_NE(out.find("Thread 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << "the test runs on: " << out;
}

TEST(HangReport, LeavesNothingToTearDownWhenATestEndsTheProcess) {
  // This program runs the report too: a test that calls exit() ends with its
  // own code, in a forked child and in a fresh process.
  EXPECT_EXIT(std::exit(3), ::testing::ExitedWithCode(3), "");
  // The threadsafe style runs the test program afresh for the child instead of only forking, so
  // main and its listener start again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(4), ::testing::ExitedWithCode(4), "");
}

// Counted in the forked server's own copy; the parent's stays 0, so each new server starts from 0.
std::atomic<int> g_terms{0};

// A stand-in server that ends only at its n-th SIGTERM (0: never).
pid_t DeafServer(int endAt) {
  // The child writes its byte only once the handler is installed. Without that wait an early
  // SIGTERM would take the default action and end the server at once.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // A signal handler must be a plain function, so the lambda cannot capture endAt and reads it
    // from a static.
    static int s_endAt;
    s_endAt = endAt;
    struct sigaction sa {};
    sa.sa_handler = [](int) {
      // The count is raised before the comparison: endAt 3 exits at the third signal, while 0 is
      // never matched because the first value compared is 1.
      if (++g_terms == s_endAt) _exit(0);
    };
    sigaction(SIGTERM, &sa, nullptr);
    if (write(ready[1], "r", 1) != 1) _exit(2);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that dies before writing gives end of file, and
  // the result is -1 rather than a read that blocks forever.
  close(ready[1]);
  char c;
  const ssize_t got = read(ready[0], &c, 1);
  close(ready[0]);
  return got == 1 ? pid : -1;
}

TEST(StopXServer, EndsAServerThatMissedTheFirstSignalAndKillsOneThatTakesNone) {
  using Clock = std::chrono::steady_clock;
  const pid_t missed = DeafServer(3);
  ASSERT_GT(missed, 0);
  auto began = Clock::now();
  testing_support::StopXServer(missed);
  // StopXServer signals about every 100 ms, so the third SIGTERM comes after roughly 200 ms, well
  // within the bound.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(waitpid(missed, nullptr, WNOHANG), -1) << "waited for: no such child left";

  const pid_t deaf = DeafServer(0);
  ASSERT_GT(deaf, 0);
  began = Clock::now();
  testing_support::StopXServer(deaf);
  // 50 rounds of 10 sleeps of 10 ms make 5 s before SIGKILL; the bound leaves 100 ms of slack.
  EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(4900)) << "killed only after five seconds";
  EXPECT_EQ(waitpid(deaf, nullptr, WNOHANG), -1);
}

// TMPDIR for the length of a scope; the value before comes back at its end.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& value) {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old) old_ = old;
    setenv("TMPDIR", value.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  bool had_ = false;
  std::string old_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // The mask drops the file type bits and keeps the permissions; a failed stat gives 0, which
  // matches neither mode expected below.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TempFolder, FoldersAndFilesGoWhereTmpdirSaysAndTheFolderGoesWithItsObject) {
  // Declared before tmpdir and so destroyed after it: TMPDIR is put back first, then the base goes
  // with whatever the test left in it.
  cirrola_testing::TempFolder base("support-base-");
  ScopedTmpdir tmpdir(base.path());
  EXPECT_EQ(cirrola_testing::TempBase(), base.path());

  const std::string a = cirrola_testing::MakeTempFolder("support-");
  const std::string b = cirrola_testing::MakeTempFolder("support-");
  EXPECT_NE(a, b);
  for (const std::string& made : {a, b}) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(made.rfind(base.path() + "/support-", 0), 0u) << made;
    EXPECT_TRUE(std::filesystem::is_directory(made)) << made;
    EXPECT_EQ(ModeOf(made), 0700u) << made;
  }

  std::string file;
  const int fd = cirrola_testing::MakeTempFile("support-file-", &file);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(file.rfind(base.path() + "/support-file-", 0), 0u) << file;
  EXPECT_EQ(ModeOf(file), 0600u) << file;

  std::string inner;
  {
    cirrola_testing::TempFolder scoped("support-scoped-");
    inner = scoped.path();
    ASSERT_EQ(inner.rfind(base.path() + "/support-scoped-", 0), 0u) << inner;
    std::filesystem::create_directories(inner + "/deep/er");
    std::ofstream(inner + "/deep/er/file") << "content";
  }
  EXPECT_FALSE(std::filesystem::exists(inner)) << inner;
}

TEST(TempFolder, ATmpdirThatNamesNoFolderMakesNothingAndSaysSo) {
  cirrola_testing::TempFolder base("support-base-");
  ScopedTmpdir tmpdir(base.path() + "/missing");
  EXPECT_THROW(cirrola_testing::TempBase(), std::runtime_error);
  EXPECT_THROW(cirrola_testing::MakeTempFolder("support-"), std::runtime_error);
  std::string file = "untouched";
  EXPECT_THROW(cirrola_testing::MakeTempFile("support-", &file), std::runtime_error);
  // The path is handed over only after mkstemp succeeds, so a failure leaves the caller's string
  // alone.
  EXPECT_EQ(file, "untouched");
  EXPECT_THROW(cirrola_testing::TempFolder("support-"), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_empty(base.path()));
}

}  // namespace
