// A task's reservation of its data file's blocks on a small file system of
// its own: an ext4 image of 16 MiB, loop-mounted by the test (as root) in a
// private mount namespace (each test runs again in a process started in
// one), so nothing of it is seen outside and it goes when the process does. A declared size that does not
// fit with room to spare reserves nothing; a task that fails or is stopped
// gives back what it reserved beyond its done ranges, which stay on disk.
#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "DownloadFileHandle.h"
#include "DownloadOffsetTable.h"
#include "download_file_v8_handle.h"
#include "kxErrorText.h"
#include "kxFetchKitPrv.h"
#include "done_offsets.h"
#include "fetchkit/kxFetchKit.h"
#include "nginx_server.h"
#include "sample_files.h"
#include "test_host.h"

extern char** environ;

using namespace fetchtest;
using namespace std::chrono_literals;

namespace {

constexpr int64_t S = 524288;
constexpr int64_t MiB = 1 << 20;

bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Blocks the file system holds for a file (its reservation among them).
int64_t allocated(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

int64_t available(const std::string& dir) {
  struct statvfs v {};
  return ::statvfs(dir.c_str(), &v) == 0 ? static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize) : -1;
}

// The bytes of the data file at [offset, offset + length).
std::string bytesAt(const std::string& path, int64_t offset, int64_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  std::string out(static_cast<size_t>(length), '\0');
  in.read(out.data(), length);
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

// The host of the download add-on writes through a buffered stream: its file
// handle, not the test host's, is the one whose failures reach the user.
class StreamHost : public TestHost {
 public:
  kxDownloadFileHandle* createFile(const std::string& path) override {
    return new fetchnode::DownloadFileV8Handle(path);
  }
};

int64_t fileSystemSize(const std::string& dir) {
  struct statvfs v {};
  return ::statvfs(dir.c_str(), &v) == 0 ? static_cast<int64_t>(v.f_blocks) * static_cast<int64_t>(v.f_frsize) : -1;
}

// Fills the file system of the path up to what is left free.
bool fillUpTo(const std::string& path, int64_t leave) {
  const std::string dir = path.substr(0, path.find_last_of('/'));
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string block(64 * 1024, 'x');
  while (available(dir) > leave) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(block.size()), available(dir) - leave);
    if (::write(fd, block.data(), static_cast<size_t>(std::max<int64_t>(n, 4096))) <= 0) break;
    ::fsync(fd);
  }
  ::close(fd);
  return true;
}

// A writer that takes the disk between a reservation's check and its take.
int64_t g_leave = 0;
void fillDuringReserve(const char* path) { fillUpTo(path, g_leave); }
// The check and the take kept apart long enough for a neighbour's check.
void slowReserve(const char*) { std::this_thread::sleep_for(1s); }

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the file system needs root";
    if (!std::getenv("FETCHKIT_DISK_TEST_INSIDE")) {
      // The test runs again in a process of its own that starts in a private
      // mount namespace (so every thread of the engine sees the mount).
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
      ::setenv("FETCHKIT_DISK_TEST_INSIDE", "1", 1);
      char self[4096] = {};
      ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
      const bool passed = run({"unshare", "-m", "--propagation", "private", "--", self, filter});
      ::unsetenv("FETCHKIT_DISK_TEST_INSIDE");
      ASSERT_TRUE(passed) << "the test in its mount namespace failed (its output above)";
      outside = true;
      return;
    }
    work = makeTempDir("disk");
    root = work + "/root";
    image = work + "/image";
    dest = work + "/mnt";
    cache = work + "/cache";
    for (const auto& d : {root, dest, cache}) ::mkdir(d.c_str(), 0755);
    if (tmpfs) {
      const std::string options = "size=" + std::to_string(imageSize);
      mounted = ::mount("tmpfs", dest.c_str(), "tmpfs", 0, options.c_str()) == 0;
      if (!mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    } else {
      { std::ofstream(image).close(); }
      ASSERT_EQ(::truncate(image.c_str(), imageSize), 0);
      ASSERT_TRUE(run({"mkfs.ext4", "-q", "-F", "-m", "0", image}));
      mounted = run({"mount", "-o", "loop", image, dest});
      if (!mounted) GTEST_SKIP() << "the image cannot be loop-mounted here";
    }
    host = &initEngine(cache, streamHost ? std::make_shared<StreamHost>() : nullptr);
  }
  void TearDown() override {
    if (mounted) ::umount2(dest.c_str(), MNT_DETACH);  // the loop device goes with it
    if (!work.empty()) removeTree(work);
  }

  std::string start(const std::string& url, const std::string& name, int64_t size) {
    auto id = kxFetchKit::sharedInstance()->createDownloadTask(7, size, name, dest, name, url, "", "", 0, false, {});
    kxFetchKit::sharedInstance()->startTask(id);
    return id;
  }
  FinishRecord wait(const std::string& id) {
    FinishRecord f;
    EXPECT_TRUE(host->waitFinish(id, f, 60s)) << "no finish for " << id;
    return f;
  }
  std::string data(const std::string& name) const { return dest + "/" + name + ".czdl"; }
  std::string table(const std::string& name) const { return DownloadOffsetTable::tablePath(dest, name, S); }
  // The done ranges still hold their bytes (what a resume relies on).
  void expectDoneRangesKept(const std::string& name, int64_t size) {
    for (int64_t offset : doneOffsets(table(name))) {
      const int64_t length = std::min(S, size - offset);
      EXPECT_TRUE(bytesAt(data(name), offset, length) == patternBytes(offset, length)) << offset;
    }
  }

  std::string work, root, image, dest, cache;
  bool outside = false;  // the test ran in a process of its own
  bool mounted = false;
  TestHost* host = nullptr;
  int64_t imageSize = 16 * MiB;
  bool tmpfs = false;  // a tmpfs of imageSize instead of the ext4 image
  bool streamHost = false;  // the add-on's own file handle instead of the test host's
};

