// The relay alone, in a process of its own, so that a benchmark can read its CPU
// time and memory apart from the server's and the player's. Registers one
// source, prints
//   pid=<its process id>
//   relay=<local URL of the source through the relay>
// and serves until standard input closes.
//
// Usage: relay_bench_peer <authority file> <https URL of the source> [cookie]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "proxy_server.h"
#include "relay_log.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ca-file source-url [cookie]\n", argv[0]);
    return 2;
  }
  // No trace, as in the player, which has no console; RELAY_BENCH_TRACE=<file>
  // writes it to that file instead (to look into a run).
  static FILE* trace_file = std::getenv("RELAY_BENCH_TRACE") ? std::fopen(std::getenv("RELAY_BENCH_TRACE"), "w") : nullptr;
  if (trace_file) {
    flowpipe::set_trace_sink([](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), trace_file);
      std::fflush(trace_file);
    });
  } else {
    flowpipe::set_trace_sink(nullptr);
  }
  flowpipe::relay_options options;
  options.ca_file = argv[1];
  flowpipe::proxy_server relay(options);
  relay.start();
  const std::string local = relay.register_source(argv[2], argc > 3 ? argv[3] : "sid=bench");
  if (relay.port() == 0) {
    std::fprintf(stderr, "the relay did not bind a port\n");
    return 1;
  }
  std::printf("pid=%d\nrelay=%s\n", static_cast<int>(getpid()), local.c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  relay.shutdown();
  return 0;
}
