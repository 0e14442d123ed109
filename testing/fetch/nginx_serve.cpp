// The loopback nginx of nginx_server.h as a program, for tests in other
// languages: serves <root> (and <root> under /slow/ at <limit-rate> when
// given), prints "<port> <access-log>" on one line, and stops nginx when its
// standard input closes (or on SIGTERM/SIGINT).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "nginx_server.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: fetch_nginx_serve <root> [limit-rate]\n";
    return 2;
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  try {
    fetchtest::NginxServer server(argv[1], argc > 2 ? argv[2] : "");
    std::cout << server.port() << " " << server.accessLogPath() << std::endl;
    char buffer[256];
    while (!g_stop) {
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0 && errno != EINTR) break;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
