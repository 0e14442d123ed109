/*
 * Checks how a program takes over what its launcher leaves in two environment variables: a token
 * and the number of an open socket. TakeLauncherHandoff returns both in one struct, with a
 * separate error text for each, and takes the variables out of the environment. The tests
 * therefore set a variable, call it, and look at the struct as well as at what remains in the
 * environment.
 */
#include "handoff.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace duct {
namespace {

class HandoffTest : public testing::Test {
 protected:
  // The environment belongs to the whole process, so a variable left by a test that stopped early
  // would reach the next one.
  void TearDown() override {
    unsetenv(kTokenVariable);
    unsetenv(kSocketVariable);
  }
};

TEST_F(HandoffTest, TokenIsTakenOnceAndWipedWhereTheEnvironmentKeptIt) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  setenv(kTokenVariable, token.c_str(), 1);
  // This pointer is kept because getenv cannot find the bytes after the variable is removed. The
  // length is measured now too: once the bytes are wiped, strlen would give 0.
  char* kept = getenv(kTokenVariable);
  ASSERT_NE(kept, nullptr);
  size_t length = std::strlen(kept);

  LauncherHandoff handoff = TakeLauncherHandoff();
  EXPECT_EQ(handoff.token, token);
  EXPECT_TRUE(handoff.token_error.empty());
  EXPECT_EQ(getenv(kTokenVariable), nullptr) << "a child program must not inherit it";
  // The bytes the environment held are overwritten, not just unlinked.
  EXPECT_EQ(std::string(kept, length), std::string(length, '\0'));

  LauncherHandoff second = TakeLauncherHandoff();
  EXPECT_TRUE(second.token.empty());
  EXPECT_EQ(second.token_error, "CIRROLA_DUCT_TOKEN is not set");
}

TEST_F(HandoffTest, ShortTokenIsRefused) {
  setenv(kTokenVariable, "short", 1);
  LauncherHandoff handoff = TakeLauncherHandoff();
  EXPECT_TRUE(handoff.token.empty());
  EXPECT_EQ(handoff.token_error, "CIRROLA_DUCT_TOKEN is shorter than 16 bytes");
  // A refused token is removed from the environment just like an accepted one.
  EXPECT_EQ(getenv(kTokenVariable), nullptr);
}

TEST_F(HandoffTest, HandedDownSocketIsAdoptedCloseOnExecAndNonBlocking) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  setenv(kSocketVariable, std::to_string(pair[0]).c_str(), 1);
  LauncherHandoff handoff = TakeLauncherHandoff();
  EXPECT_EQ(handoff.fd, pair[0]);
  EXPECT_TRUE(handoff.fd_error.empty());
  EXPECT_EQ(getenv(kSocketVariable), nullptr);
  // socketpair was called without either flag, so both must have been set during the handoff.
  // Close-on-exec belongs to the descriptor and is read with F_GETFD; non-blocking mode belongs to
  // the open file and is read with F_GETFL.
  EXPECT_TRUE(fcntl(pair[0], F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
  close(pair[0]);
  close(pair[1]);
}

TEST_F(HandoffTest, UnusableDescriptorsAreRefusedWithAReason) {
  int file = open("/dev/null", O_RDONLY);
  int dgram[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, dgram), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un autobind{};
  autobind.sun_family = AF_UNIX;
  // Passing only the size of the family makes Linux pick an unused abstract name, so no socket
  // file has to be removed.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&autobind), sizeof(sa_family_t)), 0);  // an abstract name
  ASSERT_EQ(listen(listener, 1), 0);
  struct Case {
    std::string value;
    std::string error;
  };
  // The first three values fail as text, while 99999 is a proper number that should lie above any
  // descriptor open here. The last three are open, and each misses a different property of a
  // connected Unix stream socket.
  Case cases[] = {
      {"", "CIRROLA_DUCT_FD is not a descriptor number"},
      {"3x", "CIRROLA_DUCT_FD is not a descriptor number"},
      {"-1", "CIRROLA_DUCT_FD is not a descriptor number"},
      {"99999", "descriptor 99999 is not open"},
      {std::to_string(file), "descriptor " + std::to_string(file) + " is not a Unix socket"},
      {std::to_string(dgram[0]), "descriptor " + std::to_string(dgram[0]) + " is not a stream socket"},
      {std::to_string(listener),
       "descriptor " + std::to_string(listener) + " is a listening socket, not a connection"},
  };
  for (auto& c : cases) {
    setenv(kSocketVariable, c.value.c_str(), 1);
    LauncherHandoff handoff = TakeLauncherHandoff();
    EXPECT_EQ(handoff.fd, -1) << c.value;
    EXPECT_EQ(handoff.fd_error, c.error) << c.value;
  }
  close(file);
  close(dgram[0]);
  close(dgram[1]);
  close(listener);
}

}  // namespace
}  // namespace duct
