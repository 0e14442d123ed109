// Play-position records: one profile file per account, keys checked before
// they reach the file, the file written whole and renamed, and whatever is
// in it already kept.
#include "play_position.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include "temp_folder.h"

namespace {

// Runs PlayRecords against real files in a temporary folder that is new for each test. SetUp
// points XDG_CONFIG_HOME into that folder, so the paths PlayRecords builds end there, and TearDown
// restores the variable and deletes the tree. Tests that need a prepared file call GetRecordFolder
// first, because it makes the account's folder and the helpers do not. They then put a file,
// directory, link or FIFO at RecordFile's path, call the read and write functions, and compare
// results and raw bytes. No state passes from one test to the next, so account numbers may be
// picked freely.
class PlayPositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cirrola_testing::MakeTempFolder("cirrolacine-records-");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv below, which may invalidate the pointer getenv returned. hadConfig_
    // tells a variable that was unset from one set to an empty string, which TearDown has to
    // restore differently.
    if (old) oldConfig_ = old;
    hadConfig_ = old != nullptr;
    // The config folder itself is not made here: PlayRecords has to create it, and
    // NoFolderNoRecords relies on the name being free.
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_) setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // Spells the path out instead of asking PlayRecords, so a change of the folder layout or the
  // file name makes tests fail.
  std::string RecordFile(uint64_t uin) {
    return root_ + "/config/Orvane/cirrola/" + std::to_string(uin) + "/Record.ini";
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces the whole content. The stream is a temporary, so the file is closed by the end of the
  // statement and the next call sees all bytes. Folders are not created and a failure is not
  // reported.
  void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string root_;
  std::string oldConfig_;
  bool hadConfig_ = false;
};

TEST_F(PlayPositionTest, FolderIsMadeLevelByLevelPerAccount) {
  const std::string folder = PlayRecords::GetRecordFolder(12345);
  EXPECT_EQ(folder, root_ + "/config/Orvane/cirrola/12345");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // 077 selects the bits of group and others: mode 0700 gives 0, while 0755 would leave 055.
  EXPECT_EQ(st.st_mode & 077, 0u) << "the account's folder is the user's alone";
  // The largest uint64_t: the number has to be printed unsigned, as a signed conversion would name
  // the folder -1.
  EXPECT_EQ(PlayRecords::GetRecordFolder(18446744073709551615ull),
            root_ + "/config/Orvane/cirrola/18446744073709551615");
}

TEST_F(PlayPositionTest, PositionsRoundTripPerAccountAndFile) {
  const std::string id = "0a1b2c3d4e5f60718293a4b5c6d7e8f9000102030405060708090a0b0c0d0e0f10111213";
  EXPECT_EQ(PlayRecords::ReadPlayPosition(id, 1001), -1) << "no record yet";
  ASSERT_TRUE(PlayRecords::WritePlayPosition(id, 500, 1001));
  EXPECT_EQ(PlayRecords::ReadPlayPosition(id, 1001), 500);
  EXPECT_EQ(PlayRecords::ReadPlayPosition(id, 1002), -1) << "another account has its own records";
  ASSERT_TRUE(PlayRecords::WritePlayPosition(id, 250, 1002));
  ASSERT_TRUE(PlayRecords::WritePlayPosition("ff", 999, 1001));
  ASSERT_TRUE(PlayRecords::WritePlayPosition(id, 730, 1001));
  EXPECT_EQ(PlayRecords::ReadPlayPosition(id, 1001), 730);
  EXPECT_EQ(PlayRecords::ReadPlayPosition(id, 1002), 250);
  EXPECT_EQ(PlayRecords::ReadPlayPosition("ff", 1001), 999);
  // Keys compare without regard to case, as the original profile files do.
  EXPECT_EQ(PlayRecords::ReadPlayPosition("FF", 1001), 999);
  // The first id was written last but keeps its place ahead of ff, and its 500 is gone: a rewrite
  // changes the value on the existing line instead of appending a second one.
  EXPECT_EQ(Read(RecordFile(1001)), "[VideoRecord]\n" + id + "=730\nff=999\n");
  // An empty file id reads and writes nothing.
  EXPECT_EQ(PlayRecords::ReadPlayPosition("", 1001), -1);
  EXPECT_FALSE(PlayRecords::WritePlayPosition("", 10, 1001));
}

