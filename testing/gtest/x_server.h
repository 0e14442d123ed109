// Ends an X server that a test started, and waits for it.
//
// The server takes SIGTERM by setting a flag that its main loop reads before
// it goes to sleep: a signal that lands between that check and the sleep goes
// unseen until the next event, which on an idle display is the screen saver's
// timer, ten minutes away. So the signal is sent again until the server is
// gone; after five seconds it is killed.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

inline void StopXServer(pid_t pid) {
  if (pid <= 0) return;
  for (int round = 0; round < 50; ++round) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 10; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) return;  // gone (or not our child)
      ::usleep(10 * 1000);
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace testing_support
