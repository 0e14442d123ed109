// TCP sockets on 127.0.0.1 for test servers: bound to a free (or given) port,
// listening or not.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace cirrola_testing {

// A socket set up by BindLoopback/ListenLoopback. On success fd is the
// socket (close-on-exec, owned by the caller) and port the port it is bound
// to; on failure fd is -1 and error says which step failed and why.
struct LoopbackSocket {
  int fd = -1;
  uint16_t port = 0;
  std::string error;

  bool ok() const { return fd >= 0; }
};

namespace loopback_detail {

inline LoopbackSocket Fail(int fd, const std::string& step) {
  const int err = errno;
  if (fd >= 0) close(fd);
  LoopbackSocket failed;
  failed.error = step + ": " + std::strerror(err);
  return failed;
}

}  // namespace loopback_detail

// A TCP socket bound to 127.0.0.1:port (0 takes a free port) that does not
// listen, so connections to it are refused. reuse_address sets SO_REUSEADDR
// before binding.
inline LoopbackSocket BindLoopback(uint16_t port = 0, bool reuse_address = false) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return loopback_detail::Fail(fd, "socket");
  const int one = 1;
  if (reuse_address && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    return loopback_detail::Fail(fd, "SO_REUSEADDR");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return loopback_detail::Fail(fd, "bind 127.0.0.1:" + std::to_string(port));
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return loopback_detail::Fail(fd, "getsockname");
  LoopbackSocket bound;
  bound.fd = fd;
  bound.port = ntohs(addr.sin_port);
  return bound;
}

// The same socket, listening with the given backlog.
inline LoopbackSocket ListenLoopback(int backlog, uint16_t port = 0, bool reuse_address = false) {
  LoopbackSocket s = BindLoopback(port, reuse_address);
  if (s.ok() && listen(s.fd, backlog) != 0) return loopback_detail::Fail(s.fd, "listen");
  return s;
}

// True when process pid holds a socket listening on 127.0.0.1:port. A server
// started on a port found free may lose it to another process before it
// binds; a connection that is taken then only shows that someone listens.
inline bool ProcessListensOn(pid_t pid, uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::set<std::string> inodes;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // column titles
  while (std::getline(tcp, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string sl, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> sl >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (address == local && state == "0A") inodes.insert("socket:[" + inode + "]");
  }
  if (inodes.empty()) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    char target[64];
    const ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (inodes.count(target) != 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace cirrola_testing
