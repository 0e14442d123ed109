// Helpers of the notifier tests: a temporary folder tree, file helpers and a
// loop driven by hand (its clock moves only when told; the descriptor is
// polled on request).
#ifndef WATCHNODE_TESTS_TEST_SUPPORT_H_
#define WATCHNODE_TESTS_TEST_SUPPORT_H_

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "notifier_loop.h"
#include "temp_folder.h"

namespace cirrola {
namespace testing_support {

class TempTree {
 public:
  TempTree() {
    root_ = cirrola_testing::MakeTempFolder("shellnotify-");
    for (const char* dir : {"src", "src2", "Desktop", "Downloads", "home", "elsewhere"})
      std::filesystem::create_directories(root_ + "/" + dir);
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string operator()(const std::string& relative) const { return root_ + "/" + relative; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Waits (bounded) until |done| holds; true when it did.
inline bool WaitFor(const std::function<bool()>& done, int limit_ms = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ManualLoop : public NotifierLoop {
 public:
  void SetDelegate(Delegate* delegate) override { delegate_ = delegate; }
  bool WatchFd(int fd) override {
    fd_ = fd;
    return fail_watch_ ? false : true;
  }
  void UnwatchFd() override { fd_ = -1; }
  void ArmTimer(uint64_t delay_ms) override {
    armed_ = true;
    due_ = now_ + delay_ms;
  }
  void DisarmTimer() override { armed_ = false; }
  uint64_t NowMs() override { return now_; }

  // Moves the clock and fires the timer when it is due.
  void Advance(uint64_t ms) {
    now_ += ms;
    if (armed_ && now_ >= due_) {
      armed_ = false;
      delegate_->OnTimer();
    }
  }
  // Delivers what the descriptor has (the kernel queues inotify events while
  // the file operation runs, so they are there when it has returned).
  void Pump() {
    while (fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) != 1) return;
      delegate_->OnReadable();
    }
  }

  bool armed() const { return armed_; }
  uint64_t due_in() const { return due_ - now_; }
  int fd() const { return fd_; }
  void set_fail_watch(bool fail) { fail_watch_ = fail; }

 private:
  Delegate* delegate_ = nullptr;
  int fd_ = -1;
  bool armed_ = false;
  bool fail_watch_ = false;
  uint64_t due_ = 0;
  uint64_t now_ = 1000000;
};

}  // namespace testing_support
}  // namespace cirrola

#endif  // WATCHNODE_TESTS_TEST_SUPPORT_H_
