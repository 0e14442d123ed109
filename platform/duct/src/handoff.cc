/*
 * Takes over what the launcher passes through the environment: a token and, optionally, the number
 * of an open socket. TakeLauncherHandoff reads both variables and removes them, so later child
 * processes do not inherit them and a second call finds nothing. The token and the socket are
 * judged separately, each with its own error text.
 */
#include "handoff.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace duct {

std::string TakeSecretVariable(const char* name) {
  char* value = std::getenv(name);
  if (!value) return std::string();
  std::string copy(value);
  // unsetenv only drops the entry and may leave its bytes in memory, so the value is overwritten
  // in place first, after the copy is made.
  OPENSSL_cleanse(value, std::strlen(value));
  unsetenv(name);
  return copy;
}

// Accepts only a connected-type Unix stream socket and sets the flags on it. On failure the
// descriptor is left open.
bool AdoptSocket(int fd, std::string* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = "descriptor " + std::to_string(fd) + " is not open";
    return false;
  }
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  if (!S_ISSOCK(st.st_mode) || getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) {
    *error = "descriptor " + std::to_string(fd) + " is not a Unix socket";
    return false;
  }
  len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
    *error = "descriptor " + std::to_string(fd) + " is not a stream socket";
    return false;
  }
  int listening = 0;
  len = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) {
    *error = "descriptor " + std::to_string(fd) + " is a listening socket, not a connection";
    return false;
  }
  // The existing flags are read first and the new ones added, so that setting them does not clear
  // others.
  int fdflags = fcntl(fd, F_GETFD);
  int flflags = fcntl(fd, F_GETFL);
  if (fdflags < 0 || flflags < 0 || fcntl(fd, F_SETFD, fdflags | FD_CLOEXEC) != 0 ||
      fcntl(fd, F_SETFL, flflags | O_NONBLOCK) != 0) {
    *error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

LauncherHandoff TakeLauncherHandoff() {
  LauncherHandoff handoff;
  // Asked before the variable is taken, because TakeSecretVariable returns an empty string both
  // for an unset variable and for an empty one.
  bool had_token = std::getenv(kTokenVariable) != nullptr;
  std::string token = TakeSecretVariable(kTokenVariable);
  if (!had_token) {
    handoff.token_error = std::string(kTokenVariable) + " is not set";
  } else if (token.size() < kMinTokenBytes) {
    handoff.token_error = std::string(kTokenVariable) + " is shorter than " + std::to_string(kMinTokenBytes) +
                          " bytes";
    OPENSSL_cleanse(&token[0], token.size());
  } else {
    handoff.token = std::move(token);
  }

  const char* fd_text = std::getenv(kSocketVariable);
  if (fd_text) {
    // Copied first, since the pointer from getenv may not be used after unsetenv.
    std::string text(fd_text);
    unsetenv(kSocketVariable);
    char* end = nullptr;
    errno = 0;
    long fd = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves *end at 'x' and is
    // refused. Empty text needs its own test because *end is then the terminator, and errno,
    // cleared above, reports overflow.
    if (text.empty() || *end != '\0' || errno != 0 || fd < 0 || fd > 1 << 20) {
      handoff.fd_error = std::string(kSocketVariable) + " is not a descriptor number";
    } else if (AdoptSocket(static_cast<int>(fd), &handoff.fd_error)) {
      handoff.fd = static_cast<int>(fd);
    }
  }
  return handoff;
}

}  // namespace duct
