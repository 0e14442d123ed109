/*
 * Starts a program with its standard input and output on pipes, and on top of that runs a Node.js
 * child that reports a port. Start spawns the child, collects its first output line and keeps just
 * the input pipe and the pid. Stop gives both back, and -1 in either field means nothing is held,
 * so a second Stop does nothing.
 */
#include "testing/net/node_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

extern char** environ;

namespace cirrola_testing {

bool SpawnPiped(const std::vector<std::string>& argv, pid_t* pid, int* stdin_fd, int* stdout_fd,
                std::string* error) {
  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of the child. Were the child to inherit in[1],
  // it would never see end of file on its own input.
  if (pipe2(in, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    *error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copies that dup2 makes at 0 and 1 lack the close-on-exec flag, so they survive into the
  // program.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops the child's ends on success and failure alike; holding out[1] would hide the
  // child's exit from a reader of out[0].
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    *pid = -1;
    *error = "could not start " + argv[0];
    return false;
  }
  *stdin_fd = in[1];
  *stdout_fd = out[0];
  return true;
}

bool NodeChild::Start(const std::vector<std::string>& script_args, std::string* error) {
  std::vector<std::string> args = {CIRROLA_TEST_NODE};
  args.insert(args.end(), script_args.begin(), script_args.end());
  int out = -1;
  if (!SpawnPiped(args, &pid_, &stdin_fd_, &out, error)) return false;
  // "PORT <n>\n", bounded in time.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The line may come in pieces, such as "PORT 80" and then "81\n". Each poll waits at most 500
  // ms, so the deadline is checked again even when the child is silent.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    char c[256];
    const ssize_t n = read(out, c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  close(out);  // later output is not read; the child prints nothing more
  unsigned port = 0;
  // The range is checked before the cast to 16 bits, where 70000 would turn into 4464.
  if (std::sscanf(line.c_str(), "PORT %u", &port) != 1 || port == 0 || port > 65535) {
    *error = "the child did not report a port: " + line;
    Stop();
    return false;
  }
  port_ = static_cast<uint16_t>(port);
  return true;
}

void NodeChild::Stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Blocks until the child has ended and reaps it. Clearing pid_ afterwards keeps a later Stop
    // from signalling a pid the system has given to another process.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace cirrola_testing
