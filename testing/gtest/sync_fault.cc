/*
 * Makes fsync fail on demand: while g_error is non-zero it returns -1 with that errno, otherwise
 * it forwards to the next fsync in the dynamic linker's search order. A FailingSyncs sets g_error
 * for its lifetime and works out its count from g_failed. OpenFilesBelow is independent of both
 * and reads /proc/self/fd.
 */
#include "sync_fault.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> g_error{0};
std::atomic<int> g_failed{0};
}  // namespace

extern "C" int fsync(int fd) {
  if (const int error = g_error.load()) {
    g_failed.fetch_add(1);
    errno = error;
    return -1;
  }
  using Sync = int (*)(int);
  static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace testing_support {

// g_failed is never reset: with 5 failures before construction and 7 now, failed() gives 2.
FailingSyncs::FailingSyncs(int error) : before_(g_failed.load()) { g_error.store(error); }
FailingSyncs::~FailingSyncs() { g_error.store(0); }
int FailingSyncs::failed() const { return g_failed.load() - before_; }

std::vector<std::string> OpenFilesBelow(const std::string& folder) {
  std::vector<std::string> found;
  // The slash keeps /tmp/ab out when the folder is /tmp/a.
  const std::string prefix = folder + "/";
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return found;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<size_t>(n));
    if (path.compare(0, prefix.size(), prefix) == 0) found.push_back(path);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace testing_support
