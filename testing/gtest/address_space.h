// How much memory a piece of a test takes, run in a child: how far the
// address space rises (a buffer a library reserves and gives back counts
// though its pages were never touched, what the peak of resident memory
// cannot see), and the peak of resident memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace testing_support {

// A number of KiB from this process's /proc status ("VmPeak", "VmSize");
// -1 without it.
inline long StatusKiB(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  const size_t n = std::strlen(key);
  while (kib < 0 && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') kib = std::atol(line + n + 1);
  std::fclose(f);
  return kib;
}

// How far (KiB) the address space of a child that runs body rose above its
// size before, at its highest. The child may hold at most 3 GiB of address
// space, so that a missing check shows without stalling the machine. -1
// when body gave false or the child did not end normally.
inline long AddressSpaceRiseOfChild(const std::function<bool()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit lim{3ul << 30, 3ul << 30};
    setrlimit(RLIMIT_AS, &lim);
    const long before = StatusKiB("VmSize");
    long rise = body() ? StatusKiB("VmPeak") - before : -1;
    if (before < 0) rise = -1;
    const bool sent = write(fds[1], &rise, sizeof rise) == static_cast<ssize_t>(sizeof rise);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  long rise = -1;
  if (pid < 0 || read(fds[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return rise;
}

// Peak resident memory (KiB) of a child (3 GiB of address space at most)
// that runs body; -1 when body gave false or the child did not end normally
// (a failed allocation ends the child, never its test run).
inline long PeakResidentOfChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{3ul << 30, 3ul << 30};
    setrlimit(RLIMIT_AS, &lim);
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ru.ru_maxrss : -1;
}

}  // namespace testing_support
