/*
 * Exercises the rules that keep a channel's Unix socket private to one user: which folders are
 * accepted, when a socket path may be bound again, and which connected peers are let through. The
 * fixture gives each test a temporary folder, and the paths under test lie inside it. The
 * cross-user and cross-session tests fork a child that changes its identity, connects and reports
 * through a pipe, after which the parent accepts the connection and judges it. The child hands its
 * outcome back as an exit code, because a gtest failure recorded in a forked copy would not reach
 * the parent.
 */
#include "endpoint.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include "temp_folder.h"

namespace duct {
namespace {

// The user the cross-user checks run the other side as.
constexpr uid_t kOtherUser = 65534;

class EndpointTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = cirrola_testing::MakeTempFolder("duct-endpoint-");
  }
  // gtest calls this after a failed ASSERT as well, so sockets and folders of a test that stopped
  // early go too. The single quotes keep the path one shell word.
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  // Returns a connected, blocking descriptor that the caller must close, or -1. It records no
  // gtest failure itself, so a forked child can call it and turn the result into an exit code.
  int Connect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed above, so copying at most 107 of the 108 bytes always leaves a
    // terminating null.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  std::string m_dir;
};

TEST_F(EndpointTest, PrivateFolderIsCreatedWithMode0700) {
  std::string dir = m_dir + "/channel";
  std::string error;
  ASSERT_TRUE(EnsurePrivateFolder(dir, &error)) << error;
  struct stat st;
  // lstat does not follow a link, so the mode checked is that of the entry itself.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  // The mask 07777 takes in the set-user, set-group and sticky bits too: a folder with mode 02700
  // would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(EnsurePrivateFolder(dir, &error)) << "an existing private folder is used again";
}

TEST_F(EndpointTest, FolderThatOthersCouldReachIsRefused) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path, const std::string& base);
    const char* error_part;
  };
  // The lambdas capture nothing, which lets them convert to plain function pointers; the base
  // folder is therefore passed in. The mode rows call chmod after mkdir because mkdir's mode is
  // cut by the umask, while chmod sets exactly 0755 or 0710.
  Case cases[] = {
      {"open-mode", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0755); },
       "has mode 0755; group and others must have no access (0700)"},
      {"group-mode", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0710); },
       "has mode 0710"},
      {"symlink",
       [](const std::string& p, const std::string& base) {
         // The link's target is itself a folder with mode 0700, so only the link can be the reason
         // for the refusal.
         mkdir((base + "/real").c_str(), 0700);
         symlink((base + "/real").c_str(), p.c_str());
       },
       "is not a directory (or is a symbolic link)"},
      {"file", [](const std::string& p, const std::string&) { close(creat(p.c_str(), 0600)); },
       "is not a directory"},
  };
  for (auto& c : cases) {
    std::string path = m_dir + "/" + c.name;
    c.make(path, m_dir);
    std::string error;
    EXPECT_FALSE(EnsurePrivateFolder(path, &error)) << c.name;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(EndpointTest, FolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  std::string dir = m_dir + "/theirs";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The mode stays 0700, which would pass on its own; the owner is the one thing that differs from
  // an accepted folder.
  ASSERT_EQ(chown(dir.c_str(), kOtherUser, kOtherUser), 0);
  std::string error;
  EXPECT_FALSE(EnsurePrivateFolder(dir, &error));
  EXPECT_EQ(error, "the channel folder " + dir + " belongs to user 65534, not to user 0");
}

TEST_F(EndpointTest, EndpointLiesInThePrivateFolderOfTheRuntimeDirectory) {
  const char* old = getenv("XDG_RUNTIME_DIR");
  // The value is copied because setenv may invalidate the pointer getenv returned. Afterwards the
  // old pointer serves only to tell a variable that was unset from one that was empty, so that the
  // right state is put back.
  std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
  std::string folder, error;
  ASSERT_TRUE(PrepareEndpointFolder(&folder, &error)) << error;
  EXPECT_EQ(folder, m_dir + "/cirrola-duct");
  // The number becomes part of the file name, so 4097 and 4098 get separate sockets within one
  // folder.
  EXPECT_EQ(EndpointPath(folder, 4097), m_dir + "/cirrola-duct/channel-4097.sock");
  EXPECT_EQ(EndpointPath(folder, 4098), m_dir + "/cirrola-duct/channel-4098.sock");
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(EndpointTest, ListenReplacesALeftOverSocketButNotALiveOneOrAFile) {
  std::string path = m_dir + "/channel-4097.sock";
  std::string error;
  int first = ListenAt(path, &error);
  ASSERT_GE(first, 0) << error;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The first listener is still open here, so the path must be left to it; taking it over would
  // cut off the program being served.
  EXPECT_EQ(ListenAt(path, &error), -1);
  EXPECT_EQ(error, "another program is already serving " + path);

  close(first);  // the file stays behind, as after a crash
  int second = ListenAt(path, &error);
  ASSERT_GE(second, 0) << error;
  // The connect succeeds without an accept, since the kernel queues the connection on the
  // listening socket. This shows that the new socket is really bound at the path, not just that a
  // descriptor came back.
  int client = Connect(path);
  EXPECT_GE(client, 0);
  close(client);
  close(second);

  std::string file = m_dir + "/plain";
  close(creat(file.c_str(), 0600));
  EXPECT_EQ(ListenAt(file, &error), -1);
  EXPECT_EQ(error, file + " exists and is not a socket");

  // The name alone has 120 bytes, so the path is too long wherever the temporary folder lies. The
  // bound of 107 is the 108-byte sun_path less its terminating null.
  EXPECT_EQ(ListenAt(m_dir + "/" + std::string(120, 'n'), &error), -1);
  EXPECT_NE(error.find("is longer than 107 bytes"), std::string::npos) << error;
}

TEST_F(EndpointTest, PeerOfThisUserIsAccepted) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  PeerIdentity peer;
  std::string error;
  EXPECT_TRUE(CheckPeerUser(pair[0], &peer, &error)) << error;
  // Both ends of a socketpair carry the credentials of the process that made them, so the peer
  // seen here is the test itself.
  EXPECT_EQ(peer.pid, getpid());
  EXPECT_EQ(peer.uid, geteuid());
  close(pair[0]);
  close(pair[1]);
}

// A process of another user connects to a socket it can reach (made only
// for this test: the channel's own folder keeps such a peer out already).
TEST_F(EndpointTest, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under another user";
  std::string path = m_dir + "/open.sock";
  std::string error;
  int listener = ListenAt(path, &error);
  ASSERT_GE(listener, 0) << error;
  // Opened up only after the bind: the channel never binds in a folder
  // others can enter.
  ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
  // Connecting needs write permission on the socket file as well as search permission on the
  // folders above it, so both modes have to be opened for the other user.
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on every path, so it neither runs the remaining tests nor
  // flushes output buffers copied from the parent. Its codes tell the steps apart: 2 for the
  // change of user, 3 for the connect, 4 for the pipe and 5 for an unexpected result of the final
  // read.
  if (child == 0) {
    close(ready[0]);
    // Groups go first and the user last: once the user is no longer root, the process may not
    // change its groups any more.
    if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      _exit(2);
    }
    int fd = Connect(path);
    if (fd < 0) _exit(3);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    // Wait until the program has looked at us and closed its end.
    char buf;
    ssize_t n = read(fd, &buf, 1);
    _exit(n == 0 ? 0 : 5);
  }
  // The parent must drop its copy of the write end. Otherwise a child that dies early would leave
  // the read below waiting forever instead of returning 0.
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's peer could not connect";
  close(ready[0]);

  // The listening socket is non-blocking; the peer has connected already.
  int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  PeerIdentity peer;
  EXPECT_FALSE(CheckPeerUser(conn, &peer, &error));
  // The identity is filled in even though the peer is refused, so a caller can name the process it
  // turned away.
  EXPECT_EQ(peer.uid, kOtherUser);
  EXPECT_EQ(peer.pid, child);
  EXPECT_EQ(error, "peer process " + std::to_string(child) +
                       " runs as user 65534, not as this program's user 0");
  // Must come before waitpid: the child sits in read until this end closes, so the opposite order
  // would leave both waiting. The connection was accepted after the fork, so the child holds no
  // copy that could keep it open.
  close(conn);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(listener);
}

