// A stand-in login program for the signer check's tests: it prints "ready"
// once it runs and then waits. SIGTERM ends it with exit code 0, unless it
// was started with "--ignore-term", in which case only SIGKILL ends it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
void OnTerm(int) { _exit(0); }
}  // namespace

int main(int argc, char** argv) {
  const bool ignoreTerm = argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0;
  signal(SIGTERM, ignoreTerm ? SIG_IGN : OnTerm);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
