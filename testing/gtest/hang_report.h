// A test that hangs is ended by the test runner's timeout with no word on
// where it stood. HangReport, a GoogleTest listener, watches each test and
// the program's set-up and tear-down: one still running after the limit has
// every thread's stack printed to stderr (by gdb, attached for the moment it
// takes) and is then left to the runner.
//
//   ::testing::UnitTest::GetInstance()->listeners().Append(
//       new testing_support::HangReport(std::chrono::seconds(60)));
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class HangReport : public ::testing::EmptyTestEventListener {
 public:
  explicit HangReport(std::chrono::seconds limit) : m_limit(limit) {}

  void OnTestProgramStart(const ::testing::UnitTest&) override {
    m_watch = std::thread([this] { Watch(); });
  }

  void OnEnvironmentsSetUpStart(const ::testing::UnitTest&) override { Arm("the test program's set-up"); }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override { Disarm(); }
  void OnTestStart(const ::testing::TestInfo& test) override {
    Arm(std::string(test.test_suite_name()) + "." + test.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { Disarm(); }
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest&) override { Arm("the test program's tear-down"); }
  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest&) override { Disarm(); }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
      m_changed.notify_all();
    }
    if (m_watch.joinable()) m_watch.join();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Arm(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_test = what;
    m_deadline = Clock::now() + m_limit;
    m_running = true;
    m_changed.notify_all();
  }

  void Disarm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_changed.notify_all();
  }

  void Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      if (!m_running) {
        m_changed.wait(lock);
        continue;
      }
      const Clock::time_point deadline = m_deadline;
      if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_running && !m_stop &&
          m_deadline == deadline) {
        const std::string test = m_test;
        m_running = false;  // once per test
        lock.unlock();
        PrintStacks(test);
        lock.lock();
      }
    }
  }

  void PrintStacks(const std::string& test) const {
    std::fprintf(stderr, "\n%s has run for %lld s; the stacks of its threads:\n", test.c_str(),
                 static_cast<long long>(m_limit.count()));
    std::fflush(stderr);
    const pid_t self = getpid();
    const std::string target = std::to_string(self);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(2, 1);
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, 0);
      // The main thread (1) comes last, where a log's end is read.
      execlp("gdb", "gdb", "-batch", "-nx", "-iex", "set print thread-events off", "-p", target.c_str(), "-ex",
             "thread apply all bt 24", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return;
    // Where the kernel only lets a process trace its descendants, gdb may
    // trace this one by name.
    prctl(PR_SET_PTRACER, pid, 0, 0, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      std::fprintf(stderr, "(gdb could not print them: status %d)\n", status);
    std::fflush(stderr);
  }

  const std::chrono::seconds m_limit;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::thread m_watch;
  std::string m_test;
  Clock::time_point m_deadline;
  bool m_running = false;
  bool m_stop = false;
};

}  // namespace testing_support
