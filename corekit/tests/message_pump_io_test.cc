/*
 * Runs a CMessageLoopIO over real socket pairs, where registered handlers are called when their
 * descriptor becomes readable and posted tasks go through the same loop. One test lets a writer
 * thread feed a running loop until the end of the stream quits it. Another calls
 * WaitForIOCompletion by hand, without Run, to show which handler each wait serves. The last
 * offers descriptors that cannot be registered.
 */
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "corekit/thread/message_loop.h"
#include "test_tasks.h"

using Kore::CMessageLoop;
using Kore::CMessageLoopIO;
using Kore::CMessagePumpIO;

namespace {

class Reader : public CMessagePumpIO::IOHandler {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  void HandleIOEvent(int fd, uint32_t events) override {
    EXPECT_EQ(fd, fd_);
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) data.append(buf, static_cast<size_t>(n));
    (void)events;
    // A read of 0 means the peer has closed. The descriptor would stay readable from then on, so
    // it is unregistered before the loop is told to quit.
    if (n == 0) {
      closed = true;
      CMessageLoopIO::Current()->UnregisterIOHandler(fd);
      CMessageLoop::Current()->Quit();
    }
  }
  int fd_;
  std::string data;
  bool closed = false;
};

TEST(MessagePumpIO, HandlersAndTasksShareTheLoop) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  CMessageLoopIO loop;
  Reader reader(sv[0]);
  ASSERT_EQ(loop.RegisterIOHandler(sv[0], &reader, EPOLLIN), 1);
  std::vector<std::string> tasks;
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) {
      std::string s = "chunk" + std::to_string(i) + ";";
      ASSERT_EQ(write(sv[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
      loop.PostTask(new FnTask([&tasks, i] { tasks.push_back(std::to_string(i)); }));
    }
    // This close is what ends Run: the reader sees the end of the stream only after all 50 chunks.
    close(sv[1]);
  });
  loop.Run();
  writer.join();
  EXPECT_TRUE(reader.closed);
  std::string expect;
  for (int i = 0; i < 50; ++i) expect += "chunk" + std::to_string(i) + ";";
  // A stream keeps byte order but not write boundaries, so the joined text is compared. The tasks
  // are not checked, since the loop may quit with some still queued.
  EXPECT_EQ(reader.data, expect);
  close(sv[0]);
}

class Counter : public CMessagePumpIO::IOHandler {
 public:
  void HandleIOEvent(int fd, uint32_t) override {
    char c;
    if (read(fd, &c, 1) == 1) seen += c;
  }
  std::string seen;
};

TEST(MessagePumpIO, FilteredWaitHoldsBackOtherHandlersEvents) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  CMessageLoopIO loop;
  Counter ca, cb;
  loop.RegisterIOHandler(a[0], &ca, EPOLLIN);
  loop.RegisterIOHandler(b[0], &cb, EPOLLIN);
  ASSERT_EQ(write(b[1], "x", 1), 1);
  // The wait returns 1 although the handler it was given had no event: taking in b's event counts,
  // but cb is not called yet.
  EXPECT_EQ(loop.WaitForIOCompletion(1000, &ca), 1);  // b's event, held back
  EXPECT_EQ(cb.seen, "");
  ASSERT_EQ(write(a[1], "y", 1), 1);
  EXPECT_EQ(loop.WaitForIOCompletion(1000, &ca), 1);
  EXPECT_EQ(ca.seen, "y");
  EXPECT_EQ(cb.seen, "");
  // The unfiltered wait hands out the held-back event first.
  EXPECT_EQ(loop.WaitForIOCompletion(0, nullptr), 1);
  EXPECT_EQ(cb.seen, "x");
  EXPECT_EQ(loop.WaitForIOCompletion(0, nullptr), 0);
  // A post is a wake-up.
  loop.PostTask(new FnTask(nullptr));
  EXPECT_EQ(loop.WaitForIOCompletion(0, nullptr), 1);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST(MessagePumpIO, RefusesBadDescriptors) {
  CMessageLoopIO loop;
  Counter c;
  EXPECT_EQ(loop.RegisterIOHandler(-1, &c, EPOLLIN), 0);
  // Not negative, but expected not to be an open descriptor, so epoll cannot add it.
  EXPECT_EQ(loop.RegisterIOHandler(12345, &c, EPOLLIN), 0);
}

}  // namespace
