// A Node.js script run as a child process of a C++ test: a loopback service
// that prints "PORT <n>" once it listens and ends when its standard input
// closes or on SIGTERM (testing/net/child_service.js). Stopped, and waited
// for, by Stop or the destructor.
//
// Thread ownership: one test thread.
#ifndef TESTING_NET_NODE_CHILD_H_
#define TESTING_NET_NODE_CHILD_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cirrola_testing {

// Starts |argv| (argv[0] a path) with its standard input and output on pipes;
// their other ends in |stdin_fd| and |stdout_fd|, both close-on-exec. False,
// with |error|, when it could not be started (nothing is left open then).
bool SpawnPiped(const std::vector<std::string>& argv, pid_t* pid, int* stdin_fd, int* stdout_fd,
                std::string* error);

class NodeChild {
 public:
  NodeChild() = default;
  NodeChild(const NodeChild&) = delete;
  NodeChild& operator=(const NodeChild&) = delete;
  ~NodeChild() { Stop(); }

  // Runs node with |args| (the script first) and waits, bounded, for its
  // port; false (with |error|) when it did not come up.
  bool Start(const std::vector<std::string>& args, std::string* error);
  void Stop();
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace cirrola_testing

#endif  // TESTING_NET_NODE_CHILD_H_
