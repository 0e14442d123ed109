// Files a hostile local party can put where the secure edit module is looked
// for: things that are no regular file, one whose read fails, one nobody may
// read, an empty one and one too large. Shared by the format tests (the
// reader and the binding, no display) and the control tests.
#pragma once

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "czlogin/pwdedit/module_format.h"

namespace pwdtest {

struct HostileFile {
  const char* name;
  // Makes the file at path; false when it could not be made.
  std::function<bool(const std::string& path)> make;
  // Whether the reader must take it (an empty regular file is a file).
  bool readable;
  // Whether it is to be read as a user (AsUser): root reads it otherwise.
  bool asUser = false;
};

inline std::vector<HostileFile> HostileFiles() {
  return {
      {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, false},
      // Opening it for reading waits for a writer unless told not to.
      {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, false},
      // A device that never ends.
      {"device", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }, false},
      // Opens as a regular file; the first read fails (EIO: nothing is
      // mapped at address 0).
      {"read error", [](const std::string& p) { return symlink("/proc/self/mem", p.c_str()) == 0; }, false},
      {"unreadable",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0000);
         if (fd < 0) return false;
         const bool ok = write(fd, "KSSESIG1", 8) == 8;
         close(fd);
         return ok;
       },
       false, true},
      {"empty",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         return fd >= 0 && close(fd) == 0;
       },
       true},
      // One byte above the bound, sparse (no disk space used).
      {"oversized",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         if (fd < 0) return false;
         const bool ok = ftruncate(fd, static_cast<off_t>(SafeEditFormat::kMaxFileSize) + 1) == 0;
         close(fd);
         return ok;
       },
       false},
  };
}

// Runs work (which opens the file) on this thread with the file-system user
// "nobody" when the process is root and the kind asks for it, so that the
// file's permissions count as they do for a user (the folders on the way
// must let others pass). Other threads keep their rights.
inline void AsUser(const HostileFile& kind, const std::function<void()>& work) {
  const bool root = kind.asUser && geteuid() == 0;
  if (root) setfsuid(65534);
  work();
  if (root) setfsuid(0);
}

// Runs work on this thread; it may open the FIFO at path and wait there.
// When it has not ended after a generous while, a writer opens and closes
// the FIFO so that it does end; the answer says whether that was needed
// (the work hung).
inline bool HungOnFifo(const std::string& path, const std::function<void()>& work) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::atomic<bool> hung{false};
  std::thread watch([&] {
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return;
    hung = true;
    while (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w >= 0) close(w);
    }
  });
  work();
  finished.set_value();
  watch.join();
  return hung;
}

}  // namespace pwdtest
