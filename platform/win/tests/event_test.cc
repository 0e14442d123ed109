/*
 * Tests events, waits and threads through their Windows handles, within one process and between
 * two. A successful wait consumes the signal of an auto-reset event, while a manual-reset event
 * stays set until ResetEvent. The NamedEvents tests check that a name leads to one shared event
 * for as long as a handle to it is open, with a helper program as the other process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "run_helper.h"
#include "test_env.h"
#include "win/handle.h"

namespace {

TEST(Events, AutoResetReleasesOneWait) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
  // The second close and the wait after it must fail, so a closed handle has to be recognised as
  // such.
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
}

TEST(Events, ManualResetStaysSignalled) {
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Events, WaitIsReleasedByAnotherThread) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Either order works: if SetEvent runs before the wait begins, the event stays set until the
  // wait takes it.
  std::thread t([e] { SetEvent(e); });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  t.join();
  CloseHandle(e);
}

TEST(Events, WaitAnyGivesTheFirstSignalledAndWaitAllNeedsAll) {
  HANDLE h[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  SetEvent(h[1]);
  // The result carries the index, here 1. The wait also consumes the auto-reset h[1], which is why
  // it is set again below.
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(h[1]);
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 0), WAIT_TIMEOUT);
  // Nothing was consumed by the failed wait-all.
  EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_OBJECT_0);
  std::thread t([&] {
    SetEvent(h[0]);
    SetEvent(h[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, INFINITE), WAIT_OBJECT_0);
  t.join();
  EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_OBJECT_0);  // manual: still set
  EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_TIMEOUT);   // auto: consumed
  CloseHandle(h[0]);
  CloseHandle(h[1]);
}

DWORD ThreadBody(LPVOID p) {
  // Records the id seen from inside the thread, for comparison with the one CreateThread reports;
  // 7 is the exit code read back later.
  static_cast<std::atomic<int>*>(p)->store(GetCurrentThreadId());
  return 7;
}

TEST(Threads, HandleIsSignalledWithTheExitCode) {
  std::atomic<int> seen{0};
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, ThreadBody, &seen, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(static_cast<DWORD>(seen.load()), id);
  EXPECT_NE(id, GetCurrentThreadId());
  CloseHandle(t);
}

class NamedEvents : public TempXdg {};

TEST_F(NamedEvents, SameNameInOneProcessIsOneEvent) {
  HANDLE a = CreateEventA(nullptr, FALSE, FALSE, "SearchCanceledEvent");
  // After a successful create, the last error tells a new event from an existing one, so it is
  // read before another call can change it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateEventA(nullptr, FALSE, FALSE, "SearchCanceledEvent");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SetEvent(b);
  // Setting through b satisfies a wait on a, so both handles reach the same event.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  HANDLE c = OpenEventW(0, FALSE, u"SearchCanceledEvent");
  ASSERT_NE(c, nullptr);
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
  // Once every handle is closed the name is free again.
  HANDLE d = CreateEventA(nullptr, FALSE, FALSE, "SearchCanceledEvent");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(d);
  EXPECT_EQ(OpenEventW(0, FALSE, u"SearchCanceledEvent"), nullptr);
}

TEST_F(NamedEvents, AnotherProcessHoldingTheNameIsSeen) {
  const char* name = "{0F86E5A0-79A0-4B89-A197-256B95AA298E}";
  std::string cmd = std::string(WIN_TEST_HELPER) + " hold-event '" + name + "'";
  // The helper creates the event and holds it until its standard input closes.
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // Closes the child's copies of the parent's ends. With its own copy of the write end open, the
    // helper would never see its input end.
    close(to_child[1]);
    close(from_child[0]);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  char buf[32] = {};
  // Blocks until the helper reports the event as created, so the checks below cannot run too
  // early.
  ASSERT_GT(read(from_child[0], buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "created\n");

  HANDLE h = CreateEventA(nullptr, FALSE, FALSE, name);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);

  // Closing the last write end gives the helper its end of input. waitpid must then come before
  // the name is tried again, or the helper might still hold it.
  close(to_child[1]);
  int status;
  waitpid(pid, &status, 0);
  close(from_child[0]);
  // The helper has ended: the name is free.
  h = CreateEventA(nullptr, FALSE, FALSE, name);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // And while this process holds it, another process sees it.
  EXPECT_EQ(RunHelper(std::string("hold-event '") + name + "' </dev/null"), "exists");
  CloseHandle(h);
}

}  // namespace
