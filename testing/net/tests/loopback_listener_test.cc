/*
 * Checks the loopback socket helpers against the real network stack: a listening socket takes
 * connections, a bound one refuses them, and a port in use is reported as an error. The last test
 * forks a child with a listener of its own and asks about both processes, so that port ownership
 * is tested in both directions. The tests use ports picked at run time, and close their sockets
 * themselves at the end.
 */
#include "testing/net/loopback_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace {

using cirrola_testing::BindLoopback;
using cirrola_testing::ListenLoopback;
using cirrola_testing::LoopbackSocket;
using cirrola_testing::ProcessListensOn;

// 0 when a connection to 127.0.0.1:port is taken, else the errno of connect.
int ConnectError(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // errno is saved here because the close below may overwrite it.
  const int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
  close(fd);
  return rc;
}

TEST(LoopbackListener, ListensOnTheReportedPortAndABoundSocketRefuses) {
  LoopbackSocket listening = ListenLoopback(4);
  ASSERT_TRUE(listening.ok()) << listening.error;
  EXPECT_NE(listening.port, 0);
  EXPECT_TRUE(fcntl(listening.fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(ConnectError(listening.port), 0);
  // The kernel completes the connection from the backlog, so connect succeeds before accept is
  // called and one thread can play both sides.
  const int accepted = accept(listening.fd, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) close(accepted);

  LoopbackSocket bound = BindLoopback();
  ASSERT_TRUE(bound.ok()) << bound.error;
  EXPECT_NE(bound.port, listening.port);
  // Binding reserves the port, but without listen the kernel answers a connection attempt with a
  // reset.
  EXPECT_EQ(ConnectError(bound.port), ECONNREFUSED);
  close(bound.fd);
  close(listening.fd);
}

TEST(LoopbackListener, AGivenPortIsUsedOrItsFailureExplained) {
  LoopbackSocket first = ListenLoopback(4, 0, /*reuse_address=*/true);
  ASSERT_TRUE(first.ok()) << first.error;

  // first still listens on this port, so the second bind has to fail with EADDRINUSE, fd stays -1
  // and the text names the address and port.
  LoopbackSocket taken = ListenLoopback(4, first.port);
  EXPECT_FALSE(taken.ok());
  EXPECT_EQ(taken.fd, -1);
  EXPECT_EQ(taken.error, "bind 127.0.0.1:" + std::to_string(first.port) + ": " + std::strerror(EADDRINUSE));

  const uint16_t port = first.port;
  // The listener must be gone before the same port number can be taken again.
  close(first.fd);
  LoopbackSocket again = ListenLoopback(4, port, /*reuse_address=*/true);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(again.port, port);
  EXPECT_EQ(ConnectError(port), 0);
  close(again.fd);
}

TEST(LoopbackListener, OnlyTheProcessThatListensOnAPortOwnsIt) {
  LoopbackSocket listening = ListenLoopback(4);
  ASSERT_TRUE(listening.ok()) << listening.error;
  LoopbackSocket bound = BindLoopback();
  ASSERT_TRUE(bound.ok()) << bound.error;
  // Bound while the other two sockets are open, so its port differs from theirs, then closed to
  // leave a port number without a holder.
  LoopbackSocket closed = BindLoopback();
  ASSERT_TRUE(closed.ok()) << closed.error;
  close(closed.fd);

  // A child listens on a port of its own and reports it.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(listening.fd);  // a forked child holds its parent's sockets too
    close(bound.fd);
    LoopbackSocket own = ListenLoopback(4);
    // Port 0 tells the parent that the child could not listen; the parent's check for a nonzero
    // port then fails the test.
    const uint16_t port = own.ok() ? own.port : 0;
    if (write(report[1], &port, sizeof port) != sizeof port) _exit(1);
    // Keeps the child and its listener alive until the parent kills it. The child leaves through
    // _exit, so it does not run the exit handlers or flush the stdio buffers it got from the
    // parent.
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before reporting makes the read return 0
  // instead of blocking.
  close(report[1]);
  uint16_t childPort = 0;
  ASSERT_EQ(read(report[0], &childPort, sizeof childPort), static_cast<ssize_t>(sizeof childPort));
  close(report[0]);
  ASSERT_NE(childPort, 0);

  const struct {
    const char* what;
    pid_t pid;
    uint16_t port;
    bool owns;
  } cases[] = {
      {"our listening socket", getpid(), listening.port, true},
      {"our socket that is bound but does not listen", getpid(), bound.port, false},
      {"a port nobody holds", getpid(), closed.port, false},
      {"the child's listening socket, asked of us", getpid(), childPort, false},
      {"the child's listening socket, asked of the child", child, childPort, true},
      {"our listening socket, asked of the child", child, listening.port, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessListensOn(c.pid, c.port), c.owns) << c.what;

  kill(child, SIGKILL);
  // Reaping comes before the last check, since a killed but unreaped child would still exist as a
  // zombie.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(ProcessListensOn(child, childPort)) << "a process that is gone";
  close(bound.fd);
  close(listening.fd);
}

}  // namespace
