// File operations and the client's folders, in a temporary folder of their
// own, links included.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "corekit/account/contact.h"
#include "corekit/util/file_ops.h"
#include "corekit/util/folders.h"
#include "corekit/util/format.h"
#include "corekit/util/path.h"
#include "scoped_zone.h"
#include "temp_folder.h"
#include "win/security.h"
#include "win/types.h"

namespace {

// The tests build their paths as UTF-8 strings and convert them only at the call.
COVStringW W(const std::string& s) { return COVStringW(UTF8, s.c_str()); }

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // TMPDIR moves into the test's folder until the test ends, when the one
    // before comes back (the next test makes its folder there).
    const char* tmpdir = getenv("TMPDIR");
    // The text is copied because the pointer from getenv() may no longer be valid once setenv()
    // changes the variable below.
    if (tmpdir) oldTmpdir_ = tmpdir;
    // A separate flag is needed to tell an unset TMPDIR from one that is set to an empty text;
    // TearDown() restores either state.
    hadTmpdir_ = tmpdir != nullptr;
    // The folder is made before TMPDIR is redirected, so it lands in the surrounding temporary
    // folder and not in itself.
    root_ = cirrola_testing::MakeTempFolder("corekit_files_");
    // These two variables steer the client's folders and the recycle bin into the test's tree:
    // ClientFolders expects its paths below config, RecycleBin below data/Trash.
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    // Setting TMPDIR does not make the folder it names, and GetTempDir() needs a place to create
    // its own folder in.
    mkdir((root_ + "/tmp").c_str(), 0700);
  }
  void TearDown() override {
    // Restore write permission everywhere, then remove the tree with a peer.
    std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    // Some tests leave folders without write permission, which would stop rm for an ordinary user;
    // hence the chmod before it. The commands are joined by a semicolon, so the status checked
    // here is that of rm alone.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    if (hadTmpdir_)
      setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::string P(const std::string& rel) const { return root_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& content) {
    std::ofstream(P(rel), std::ios::binary) << content;
  }
  // A missing file reads as an empty text, just like an empty file. Where the difference matters,
  // the tests ask Exists() as well.
  std::string Read(const std::string& rel) {
    std::ifstream in(P(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // lstat() looks at the name itself, so a link counts as existing even when its target is gone.
  bool Exists(const std::string& rel) {
    struct stat st;
    return lstat(P(rel).c_str(), &st) == 0;
  }
  std::string root_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
};

TEST_F(FileOps, ExistenceTests) {
  Write("f", "x");
  mkdir(P("d").c_str(), 0755);
  symlink(P("f").c_str(), P("lf").c_str());
  symlink(P("d").c_str(), P("ld").c_str());
  symlink(P("missing").c_str(), P("dangling").c_str());
  // The columns are the expected results of IsFileExist(), IsFolder() and IsFolderExist(). Links
  // are judged by their target, so "ld" is a folder and "dangling" is nothing at all; "f/x" asks
  // for an entry below a plain file.
  struct { std::string path; int file, folder, folderExist; } cases[] = {
      {"f", 1, 0, 0}, {"d", 0, 1, 1}, {"d/", 0, 1, 1}, {"lf", 1, 0, 0}, {"ld", 0, 1, 1},
      {"dangling", 0, 0, 0}, {"missing", 0, 0, 0}, {"f/x", 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Kore::IsFileExist(W(P(c.path))), c.file) << c.path;
    EXPECT_EQ(Kore::IsFolder(W(P(c.path))), c.folder) << c.path;
    EXPECT_EQ(Kore::IsFolderExist(W(P(c.path))), c.folderExist) << c.path;
  }
  EXPECT_EQ(Kore::IsFileExist(u""), 0);
  EXPECT_EQ(Kore::IsFolder(u""), 0);
}

// Runs checks as an ordinary user: as root (whom permissions do not bind)
// in a child process that gives up root first. Each check is one bit of the
// child's exit code (0: all held).
int AsOrdinaryUser(const std::function<int()>& checks) {
  // An ordinary user is already bound by permissions, so the checks can run in this process
  // without a fork.
  if (geteuid() != 0) return checks();
  // The child works on a copy of memory, where a failed EXPECT would never reach the parent's
  // results. That is why the checks return bits, of which an exit code can carry eight.
  pid_t pid = fork();
  if (pid == 0) {
    // Groups and group id have to go first, because after setuid() the process no longer has the
    // right to change them. 255 reports that root could not be given up, so the checks never ran.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    // _exit() leaves without running the exit handlers or flushing the output buffers that the
    // child inherited from the test process.
    _exit(checks());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 254 stands for a child that did not exit by itself, for example one ended by a signal; it
  // cannot be mistaken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

TEST_F(FileOps, AccessDeniedCountsAsExisting) {
  // The user without root rights must be able to pass through the test's own folder; otherwise the
  // denial would already happen there and not at "locked".
  chmod(root_.c_str(), 0755);
  mkdir(P("locked").c_str(), 0755);
  Write("locked/f", "x");
  mkdir(P("locked/d").c_str(), 0755);
  // Mode 0 takes away the right to search the folder, so even looking up the names inside it fails
  // with a denial instead of "not found".
  chmod(P("locked").c_str(), 0);
  const std::string f = P("locked/f"), d = P("locked/d");
  int failed = AsOrdinaryUser([&] {
    int bits = 0;
    if (Kore::IsFileExist(W(f)) != 1) bits |= 1;
    // The two folder questions differ exactly here: IsFolder() says yes only to what it can see is
    // a folder, while IsFolderExist() takes a denial as existing.
    if (Kore::IsFolder(W(d)) != 0) bits |= 2;
    if (Kore::IsFolderExist(W(d)) != 1) bits |= 4;
    if (Kore::IsFileExist(W(d)) != 1) bits |= 8;  // cannot tell: denied counts as existing
    return bits;
  });
  EXPECT_EQ(failed, 0);
  chmod(P("locked").c_str(), 0755);
}

TEST_F(FileOps, ReadOnlyFileTimeIsAFailure) {
  chmod(root_.c_str(), 0755);
  Write("ro", "x");
  chmod(P("ro").c_str(), 0444);
  const std::string ro = P("ro");
  int failed = AsOrdinaryUser([&] {
    int bits = 0;
    // Linux lets an owner set chosen times on a read-only file, so the failure expected here shows
    // that the call asks for write access to the file. When the tests run as root, the child is
    // not even the owner.
    if (Kore::SetFileTime(W(ro), 1000) != 0) bits |= 1;
    // The error is read directly after the call, before anything else can replace it.
    if (GetLastError() != ERROR_ACCESS_DENIED) bits |= 2;
    return bits;
  });
  EXPECT_EQ(failed, 0);
}

TEST_F(FileOps, SizeAndInfo) {
  Write("f.txt", std::string(1234, 'a'));
  Write(".hidden", "");
  // Starting from -1 shows that the call wrote the size. A failed query writes too: the size of
  // the missing file comes back as 0, not as the previous 1234.
  int64_t size = -1;
  EXPECT_EQ(Kore::GetFileSize(W(P("f.txt")), size), 1);
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(Kore::GetFileSize(W(P("nope")), size), 0);
  EXPECT_EQ(size, 0);

  ASSERT_EQ(Kore::SetFileTime(W(P("f.txt")), 1556713845123LL), 1);
  Kore::WinFileInfo info;
  ASSERT_EQ(Kore::GetFileInfo(W(P("f.txt")), info), 1);
  EXPECT_EQ(info.bFolder, 0);
  EXPECT_EQ(info.bHidden, 0);
  EXPECT_EQ(info.nSize, 1234);
  EXPECT_EQ(info.ftModify, 1556713845123LL);  // UTC milliseconds, whatever the zone
  EXPECT_GT(info.ftCreate, 0);
  EXPECT_EQ(info.strPath.ToUtf8(), P("f.txt"));
  ASSERT_EQ(Kore::GetFileInfo(W(P(".hidden")), info), 1);
  EXPECT_EQ(info.bHidden, 1);
  mkdir(P("dir").c_str(), 0755);
  ASSERT_EQ(Kore::GetFileInfo(W(P("dir")), info), 1);
  EXPECT_EQ(info.bFolder, 1);

  // The marks 7 and 99 show that a failing GetFileInfo() leaves the whole structure alone, unlike
  // GetFileSize(), which resets its output.
  Kore::WinFileInfo kept;
  kept.nExtra = 7;
  kept.nSize = 99;
  EXPECT_EQ(Kore::GetFileInfo(W(P("nope")), kept), 0);
  EXPECT_EQ(Kore::GetFileInfo(W(P("dir/")), kept), 0);  // no name part
  EXPECT_EQ(kept.nSize, 99);
  EXPECT_EQ(kept.nExtra, 7);
}

TEST_F(FileOps, CreateFolderTree) {
  // Neither a nor a/b exists yet, so the missing parents are made on the way; the trailing slash
  // does no harm.
  EXPECT_EQ(Kore::CreateFolder(W(P("a/b/c/"))), 1);
  EXPECT_EQ(Kore::IsFolder(W(P("a/b/c"))), 1);
  EXPECT_EQ(Kore::CreateFolder(W(P("a/b/c"))), 1);  // exists already
  EXPECT_EQ(Kore::CreateFolder(u"relative/x"), 0);   // not absolute
  EXPECT_EQ(Kore::CreateFolder(u""), 0);
  Write("file", "x");
  // An existing entry counts as success only if it is a folder.
  EXPECT_EQ(Kore::CreateFolder(W(P("file"))), 0);      // a file stands there
  EXPECT_EQ(Kore::CreateFolder(W(P("file/sub"))), 0);
  EXPECT_EQ(GetLastError() != 0, true);
}

TEST_F(FileOps, CreateFileAndTimes) {
  // A time of 0 goes with a file whose time the test does not look at; the file is made and empty.
  ASSERT_EQ(Kore::CreateFileW(W(P("new.txt")), 0), 1);
  EXPECT_EQ(Read("new.txt"), "");
  Write("new.txt", "content");
  // The time splits into 1546300800 whole seconds and 999 milliseconds, which must arrive as
  // 999000000 nanoseconds. A conversion that rounds to seconds would fail the second comparison.
  const long long t = 1546300800999LL;
  ASSERT_EQ(Kore::CreateFileW(W(P("new.txt")), t), 1);
  EXPECT_EQ(Read("new.txt"), "");  // truncated
  struct stat st;
  ASSERT_EQ(stat(P("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, t / 1000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 999000000);
  // The file system itself would accept an asterisk in a name, so this refusal comes from the path
  // check of the function.
  EXPECT_EQ(Kore::CreateFileW(W(P("bad*name")), 0), 0);   // invalid path
  // The parent folder is not made on the way, in contrast to CreateFolder().
  EXPECT_EQ(Kore::CreateFileW(W(P("nodir/x")), 0), 0);

  // Negative times take the value of 1970 as the time conversions do.
  ASSERT_EQ(Kore::SetFileTime(W(P("new.txt")), -5), 1);
  ASSERT_EQ(stat(P("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 0);
}

// The hour that a zone repeats when its summer time ends reads the same in
// local time twice: each of its UTC instants is set as it is, not as the
// other reading of that local hour.
TEST_F(FileOps, TimesInRepeatedHourKeepTheirInstant) {
  testing_support::ScopedZone zone;
  // The first two instants are 3600 seconds apart and both read 02:30:00.123 on a local clock; the
  // last two do the same at 01:30. A way through local time alone could not keep such a pair
  // apart.
  struct { const char* zone; long long utcMs; } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1572136200123LL},  // 2019-10-27 02:30:00.123 CEST
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1572139800123LL},  // 2019-10-27 02:30:00.123 CET
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1572134400000LL},  // 2019-10-27 02:00 CEST
      {"EST5EDT,M3.2.0,M11.1.0", 1572759000000LL},      // 2019-11-03 01:30 EDT
      {"EST5EDT,M3.2.0,M11.1.0", 1572762600000LL},      // 2019-11-03 01:30 EST
  };
  Write("t.txt", "x");
  for (const auto& c : cases) {
    zone.Set(c.zone);
    ASSERT_EQ(Kore::SetFileTime(W(P("t.txt")), c.utcMs), 1);
    struct stat st;
    ASSERT_EQ(stat(P("t.txt").c_str(), &st), 0);
    // Taking the wrong one of the two readings would show up here as a difference of 3600 seconds.
    EXPECT_EQ(st.st_mtim.tv_sec, c.utcMs / 1000) << c.zone << " " << c.utcMs;
    // Creating a file with a time is checked for the same instants, as it has to keep them just
    // like SetFileTime(). It empties the existing file, whose content plays no part here.
    ASSERT_EQ(Kore::CreateFileW(W(P("t.txt")), c.utcMs), 1);
    ASSERT_EQ(stat(P("t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, c.utcMs / 1000) << c.zone << " " << c.utcMs;
    EXPECT_EQ(st.st_mtim.tv_nsec, c.utcMs % 1000 * 1000000) << c.zone << " " << c.utcMs;
  }
}

TEST_F(FileOps, FailedTimeChangesAreFailures) {
  EXPECT_EQ(Kore::SetFileTime(W(P("missing")), 1000), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  mkdir(P("d").c_str(), 0755);
  EXPECT_EQ(Kore::SetFileTime(W(P("d")), 1000), 0);  // a folder is not opened for writing
}

TEST_F(FileOps, CopyFile) {
  Write("src", "payload");
  // The mode 0640 differs from the 0644 that new files get under a common umask, so finding it on
  // the copy shows that it was taken over from the source.
  chmod(P("src").c_str(), 0640);
  // 1000000000000 milliseconds are 1000000000 seconds, a moment in 2001 that a freshly written
  // copy could not have by chance.
  Kore::SetFileTime(W(P("src")), 1000000000000LL);
  ASSERT_EQ(Kore::CopyFileW(W(P("src")), W(P("dst")), 0), 1);
  EXPECT_EQ(Read("dst"), "payload");
  struct stat st;
  ASSERT_EQ(stat(P("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  Write("src", "second");
  // With 0 as the last argument an existing destination is refused and keeps its content; with 1,
  // as below, it is replaced.
  EXPECT_EQ(Kore::CopyFileW(W(P("src")), W(P("dst")), 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read("dst"), "payload");
  ASSERT_EQ(Kore::CopyFileW(W(P("src")), W(P("dst")), 1), 1);
  EXPECT_EQ(Read("dst"), "second");

  // The remaining failures are tried with replacing allowed, so they are due to the source or to
  // the missing folder and not to an existing destination.
  EXPECT_EQ(Kore::CopyFileW(W(P("missing")), W(P("x")), 1), 0);
  mkdir(P("dir").c_str(), 0755);
  EXPECT_EQ(Kore::CopyFileW(W(P("dir")), W(P("x")), 1), 0);
  EXPECT_EQ(Kore::CopyFileW(W(P("src")), W(P("nodir/x")), 1), 0);
  // No temporary copies are left behind.
  std::string listing;
  // The -A option lists names that begin with a dot as well. The search runs after successful and
  // failed copies alike, so leftovers of either kind would be found.
  FILE* ls = popen(("ls -A '" + root_ + "'").c_str(), "r");
  char buf[256];
  while (fgets(buf, sizeof buf, ls)) listing += buf;
  pclose(ls);
  EXPECT_EQ(listing.find(".copy."), std::string::npos) << listing;

  // Through a link the target's content is copied.
  symlink(P("src").c_str(), P("link").c_str());
  // Copying looks through a link, whereas RenameFile() and DeleteFileW() act on the link itself,
  // as the next two tests show.
  ASSERT_EQ(Kore::CopyFileW(W(P("link")), W(P("viaLink")), 0), 1);
  EXPECT_EQ(Read("viaLink"), "second");
}

TEST_F(FileOps, MoveAndRename) {
  Write("a", "A");
  Write("b", "B");
  // RenameFile() never replaces; only MoveFileW() with the flag used below may do so.
  EXPECT_EQ(Kore::RenameFile(W(P("a")), W(P("b"))), 0);  // existing destination
  EXPECT_EQ(Read("b"), "B");
  EXPECT_EQ(Kore::MoveFileW(W(P("a")), W(P("b")), Kore::kMoveFileReplaceExisting), 1);
  EXPECT_EQ(Read("b"), "A");
  EXPECT_FALSE(Exists("a"));
  EXPECT_EQ(Kore::RenameFile(W(P("b")), W(P("c"))), 1);
  EXPECT_EQ(Read("c"), "A");
  EXPECT_EQ(Kore::MoveFileW(W(P("missing")), W(P("d")), 0), 0);
  symlink(P("c").c_str(), P("lc").c_str());
  EXPECT_EQ(Kore::RenameFile(W(P("lc")), W(P("lc2"))), 1);  // the link itself moves
  char target[512] = {};
  // readlink() adds no terminating zero, so the buffer starts out zeroed and its last byte is held
  // back.
  ASSERT_GT(readlink(P("lc2").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), P("c"));
}

TEST_F(FileOps, DeleteFileAndFolder) {
  Write("f", "x");
  Write("ro", "x");
  chmod(P("ro").c_str(), 0444);
  mkdir(P("d").c_str(), 0755);
  mkdir(P("full").c_str(), 0755);
  Write("full/x", "x");
  symlink(P("d").c_str(), P("ld").c_str());

  // On Linux the right to remove a name depends on the folder, not on the file's mode, so a plain
  // unlink() would succeed here. The refusal therefore has to come from a look at the file's own
  // mode.
  EXPECT_EQ(Kore::DeleteFileW(W(P("ro"))), 0);  // read-only is kept
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists("ro"));
  EXPECT_EQ(Kore::DeleteFileW(W(P("d"))), 0);
  EXPECT_EQ(Kore::DeleteFileW(W(P("f"))), 1);
  EXPECT_FALSE(Exists("f"));
  EXPECT_EQ(Kore::DeleteFileW(W(P("ld"))), 1);  // the link, not the folder
  EXPECT_TRUE(Exists("d"));
  // The file went away four steps earlier, so the second attempt must report it as not found.
  EXPECT_EQ(Kore::DeleteFileW(W(P("f"))), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // DeleteFolder() takes away empty folders only; the one with content needs
  // DeleteFolderRecursive().
  EXPECT_EQ(Kore::DeleteFolder(W(P("full"))), 0);
  EXPECT_EQ(Kore::DeleteFolder(W(P("d"))), 1);
  EXPECT_FALSE(Exists("d"));
}

TEST_F(FileOps, RecursiveDeleteNeverFollowsLinks) {
  // Outside the tree: a folder and a file that links inside the tree name.
  mkdir(P("outside").c_str(), 0755);
  // These contents are read again at the end: if the deletion went through a link, they would be
  // gone or empty.
  Write("outside/keep.txt", "keep");
  Write("outside-file", "keep");
  mkdir(P("tree").c_str(), 0755);
  mkdir(P("tree/sub").c_str(), 0755);
  mkdir(P("tree/sub/deeper").c_str(), 0555);  // read-only folder
  Write("tree/a", "a");
  // Recursive deletion has to remove read-only files too, although DeleteFileW() refuses them one
  // by one.
  Write("tree/ro", "ro");
  chmod(P("tree/ro").c_str(), 0444);
  // The three links cover a folder, a file and a target that does not exist. Each must be removed
  // as a name, without a look at what lies behind it.
  symlink(P("outside").c_str(), P("tree/linkdir").c_str());
  symlink(P("outside-file").c_str(), P("tree/sub/linkfile").c_str());
  symlink(P("nowhere").c_str(), P("tree/dangling").c_str());
  // A name deep enough that the whole path passes the old 260-character limit.
  std::string deep = "tree/sub";
  // Six levels of 60 letters and a slash each add 366 characters, while every single name stays
  // below the 255 bytes that Linux file systems commonly allow.
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(60, static_cast<char>('k' + i));
    ASSERT_EQ(mkdir(P(deep).c_str(), 0755), 0);
  }
  Write(deep + "/leaf", "leaf");
  // This guards the test itself: a shorter path would make the deletion below prove less than
  // intended.
  ASSERT_GT(P(deep + "/leaf").size(), 260u);

  EXPECT_EQ(Kore::DeleteFolderRecursive(W(P("tree"))), 1);
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
  EXPECT_EQ(Read("outside-file"), "keep");
}

TEST_F(FileOps, RecursiveDeleteRefusesALinkAsTheFolder) {
  mkdir(P("target").c_str(), 0755);
  Write("target/keep", "k");
  symlink(P("target").c_str(), P("link").c_str());
  // A link given as the starting folder is refused outright, and neither the link nor its target's
  // content is touched. DeleteFileW() is the call that removes such a link.
  EXPECT_EQ(Kore::DeleteFolderRecursive(W(P("link"))), 0);
  EXPECT_EQ(Read("target/keep"), "k");
  EXPECT_TRUE(Exists("link"));
  EXPECT_EQ(Kore::DeleteFolderRecursive(W(P("missing"))), 0);
  Write("file", "x");
  EXPECT_EQ(Kore::DeleteFolderRecursive(W(P("file"))), 0);
  EXPECT_TRUE(Exists("file"));
}

TEST_F(FileOps, RecycleBin) {
  Write("trash-me.txt", "t");
  // The data folder does not exist at this point, so the recycle bin has to make its folders
  // itself.
  ASSERT_EQ(Kore::DeleteFileToRecycleBin(W(P("trash-me.txt"))), 1);
  EXPECT_FALSE(Exists("trash-me.txt"));
  EXPECT_EQ(Read("data/Trash/files/trash-me.txt"), "t");
  const std::string info = Read("data/Trash/info/trash-me.txt.trashinfo");
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // of how the text begins.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
  COVStringW decoded;
  // Five is the length of "Path=", so the position points at the value, which runs up to the next
  // line break. It is stored URL-encoded and must decode to the full original path.
  const size_t at = info.find("Path=") + 5;
  ASSERT_EQ(Kore::UrlDecode(W(info.substr(at, info.find('\n', at) - at)), decoded), 1);
  EXPECT_EQ(decoded.ToUtf8(), P("trash-me.txt"));
  // A second file of the same name gets a name of its own.
  Write("trash-me.txt", "second");
  // The name is already taken in the bin, so the second file gets the suffix ".1" and the first
  // one is not overwritten.
  ASSERT_EQ(Kore::DeleteFileToRecycleBin(W(P("trash-me.txt"))), 1);
  EXPECT_EQ(Read("data/Trash/files/trash-me.txt.1"), "second");
  EXPECT_EQ(Kore::DeleteFileToRecycleBin(W(P("missing"))), 0);
}

TEST_F(FileOps, DiskErrorCodes) {
  // For error 3 the length of the path decides as well: 254 characters still give 510012, 255 give
  // 510019. The other errors are tried with a short path only.
  struct { uint32_t err; int len; int code; } cases[] = {
      {3, 10, 510012}, {3, 254, 510012}, {3, 255, 510019}, {5, 10, 510023}, {183, 10, 510014}, {2, 10, 510048}};
  for (const auto& c : cases) {
    COVStringW p = W(std::string(static_cast<size_t>(c.len), 'p'));
    EXPECT_EQ(Kore::GetFileOpLastErrorToDiskCode(p, c.err), c.code);
  }
}

TEST_F(FileOps, ClientFolders) {
  const std::string appdata = root_ + "/config/";
  EXPECT_EQ(Kore::GetAppdataPath().ToUtf8(), appdata);
  EXPECT_EQ(Kore::GetAppdataDir().ToUtf8(), appdata + "Orvane/CirrolaDisk/");
  EXPECT_EQ(Kore::IsFolder(Kore::GetAppdataDir()), 1);
  // The number must be set before GetSelfDataDir() is asked, since it forms the last part of that
  // path.
  Kore::Contact::SetSelfUin(12345678901ULL);
  EXPECT_EQ(Kore::GetSelfDataDir().ToUtf8(), appdata + "Orvane/CirrolaDisk/12345678901/");
  EXPECT_EQ(Kore::IsFolder(Kore::GetSelfDataDir()), 1);
  // Unlike the paths above, this one ends without a slash, and so do the backup and temporary
  // folders; whoever appends a name has to add it.
  EXPECT_EQ(Kore::GetCirrolaCachePath().ToUtf8(), appdata + "Orvane/CirrolaDisk/Cache");
  EXPECT_EQ(Kore::IsFolder(Kore::GetCirrolaCachePath()), 1);
  EXPECT_EQ(Kore::GetCirrolaBackupFileTempDir().ToUtf8(), appdata + "Orvane/CirrolaDisk/.backupfile");
  EXPECT_EQ(Kore::IsFolder(Kore::GetCirrolaBackupFileTempDir()), 1);

  const std::string temp = root_ + "/tmp/CirrolaDisk";
  EXPECT_EQ(Kore::GetTempDir().ToUtf8(), temp);
  struct stat st;
  ASSERT_EQ(lstat(temp.c_str(), &st), 0);
  // The temporary folder must be open to its owner alone, whatever the umask.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Kore::GetCirrolaOpenFileTempDir().ToUtf8(), temp + "/orvane_cirrola_open_file_temp");
  EXPECT_EQ(Kore::GetCirrolaSaveFileTempDir().ToUtf8(), temp + "/orvane_cirrola_save_file_temp");
  // Cached: a removed folder is not made again.
  rmdir(temp.c_str());
  // The same path comes back though the folder is gone. Removing it could work only while it was
  // empty, so asking for the two subfolders above must not have created them.
  EXPECT_EQ(Kore::GetTempDir().ToUtf8(), temp);
  EXPECT_NE(lstat(temp.c_str(), &st), 0);

  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string bin(exe);
  // Everything after the last slash is cut off: "/x/bin/app" becomes "/x/bin/".
  bin = bin.substr(0, bin.rfind('/') + 1);
  EXPECT_EQ(Kore::GetBinDir().ToUtf8(), bin);
  // The trailing slash has to go before the next cut, or rfind() would find that one again.
  // "/x/bin/" turns into "/x/bin" and then into "/x/".
  std::string up = bin.substr(0, bin.size() - 1);
  up = up.substr(0, up.rfind('/') + 1);
  EXPECT_EQ(Kore::GetProgramDir().ToUtf8(), up);
  EXPECT_EQ(Kore::GetMiscDir().ToUtf8(), up + "Misc/");
  EXPECT_EQ(Kore::GetResDir().ToUtf8(), up + "Resource/");
}

TEST_F(FileOps, TempFolderTakenByALinkIsNotUsed) {
  mkdir(P("elsewhere").c_str(), 0700);
  // The link must be in place before GetTempDir() is first asked in this test. It leads to a
  // usable folder, so a check that follows links would notice nothing.
  symlink(P("elsewhere").c_str(), P("tmp/CirrolaDisk").c_str());
  const std::string dir = Kore::GetTempDir().ToUtf8();
  EXPECT_EQ(dir, root_ + "/tmp/CirrolaDisk-" + std::to_string(geteuid()));
  struct stat st;
  // lstat() reports a link as a link, so the folder check below cannot be satisfied by a link to a
  // folder.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FileOps, TempFolderWithBothNamesTakenIsMadeAnew) {
  mkdir(P("elsewhere").c_str(), 0700);
  const std::string own = root_ + "/tmp/CirrolaDisk-" + std::to_string(geteuid());
  symlink(P("elsewhere").c_str(), P("tmp/CirrolaDisk").c_str());
  // Now the name with the user id, the second choice, is taken by a link as well.
  symlink(P("elsewhere").c_str(), own.c_str());
  const std::string dir = Kore::GetTempDir().ToUtf8();
  // Only the beginning is compared, because the part after the last hyphen is not fixed in
  // advance.
  EXPECT_EQ(dir.rfind(own + "-", 0), 0u) << dir;
  struct stat st;
  ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Owner and mode are checked because the folder must be one this user just made, not one that
  // somebody else had placed there.
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileOps, OfficeFilesAreCopiedToAPrivateFolder) {
  Write("report.docx", "doc");
  Write("paper.pdf", "pdf");
  COVStringW copy;
  Kore::CopyToTempDirIfOfficeFile(W(P("report.docx")), copy);
  const std::string c = copy.ToUtf8();
  // The copy goes into a subfolder whose name starts with a brace. The rest of that name is not
  // known to the test, so only the start and the end of the path are compared.
  EXPECT_EQ(c.rfind(root_ + "/tmp/CirrolaDisk/orvane_cirrola_save_file_temp/{", 0), 0u) << c;
  // Twelve is the length of "/report.docx": the copy keeps its file name.
  EXPECT_EQ(c.substr(c.size() - 12), "/report.docx");
  std::ifstream in(c);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "doc");

  COVStringW none;
  // A file of another kind is not copied; the output is simply the path that went in.
  Kore::CopyToTempDirIfOfficeFile(W(P("paper.pdf")), none);
  EXPECT_EQ(none.ToUtf8(), P("paper.pdf"));
  COVStringW stale = W(P("gone.pdf"));
  Kore::CopyToTempDirIfOfficeFile(W(P("paper.pdf")), stale);
  EXPECT_EQ(stale.ToUtf8(), P("paper.pdf"));
}

// The logon session's descriptor, applied to a folder made through the
// platform's object creation: the owner's session is let in; a process
// without the session, another user and (when the test can switch user) a
// real process of another user are kept out.
TEST_F(FileOps, LogonSessionOnlyDescriptor) {
  // Without a place for the result the call reports failure.
  EXPECT_EQ(Kore::GetLogonSessionOnlyDACL(nullptr), 0);
  void* sd = nullptr;
  ASSERT_EQ(Kore::GetLogonSessionOnlyDACL(&sd), 1);
  ASSERT_NE(sd, nullptr);
  EXPECT_TRUE(IsValidSecurityDescriptor(sd));

  // The same descriptor as its text form names it.
  DWORD session = 0;
  ASSERT_TRUE(GetLogonSessionNumber(0, &session));
  // The entry grants GENERIC_ALL to one logon session, and the inheritance flags OI and CI pass it
  // on to files and folders made inside. User 1000 in session 3, for example, would give
  // "S-1-5-5-1000-3".
  const std::string text =
      "D:(A;OICI;GA;;;S-1-5-5-" + std::to_string(geteuid()) + "-" + std::to_string(session) + ")";
  PSECURITY_DESCRIPTOR expected = nullptr;
  ULONG size = 0;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(W(text), SDDL_REVISION_1, &expected, &size));
  // The lengths must agree before the bytes are compared, or memcmp() could read past the shorter
  // descriptor.
  ASSERT_EQ(GetSecurityDescriptorLength(sd), size);
  EXPECT_EQ(std::memcmp(sd, expected, size), 0);
  LocalFree(expected);

  EXPECT_TRUE(AccessCheckProcess(sd, 0, geteuid(), getegid(), GENERIC_ALL));
  // The user id still matches the owner here, and access is denied all the same: what counts is
  // the session, not the user.
  EXPECT_FALSE(AccessCheckProcess(sd, -1, geteuid(), getegid(), GENERIC_READ));        // no session
  EXPECT_FALSE(AccessCheckProcess(sd, -1, geteuid() + 1, getegid(), GENERIC_READ));    // another user

  const std::string folder = P("session-only");
  ASSERT_TRUE(CreateSecuredFolder(folder.c_str(), sd));
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The wider mask also covers the set-id and sticky bits, none of which may be set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  Write("session-only/inside", "kept");
  EXPECT_EQ(Kore::IsFileExist(W(P("session-only/inside"))), 1);
  // Only root can turn a child into another user, so an ordinary run skips this part.
  if (geteuid() == 0) {
    // The child must get through the outer folder, so that the denial comes from the secured
    // folder itself.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
      // Exit code 0 requires the open to fail with exactly EACCES; any other error or a successful
      // open gives 1, and 9 means the user could not be switched.
      _exit(open(P("session-only/inside").c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // The descriptor belongs to the caller and is freed only after its last use in the folder's
  // creation.
  LocalFree(sd);
}

}  // namespace