// The server's file is smaller than the declared size: the task fails. A
// declared 64 MiB never fits on the 16 MiB disk (nothing reserved, the disk
// keeps its space, and what the ranges not done wrote before the failure goes
// back as well); a declared 6 MiB fits and is reserved, and the failed task
// gives back all but its done ranges.
TEST_F(DiskTest, FailedTaskHoldsNoMoreThanItsDoneRanges) {
  if (outside) return;
  makePatternFile(root + "/small", 1 * MiB);
  NginxServer nginx(root);
  struct Case {
    const char* name;
    int64_t declared;
  };
  for (const Case c : {Case{"beyond", 64 * MiB}, Case{"within", 6 * MiB}}) {
    SCOPED_TRACE(c.name);
    const int64_t before = available(dest);
    ASSERT_GT(before, 12 * MiB);
    FinishRecord f = wait(start(nginx.url("/small"), c.name, c.declared));
    EXPECT_NE(f.code, 0);
    const int64_t done = static_cast<int64_t>(doneOffsets(table(c.name)).size()) * S;
    // Beside the done ranges, at most a few blocks of ranges cut off.
    EXPECT_LE(allocated(data(c.name)), done + S) << "done " << done;
    EXPECT_GE(available(dest), before - done - S - 64 * 1024);
    expectDoneRangesKept(c.name, 1 * MiB);
  }
}

// A stopped task gives back its reservation beyond its done ranges; started
// again it fetches the rest and the file is whole.
TEST_F(DiskTest, StoppedTaskGivesBackItsReservationAndResumes) {
  if (outside) return;
  const int64_t size = 8 * MiB;
  makePatternFile(root + "/big", static_cast<uint64_t>(size));
  NginxServer nginx(root, "1m");
  auto id = start(nginx.url("/slow/big"), "big", size);
  for (int i = 0; i < 500 && doneOffsets(table("big")).size() < 2; ++i) std::this_thread::sleep_for(20ms);
  // The reservation is held while the task runs.
  EXPECT_GE(allocated(data("big")), size);
  kxFetchKit::sharedInstance()->stopTask(id);
  int64_t done = 0;
  for (int i = 0; i < 250; ++i) {
    std::this_thread::sleep_for(20ms);
    done = static_cast<int64_t>(doneOffsets(table("big")).size()) * S;
    if (allocated(data("big")) <= done + 2 * S) break;
  }
  ASSERT_GE(done, 2 * S);
  ASSERT_LT(done, size);
  EXPECT_LE(allocated(data("big")), done + 2 * S) << "done " << done;
  expectDoneRangesKept("big", size);

  FinishRecord f = wait(start(nginx.url("/big"), "big", size));
  EXPECT_EQ(f.code, 0) << f.message;
  EXPECT_EQ(sha256OfFile(dest + "/big"), sha256OfPattern(static_cast<uint64_t>(size)));
}


