// Settings of a relay, fixed at its construction.
#ifndef CIRROLACINE_RELAY_RELAY_OPTIONS_H_
#define CIRROLACINE_RELAY_RELAY_OPTIONS_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace flowpipe {

// The waiting steps of a session, in the order of their timer slots.
enum step : int {
  step_read_client = 0,
  step_resolve = 1,
  step_connect = 2,
  step_handshake = 3,
  step_write_server = 4,
  step_read_server = 5,
  step_write_client = 6,
  step_count = 7,
};

using step_timeouts = std::array<std::chrono::milliseconds, step_count>;

// Time-outs of the session's steps, in milliseconds.
inline step_timeouts default_step_timeouts() {
  using std::chrono::milliseconds;
  return {milliseconds(300000), milliseconds(15000), milliseconds(30000), milliseconds(30000),
          milliseconds(15000),  milliseconds(30000), milliseconds(5000000)};
}

struct relay_options {
  // PEM file of the certificate authorities that sources must chain to. Empty:
  // the system's trust store.
  std::string ca_file;

  // Time-out of each waiting step of a session.
  step_timeouts timeouts = default_step_timeouts();

  // Picks the port of each bind try. Empty: a random port from 30000 to 59999.
  std::function<uint16_t()> choose_port;
};

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_RELAY_OPTIONS_H_