TEST_F(PlayPositionTest, KeysFromTheChannelAreCheckedBeforeTheFile) {
  // Hexadecimal ids are their own keys; anything else (a section header, a
  // line break, an "=", a path) is stored under its digest.
  EXPECT_EQ(PlayRecords::RecordKey("00ffAB"), "00ffAB");
  // Each id fails one condition for a plain key. The last consists of hexadecimal digits only but
  // is one character over the length limit.
  const std::string hostile[] = {"]\n[VideoRecord]\nx", "a=b", "../../x", "id with spaces", "z",
                                 std::string(PlayRecords::kMaxPlainKeyLength + 1, 'a')};
  for (const std::string& id : hostile) {
    const std::string key = PlayRecords::RecordKey(id);
    EXPECT_EQ(key.size(), 64u) << id;
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ASSERT_TRUE(PlayRecords::WritePlayPosition(id, 321, 7));
    EXPECT_EQ(PlayRecords::ReadPlayPosition(id, 7), 321) << id;
  }
  const std::string text = Read(RecordFile(7));
  EXPECT_EQ(text.find("VideoRecord]\n[", 1), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1) << text;
  // One header line and one line for each of the six ids. A line break let through from an id
  // would raise the count, and two ids sharing a key would lower it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 6) << text;
  EXPECT_EQ(PlayRecords::RecordKey("a=b"), PlayRecords::RecordKey("a=b"));
  EXPECT_NE(PlayRecords::RecordKey("a=b"), PlayRecords::RecordKey("a=c"));
}

