// What the launcher hands a program in its environment:
//   CIRROLA_DUCT_TOKEN  the one-time token of this launch (at least 16 bytes)
//   CIRROLA_DUCT_FD     optional: number of a connected Unix stream socket
// Both are taken out once: the token's bytes are overwritten where the
// environment kept them (so /proc/<pid>/environ no longer shows it) and
// both variables are removed, so no child program inherits them; the socket
// is marked close-on-exec.
#pragma once

#include <string>

namespace duct {

constexpr const char* kTokenVariable = "CIRROLA_DUCT_TOKEN";
constexpr const char* kSocketVariable = "CIRROLA_DUCT_FD";
constexpr size_t kMinTokenBytes = 16;

struct LauncherHandoff {
  std::string token;      // empty when none (or an unusable one) was given
  std::string token_error;  // why the token was not taken, for a log line
  int fd = -1;            // -1 when no socket was handed down
  std::string fd_error;   // why a handed-down socket was not taken
};

// Reads and clears the two variables. Runs once per process, at start-up
// on the main thread (the environment is not thread-safe).
LauncherHandoff TakeLauncherHandoff();

// The value of a variable, overwritten in place and removed afterwards;
// empty when it is not set.
std::string TakeSecretVariable(const char* name);

// Checks that fd is a connected Unix stream socket and makes it
// close-on-exec and non-blocking.
bool AdoptSocket(int fd, std::string* error);

}  // namespace duct
