// A process killed with SIGKILL in the middle of a large transaction leaves
// a database that opens, passes the integrity check and holds either all or
// none of that transaction.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <cstdio>

#include "tablestore/file_database_mgr.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"

using Kore::CFileDataBaseMgr;

namespace {

constexpr int kBaseline = 100;
constexpr int kBatch = 20000;  // ~10 MB of rows: far more than the page cache holds

// File records n .. n+count-1 (ids unique per n), each ~1 KB with its note.
void InsertRows(CFileDataBaseMgr& db, int from, int count) {
  COVStringW pad;
  for (int i = 0; i < 50; ++i) pad += u"0123456789";
  for (int i = from; i < from + count; ++i) {
    _FileEntry e = testrec::File(0, testrec::Key(1), u"crash.bin");
    std::snprintf(reinterpret_cast<char*>(e.cFileId.data), 37, "%036d", i + 1);
    e.strNote = pad;
    db.Replace(e);
  }
}

// The child's work: one large transaction; the parent is told through the
// pipe when the child is inside it (half written, or committed).
[[noreturn]] void Child(const std::string& file, int signalFd, bool commit) {
  CFileDataBaseMgr db(COVStringW(UTF8, file.c_str()));
  if (!db.Initialize() || !db.CreateTable() || db.BeginTransaction() != 0) _exit(3);
  InsertRows(db, kBaseline, kBatch / 2);
  if (!commit) {
    char c = 'h';
    if (write(signalFd, &c, 1) != 1) _exit(4);
    for (;;) InsertRows(db, kBaseline + kBatch / 2, kBatch / 2);  // until killed
  }
  InsertRows(db, kBaseline + kBatch / 2, kBatch / 2);
  if (db.CommitTransaction() != 0) _exit(5);
  char c = 'c';
  if (write(signalFd, &c, 1) != 1) _exit(4);
  for (;;) pause();
}

}  // namespace

class CrashTest : public TablestoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CrashTest, KilledInsideATransactionLeavesAllOrNone) {
  const bool commit = GetParam();
  std::string file = Path("crash/1.db");
  {
    CFileDataBaseMgr db(W(file));
    ASSERT_EQ(db.Initialize(), 1);
    ASSERT_EQ(db.CreateTable(), 1);
    ASSERT_EQ(db.BeginTransaction(), 0);
    InsertRows(db, 0, kBaseline);
    ASSERT_EQ(db.CommitTransaction(), 0);
    db.UnInit();
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    Child(file, fds[1], commit);
  }
  close(fds[1]);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1) << "the child ended before it signalled";
  close(fds[0]);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(Shell(file, "PRAGMA integrity_check;"), "ok");
  const int expected = commit ? kBaseline + kBatch : kBaseline;
  EXPECT_EQ(Shell(file, "select count(*) from RemoteDataV0_5;"), std::to_string(expected));
  // The library opens it again and can write.
  CFileDataBaseMgr db(W(file));
  ASSERT_EQ(db.Initialize(), 1);
  int64_t count = 0;
  ASSERT_EQ(db.GetInt64Value(u"select count(*) from RemoteDataV0_5;", count), 1);
  EXPECT_EQ(count, expected);
  ASSERT_EQ(db.BeginTransaction(), 0);
  InsertRows(db, 1000000, 1);
  EXPECT_EQ(db.CommitTransaction(), 0);
  db.UnInit();
}

INSTANTIATE_TEST_SUITE_P(MidTransactionOrAfterCommit, CrashTest, ::testing::Values(false, true));