TEST_F(PlayPositionTest, ValuesReadAsTheProfileFunctionsReadThem) {
  struct Case {
    const char* value;
    // Reading stops at the first character that is no digit, so "12abc" gives 12, and text without
    // a leading number gives 0, not the -1 of a missing record. Numbers beyond int are clamped to
    // its ends; the lowest is written as a subtraction because 2147483648 does not fit an int.
    int expected;
  } cases[] = {
      {"500", 500}, {" 42 ", 42}, {"-7", -7}, {"+8", 8}, {"12abc", 12}, {"abc", 0},
      {"\"300\"", 300}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  ASSERT_FALSE(PlayRecords::GetRecordFolder(3).empty());
  for (const Case& c : cases) {
    Write(RecordFile(3), std::string("[VideoRecord]\nab=") + c.value + "\n");
    EXPECT_EQ(PlayRecords::ReadPlayPosition("ab", 3), c.expected) << c.value;
  }
  Write(RecordFile(3), "[VideoRecord]\nab=\n");
  EXPECT_EQ(PlayRecords::ReadPlayPosition("ab", 3), -1) << "an empty value is no record";
}

TEST_F(PlayPositionTest, ACorruptFileIsReadAsNoRecordAndKeptOnWrite) {
  ASSERT_FALSE(PlayRecords::GetRecordFolder(9).empty());
  // The explicit length is needed because the first byte is NUL, which would end a plain C string
  // at once. The 8 bytes are three raw ones and "[Vide". The lines after it lack a key, a closing
  // bracket and an "=" in turn.
  const std::string garbage = std::string("\x00\xff\xfe[Video", 8) + "\n=broken\n[VideoRecord\nab\n";
  Write(RecordFile(9), garbage);
  EXPECT_EQ(PlayRecords::ReadPlayPosition("ab", 9), -1);
  ASSERT_TRUE(PlayRecords::WritePlayPosition("ab", 640, 9));
  EXPECT_EQ(PlayRecords::ReadPlayPosition("ab", 9), 640);
  const std::string text = Read(RecordFile(9));
  EXPECT_EQ(text.substr(0, garbage.size()), garbage) << "lines it does not understand stay";
}

TEST_F(PlayPositionTest, OtherSectionsAndLineEndsAreKept) {
  ASSERT_FALSE(PlayRecords::GetRecordFolder(4).empty());
  Write(RecordFile(4), "[Other]\r\nab=1\r\n[VideoRecord]\r\ncd=2\r\n\r\n[Last]\r\nx=y");
  ASSERT_TRUE(PlayRecords::WritePlayPosition("ab", 5, 4));
  ASSERT_TRUE(PlayRecords::WritePlayPosition("cd", 6, 4));
  // The ab of [Other] stays 1, since keys count only within [VideoRecord]. The new ab=5 goes after
  // the section's last record and before the blank line, with the file's own \r\n, and the last
  // line still has no line end.
  EXPECT_EQ(Read(RecordFile(4)), "[Other]\r\nab=1\r\n[VideoRecord]\r\ncd=6\r\nab=5\r\n\r\n[Last]\r\nx=y");
  EXPECT_EQ(PlayRecords::ReadPlayPosition("ab", 4), 5);
}

TEST_F(PlayPositionTest, AFileThatCannotBeReadIsNeverReplaced) {
  const std::string folder = PlayRecords::GetRecordFolder(5);
  ASSERT_FALSE(folder.empty());
  // Not a file: nothing is read, and nothing takes its place.
  ASSERT_EQ(mkdir(RecordFile(5).c_str(), 0700), 0);
  EXPECT_EQ(PlayRecords::ReadPlayPosition("ab", 5), -1);
  EXPECT_FALSE(PlayRecords::WritePlayPosition("ab", 5, 5));
  struct stat st;
  ASSERT_EQ(stat(RecordFile(5).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // And no temporary file is left behind.
  EXPECT_EQ(std::system(("test $(ls -A '" + folder + "' | wc -l) -eq 1").c_str()), 0);
}

// A record file that is too large or a symbolic link is damaged: it is set
// aside (never read, never followed) and a new one is started.
TEST_F(PlayPositionTest, AnOversizedFileOrALinkIsSetAsideAndANewOneStarted) {
  ASSERT_FALSE(PlayRecords::GetRecordFolder(6).empty());
  const std::string file = RecordFile(6);
  const std::string aside = file + ".damaged";
  const std::string elsewhere = root_ + "/elsewhere.ini";
  // Well-formed on purpose: a reader that ignored the size or followed the link would return 500
  // for ab, so the -1 expected below can only come from refusing the file.
  const std::string valid = "[VideoRecord]\nab=500\ncd=700\n";
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a file over the bound",
       [&] { Write(file, valid + std::string(PlayRecords::kMaxFileSize, ';') + "\n"); }},
      {"a link to a file of records",
       [&] {
         Write(elsewhere, valid);
         ASSERT_EQ(symlink(elsewhere.c_str(), file.c_str()), 0);
       }},
      {"a link to nowhere", [&] { ASSERT_EQ(symlink((root_ + "/missing").c_str(), file.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous round left, so that a .damaged found below is this round's. In the
    // first round there is nothing to remove, and the failure is ignored.
    unlink(aside.c_str());
    unlink(elsewhere.c_str());
    c.make();
    struct stat before;
    // lstat describes a link itself; stat would follow it, and would fail for the link to nowhere.
    ASSERT_EQ(lstat(file.c_str(), &before), 0);
    // Read: no record, and the damaged file is set aside as it was.
    EXPECT_EQ(PlayRecords::ReadPlayPosition("ab", 6), -1);
    struct stat st;
    EXPECT_NE(lstat(file.c_str(), &st), 0) << "the damaged file is gone from its place";
    ASSERT_EQ(lstat(aside.c_str(), &st), 0) << "it is set aside";
    // The same inode shows that the file was renamed, not copied.
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_mode & S_IFMT, before.st_mode & S_IFMT);
    // Write: a new plain file with the one record.
    ASSERT_TRUE(PlayRecords::WritePlayPosition("ef", 300, 6));
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Read(file), "[VideoRecord]\nef=300\n");
    if (access(elsewhere.c_str(), F_OK) == 0) {
      EXPECT_EQ(Read(elsewhere), valid) << "a link's target is untouched";
    }
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
  // A write that meets a damaged file sets it aside the same way.
  Write(elsewhere, valid);
  // The .damaged link of the last round is still there, so this write has to succeed although that
  // name is taken.
  ASSERT_EQ(symlink(elsewhere.c_str(), file.c_str()), 0);
  ASSERT_TRUE(PlayRecords::WritePlayPosition("ef", 400, 6));
  EXPECT_EQ(Read(file), "[VideoRecord]\nef=400\n");
  EXPECT_EQ(Read(elsewhere), valid);
  struct stat st;
  ASSERT_EQ(lstat(aside.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The player never makes a file that it would set aside itself: a write
// that would pass the bound drops the oldest records first.
TEST_F(PlayPositionTest, WritesKeepTheFileWithinTheBound) {
  ASSERT_FALSE(PlayRecords::GetRecordFolder(8).empty());
  std::string text = "[Other]\nkept=1\n[VideoRecord]\n";
  int n = 0;
  char key[32];
  // Record lines are 11 to 13 bytes long, so the loop ends with 8 to 20 bytes free: the file is
  // still within the bound, but the 23 bytes of "feedfacecafebeef00=123\n" no longer fit.
  while (text.size() < PlayRecords::kMaxFileSize - 20) {
    std::snprintf(key, sizeof key, "%08x=%d\n", n, n % 1000);
    text += key;
    ++n;
  }
  Write(RecordFile(8), text);
  ASSERT_EQ(PlayRecords::ReadPlayPosition("00000000", 8), 0);
  ASSERT_TRUE(PlayRecords::WritePlayPosition("feedfacecafebeef00", 123, 8));
  const std::string after = Read(RecordFile(8));
  EXPECT_LE(after.size(), PlayRecords::kMaxFileSize);
  EXPECT_EQ(PlayRecords::ReadPlayPosition("feedfacecafebeef00", 8), 123);
  EXPECT_EQ(PlayRecords::ReadPlayPosition("00000000", 8), -1) << "the oldest record made room";
  // n was raised once more after the last record, so the newest key is n - 1.
  std::snprintf(key, sizeof key, "%08x", n - 1);
  EXPECT_EQ(PlayRecords::ReadPlayPosition(key, 8), (n - 1) % 1000) << "the newest stay";
  EXPECT_EQ(after.substr(0, 15), "[Other]\nkept=1\n") << "other sections stay";
  struct stat st;
  EXPECT_NE(stat((RecordFile(8) + ".damaged").c_str(), &st), 0) << "nothing was set aside";
}

// A FIFO in the file's place is not waited on.
TEST_F(PlayPositionTest, AFifoIsNotWaitedOn) {
  ASSERT_FALSE(PlayRecords::GetRecordFolder(10).empty());
  const std::string file = RecordFile(10);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes, so the read runs on a thread of
  // its own and the wait below is bounded.
  auto read = std::async(std::launch::async, [] { return PlayRecords::ReadPlayPosition("ab", 10); });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the reader go, so that the test ends.
    const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
    // A writer opening and closing the FIFO lets a blocked reader go on to the end of the stream.
    // Without that, the future's destructor would wait for the thread forever when FAIL returns.
    if (fd >= 0) close(fd);
    FAIL() << "the read waits for a writer of the FIFO";
  }
  EXPECT_EQ(read.get(), -1);
  EXPECT_FALSE(PlayRecords::WritePlayPosition("ab", 5, 10)) << "what cannot be read is never replaced";
  struct stat st;
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  // Unlike an oversized file or a link, the FIFO is not set aside but stays in its place.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(PlayPositionTest, NoFolderNoRecords) {
  // The application-data folder is a file: no record folder can be had.
  Write(root_ + "/config", "x");
  // An empty path is how GetRecordFolder reports failure; the read and the write then answer as
  // for a missing record and a failed write.
  EXPECT_EQ(PlayRecords::GetRecordFolder(1), "");
  EXPECT_EQ(PlayRecords::ReadPlayPosition("ab", 1), -1);
  EXPECT_FALSE(PlayRecords::WritePlayPosition("ab", 5, 1));
}

}  // namespace
