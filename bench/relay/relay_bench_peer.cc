// Starts a loopback HTTPS server (throw-away test authority) serving one file
// of random bytes and the relay in front of it, prints
//   ca=<authority file>
//   direct=<https URL of the file>
//   relay=<local URL of the same file through the relay>
// and serves until standard input closes.
//
// Usage: relay_bench_peer [size in MiB, default 256]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>

#include "https_test_server.h"
#include "proxy_server.h"
#include "relay_log.h"
#include "test_pki.h"

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  std::string file(mib << 20, '\0');
  std::mt19937_64 random(1);
  for (size_t i = 0; i + 8 <= file.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(&file[i], &v, 8);
  }

  cirrola_testing::test_pki pki;
  cirrola_testing::https_test_server server(pki.localhost().cert_file, pki.localhost().key_file);
  server.add_file("/media/file.bin", std::move(file));
  const std::string direct =
      "https://localhost:" + std::to_string(server.port()) + "/media/file.bin?sig=bench";

  flowpipe::set_trace_sink(nullptr);  // as in the player, which has no console
  flowpipe::relay_options options;
  options.ca_file = pki.ca_file();
  flowpipe::proxy_server relay(options);
  relay.start();
  const std::string local = relay.register_source(direct, "sid=bench");

  std::printf("ca=%s\ndirect=%s\nrelay=%s\n", pki.ca_file().c_str(), direct.c_str(), local.c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  relay.shutdown();
  server.stop();
  return 0;
}