// A process of this user that is not in this program's logon session (here
// the kernel keeps no login sessions, so a new session of its own stands for
// another login) is refused as well.
TEST_F(EndpointTest, PeerOfAnotherLogonSessionIsRefused) {
  std::ifstream audit("/proc/self/sessionid");
  unsigned long long audited = 0;
  // 4294967295 is the kernel's mark for a login session that was never set. A missing or
  // unreadable file also makes the condition false, and the test then runs.
  if (audit >> audited && audited != 4294967295ULL) {
    GTEST_SKIP() << "the kernel keeps login sessions; setsid does not leave this one";
  }
  std::string path = m_dir + "/session.sock";
  std::string error;
  int listener = ListenAt(path, &error);
  ASSERT_GE(listener, 0) << error;

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // setsid fails for the leader of a process group, which a freshly forked child is not. It
    // comes before the connect, so the peer is already in its own session when it is checked.
    if (setsid() < 0) _exit(2);
    int fd = Connect(path);
    if (fd < 0) _exit(3);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    char buf;
    // Waiting here also keeps the child alive while the parent examines it, so its process id
    // still refers to a running process.
    ssize_t n = read(fd, &buf, 1);
    _exit(n == 0 ? 0 : 5);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the peer could not connect";
  close(ready[0]);

  int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  PeerIdentity peer;
  EXPECT_FALSE(CheckPeerUser(conn, &peer, &error));
  EXPECT_EQ(peer.pid, child);
  // The child runs as the same user, so the user comparison cannot be what refuses it; the text
  // confirms that the session was the reason.
  EXPECT_EQ(error, "peer process " + std::to_string(child) + " is not in this program's logon session");
  close(conn);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(listener);
}

}  // namespace
}  // namespace duct