// A reservation that the disk cannot hold whole fails part way (another
// writer took the space between its check and its take): it keeps no block,
// inside the file or past its end, and the disk gets back what it took.
TEST_F(DiskTest, FailedReservationKeepsNoBlockPastTheEnd) {
  if (outside) return;
  DownloadFileHandle file(dest, "part");
  std::string error;
  ASSERT_EQ(file.prepare(error), 0) << error;
  g_leave = 2 * MiB;
  fetchkit::setReserveHookForTest(fillDuringReserve);
  file.reserve(8 * MiB, {});
  fetchkit::setReserveHookForTest(nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(data("part").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_blocks, 0) << "blocks kept past the end: " << st.st_blocks * 512;
  // No data anywhere in the file (SEEK_DATA finds none).
  const int fd = ::open(data("part").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_LT(::lseek(fd, 0, SEEK_DATA), 0);
  ::close(fd);
  EXPECT_GE(available(dest), 2 * MiB - 256 * 1024);
}

// Starts this test program as one of the processes of a test (its filter and
// environment entries beside this one's); -1 when it cannot be started.
pid_t startChild(const std::string& filter, const std::vector<std::string>& extraEnv) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
  std::vector<std::string> args = {self, "--gtest_filter=" + filter};
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  return ::posix_spawn(&pid, self, nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// The fields ("|" between them) of a child process's task, handed over in
// the environment variable; none when it is not set.
std::vector<std::string> childTask(const char* variable) {
  const char* task = std::getenv(variable);
  if (!task) return {};
  std::vector<std::string> parts;
  std::string rest = task;
  for (size_t at; (at = rest.find('|')) != std::string::npos; rest.erase(0, at + 1)) parts.push_back(rest.substr(0, at));
  parts.push_back(rest);
  return parts;
}

bool waitForFile(const std::string& path, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!fileExists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Three engines in processes of their own reserve at once on one small disk
// (each its task's 24 MiB, beside the others on 64 MiB): together they keep
// the bound, a twentieth of the disk, free all the while.
class SharedDiskTest : public DiskTest {
 protected:
  SharedDiskTest() { imageSize = 64 * MiB; }
};

TEST_F(SharedDiskTest, ReservationsSideBySideKeepTheBound) {
  if (outside) return;
  const int64_t size = 24 * MiB;
  makePatternFile(root + "/big", static_cast<uint64_t>(size));
  NginxServer nginx(root, "16k");
  const int64_t bound = fileSystemSize(dest) / 20;
  ASSERT_GT(available(dest), 2 * size);
  ASSERT_LT(available(dest), 3 * size);
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "big" + std::to_string(i);
    // No return before the processes already started are ended below.
    const pid_t pid = startChild("ReserveChild.Run", {"FETCHKIT_RESERVE_CHILD=" + cache + "|" + dest + "|" +
                                                      nginx.url("/slow/big") + "|" + name + "|" +
                                                      std::to_string(size)});
    EXPECT_GT(pid, 0);
    if (pid <= 0) break;
    children.push_back(pid);
  }
  // Three reservations, each held a second between its check and its take.
  int64_t lowest = available(dest);
  const auto until = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < until) {
    lowest = std::min(lowest, available(dest));
    std::this_thread::sleep_for(2ms);
  }
  int reserved = 0;
  for (int i = 0; i < 3; ++i)
    if (allocated(data("big" + std::to_string(i))) >= size) ++reserved;
  for (pid_t pid : children) ::kill(pid, SIGKILL);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  EXPECT_GE(lowest, bound) << "lowest free " << lowest << ", bound " << bound;
  EXPECT_EQ(reserved, 2);
}

// The engine of SharedDiskTest's processes: one task, reserving slowly, until
// it is killed (does nothing unless started by that test).
TEST(ReserveChild, Run) {
  const std::vector<std::string> parts = childTask("FETCHKIT_RESERVE_CHILD");
  if (parts.empty()) GTEST_SKIP() << "runs only as one of the processes of SharedDiskTest";
  ASSERT_EQ(parts.size(), 5u);
  auto& host = initEngine(parts[0]);
  fetchkit::setReserveHookForTest(slowReserve);
  auto id = kxFetchKit::sharedInstance()->createDownloadTask(7, std::atoll(parts[4].c_str()), parts[3], parts[1],
                                                             parts[3], parts[2], "", "", 0, false, {});
  kxFetchKit::sharedInstance()->startTask(id);
  FinishRecord f;
  host.waitFinish(id, f, 60s);
}

// Two processes reserve on one small tmpfs, each in a folder of its own, with
// room for one reservation beside the bound but not for two. The first is
// held between its check and its take until the second has begun its own
// reservation, and half a second more. Together they keep a twentieth of the
// file system free all the while: the first reserves, the second finds no
// room left for its reservation.
class TwoFoldersDiskTest : public DiskTest {
 protected:
  TwoFoldersDiskTest() {
    imageSize = 64 * MiB;
    tmpfs = true;
  }
};

TEST_F(TwoFoldersDiskTest, ReservationsInTwoFoldersOfOneFileSystemKeepTheBound) {
  if (outside) return;
  const int64_t size = 31 * MiB;
  const int64_t bound = fileSystemSize(dest) / 20;
  ASSERT_GT(available(dest) - size, bound);
  ASSERT_LT(available(dest) - 2 * size, bound);
  const std::string first = dest + "/first", second = dest + "/second";
  for (const auto& d : {first, second}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  const std::string checked = work + "/first.checked", begun = work + "/second.begun";
  auto task = [&](const std::string& folder, const std::string& signal, const std::string& waitFor) {
    return "FETCHKIT_RESERVE_FOLDER_CHILD=" + folder + "|" + std::to_string(size) + "|" + signal + "|" + waitFor;
  };
  std::vector<pid_t> children;
  // No return before the processes started are ended below.
  int64_t lowest = available(dest);
  children.push_back(startChild("ReserveInFolderChild.Run", {task(first, checked, begun)}));
  EXPECT_GT(children.back(), 0);
  const bool firstChecked = children.back() > 0 && waitForFile(checked, 30s);
  EXPECT_TRUE(firstChecked) << "the first process did not reach its reservation's take";
  if (firstChecked) {
    children.push_back(startChild("ReserveInFolderChild.Run", {task(second, begun, "")}));
    EXPECT_GT(children.back(), 0);
  }
  // Both end once they have reserved or found no room (in a few seconds).
  const auto until = std::chrono::steady_clock::now() + 60s;
  std::vector<int> statuses(children.size(), -1);
  size_t ended = static_cast<size_t>(std::count(children.begin(), children.end(), -1));
  while (ended < children.size() && std::chrono::steady_clock::now() < until) {
    lowest = std::min(lowest, available(dest));
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      if (statuses[i] == -1 && children[i] > 0 && ::waitpid(children[i], &status, WNOHANG) == children[i]) {
        statuses[i] = status;
        ++ended;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  lowest = std::min(lowest, available(dest));
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i] <= 0 || statuses[i] != -1) continue;
    ADD_FAILURE() << "process " << i << " did not end";
    ::kill(children[i], SIGKILL);
    ::waitpid(children[i], nullptr, 0);
  }
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(lowest, bound) << "lowest free " << lowest << ", bound " << bound;
  EXPECT_GE(allocated(first + "/part.czdl"), size);
  EXPECT_EQ(allocated(second + "/part.czdl"), 0);
}

// A reserving process of TwoFoldersDiskTest (does nothing unless started by
// that test): reserves the size for the data file "part" in its folder, after
// writing its signal file: before its reservation begins, or, while waiting
// for another process's signal file, between its check and its take.
std::string g_signal, g_waitFor;
void signalAndWait(const char*) {
  { std::ofstream(g_signal).close(); }
  if (waitForFile(g_waitFor, 30s)) std::this_thread::sleep_for(500ms);
}

TEST(ReserveInFolderChild, Run) {
  const std::vector<std::string> parts = childTask("FETCHKIT_RESERVE_FOLDER_CHILD");
  if (parts.empty()) GTEST_SKIP() << "runs only as one of the processes of TwoFoldersDiskTest";
  ASSERT_EQ(parts.size(), 4u);
  g_signal = parts[2];
  g_waitFor = parts[3];
  DownloadFileHandle file(parts[0], "part");
  { std::ofstream(file.tempPath()).close(); }
  if (g_waitFor.empty()) {
    std::ofstream(g_signal).close();
  } else {
    fetchkit::setReserveHookForTest(signalAndWait);
  }
  file.reserve(std::atoll(parts[1].c_str()), {});
}

// The disk fills while a download writes through the add-on's file handle:
// the task ends with the disk's own error, its text naming it (never a
// success text with an error code).
class FullDiskTest : public DiskTest {
 protected:
  FullDiskTest() { streamHost = true; }
};

TEST_F(FullDiskTest, FullDiskEndsTheTaskWithItsText) {
  if (outside) return;
  const int64_t size = 12 * MiB;
  makePatternFile(root + "/big", static_cast<uint64_t>(size));
  NginxServer nginx(root);
  // Room for a few ranges only, and no reservation (it would not fit).
  ASSERT_TRUE(fillUpTo(dest + "/x", 3 * MiB));
  FinishRecord f = wait(start(nginx.url("/big"), "big", size));
  EXPECT_EQ(f.code, 30400 + ENOSPC) << f.message;
  EXPECT_NE(f.message, "Success");
  const bool named = f.message == fetchkit::localisedSystemError(ENOSPC) || f.message == std::strerror(ENOSPC) ||
                     f.message.find("short write") != std::string::npos;
  EXPECT_TRUE(named) << f.message;
}

}  // namespace
