// A task's reservation of its data file's blocks on a small file system of
// its own: an ext4 image of 16 MiB, loop-mounted by the test (as root) in a
// private mount namespace (each test runs again in a process started in
// one), so nothing of it is seen outside and it goes when the process does. A declared size that does not
// fit with room to spare reserves nothing; a task that fails or is stopped
// gives back what it reserved beyond its done ranges, which stay on disk.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "DownloadOffsetTable.h"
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
    { std::ofstream(image).close(); }
    ASSERT_EQ(::truncate(image.c_str(), 16 * MiB), 0);
    ASSERT_TRUE(run({"mkfs.ext4", "-q", "-F", "-m", "0", image}));
    mounted = run({"mount", "-o", "loop", image, dest});
    if (!mounted) GTEST_SKIP() << "the image cannot be loop-mounted here";
    host = &initEngine(cache);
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

}  // namespace
