#include "testing/net/loopback_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

using cirrola_testing::BindLoopback;
using cirrola_testing::ListenLoopback;
using cirrola_testing::LoopbackSocket;

// 0 when a connection to 127.0.0.1:port is taken, else the errno of connect.
int ConnectError(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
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
  const int accepted = accept(listening.fd, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) close(accepted);

  LoopbackSocket bound = BindLoopback();
  ASSERT_TRUE(bound.ok()) << bound.error;
  EXPECT_NE(bound.port, listening.port);
  EXPECT_EQ(ConnectError(bound.port), ECONNREFUSED);
  close(bound.fd);
  close(listening.fd);
}

TEST(LoopbackListener, AGivenPortIsUsedOrItsFailureExplained) {
  LoopbackSocket first = ListenLoopback(4, 0, /*reuse_address=*/true);
  ASSERT_TRUE(first.ok()) << first.error;

  LoopbackSocket taken = ListenLoopback(4, first.port);
  EXPECT_FALSE(taken.ok());
  EXPECT_EQ(taken.fd, -1);
  EXPECT_EQ(taken.error, "bind 127.0.0.1:" + std::to_string(first.port) + ": " + std::strerror(EADDRINUSE));

  const uint16_t port = first.port;
  close(first.fd);
  LoopbackSocket again = ListenLoopback(4, port, /*reuse_address=*/true);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(again.port, port);
  EXPECT_EQ(ConnectError(port), 0);
  close(again.fd);
}

}  // namespace
