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
  explicit HangReport(std::chrono::seconds limit) : m_watch(new Watch(limit)) {}

  void OnTestProgramStart(const ::testing::UnitTest&) override {
    // Detached, and its state never freed: a test that ends the process with
    // exit(), or a forked child of one, has nothing to join or tear down.
    std::thread([w = m_watch] { w->Run(); }).detach();
  }

  void OnEnvironmentsSetUpStart(const ::testing::UnitTest&) override { m_watch->Arm("the test program's set-up"); }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override { m_watch->Disarm(); }
  void OnTestStart(const ::testing::TestInfo& test) override {
    m_watch->Arm(std::string(test.test_suite_name()) + "." + test.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { m_watch->Disarm(); }
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest&) override {
    m_watch->Arm("the test program's tear-down");
  }
  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest&) override { m_watch->Disarm(); }

 private:
  using Clock = std::chrono::steady_clock;

  struct Watch {
    explicit Watch(std::chrono::seconds l) : limit(l) {}

    const std::chrono::seconds limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::string what;
    Clock::time_point deadline;
    bool armed = false;

    void Arm(const std::string& w) {
      std::lock_guard<std::mutex> lock(mutex);
      what = w;
      deadline = Clock::now() + limit;
      armed = true;
      changed.notify_all();
    }

    void Disarm() {
      std::lock_guard<std::mutex> lock(mutex);
      armed = false;
      changed.notify_all();
    }

    void Run() {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        if (!armed) {
          changed.wait(lock);
          continue;
        }
        const Clock::time_point due = deadline;
        if (changed.wait_until(lock, due) == std::cv_status::timeout && armed && deadline == due) {
          const std::string stalled = what;
          armed = false;  // once for each
          lock.unlock();
          PrintStacks(stalled);
          lock.lock();
        }
      }
    }

    void PrintStacks(const std::string& stalled) const {
      std::fprintf(stderr, "\n%s has run for %lld s; the stacks of its threads:\n", stalled.c_str(),
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      // Where the kernel lets a process be traced only by its ancestors, the
      // debugger (a child) is let in by name.
      prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
      const std::string target = std::to_string(getpid());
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
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "(gdb could not print them: status %d)\n", status);
      std::fflush(stderr);
    }
  };

  Watch* const m_watch;
};

}  // namespace testing_support
