// A process running a download is killed with SIGKILL in the middle; a new
// task for the same key resumes from the offset table and fetches only the
// ranges that were not done (checked in nginx's access log).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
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

// The table path, the offsets and the byte sums below all count in ranges of this size.
constexpr int64_t S = 524288;

TEST(Resume, KilledProcessResumesWithOnlyTheMissingRanges) {
  // 32 slices of 524288 bytes make 16777216, an exact multiple, so there is no short last range
  // and the byte sum at the end can count whole slices.
  const int64_t slices = 32;
  const uint64_t size = static_cast<uint64_t>(slices * S);
  const std::string root = makeTempDir("resume-root");
  const std::string dest = makeTempDir("resume-dest");
  const std::string cache = makeTempDir("resume-cache");
  makePatternFile(root + "/big", size);
  {
    NginxServer nginx(root, "1m");
    const std::string tablePath = DownloadOffsetTable::tablePath(dest, "big", S);

    std::vector<std::string> args = {RESUME_CHILD, cache, dest, nginx.url("/slow/big"), "big", std::to_string(size)};
    // posix_spawn takes a null-terminated array of char pointers. These point into the strings of
    // args, which must stay alive and unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Polls the table for at most 30 s (1500 times 20 ms). Killing at about 8 of 32 slices leaves
    // both done and missing ranges to tell apart.
    for (int i = 0; i < 1500 && doneOffsets(tablePath).size() < 8; ++i) std::this_thread::sleep_for(20ms);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ended by itself before the signal would show an exit status instead, and
    // nothing would have been interrupted.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Let nginx log the requests that the kill cut off.
    std::this_thread::sleep_for(500ms);

    // Read again now that the child is dead: more slices may have finished between the last poll
    // and the kill, and the count can no longer move.
    const auto done = doneOffsets(tablePath);
    ASSERT_GE(done.size(), 8u);
    ASSERT_LT(done.size(), static_cast<size_t>(slices)) << "the child finished before it was killed";
    EXPECT_TRUE(fileExists(dest + "/big.czdl"));
    // Log entries up to here belong to the child; the checks below start at this index.
    const size_t before = nginx.accessLog().size();

    auto& host = initEngine(cache);
    // Key, folder and size match the child's task while the URL path differs, so the resume cannot
    // depend on the URL being the same.
    auto id = kxFetchKit::sharedInstance()->createDownloadTask(1, static_cast<int64_t>(size), "big", dest, "big",
                                                               nginx.url("/big"), "", "", 0, false, {});
    kxFetchKit::sharedInstance()->startTask(id);
    FinishRecord f;
    ASSERT_TRUE(host.waitFinish(id, f, 120s));
    EXPECT_EQ(f.code, 0) << f.message;
    EXPECT_EQ(sha256OfFile(dest + "/big"), sha256OfPattern(size));
    EXPECT_FALSE(fileExists(tablePath));

    auto log = nginx.accessLog();
    std::set<int64_t> fetched;
    long long bytes = 0;
    for (size_t i = before; i < log.size(); ++i) {
      long long first = -1, last = -1;
      ASSERT_EQ(std::sscanf(log[i].range.c_str(), "bytes=%lld-%lld", &first, &last), 2) << log[i].range;
      EXPECT_EQ(log[i].status, 206);
      EXPECT_EQ(done.count(first), 0u) << "a done range was fetched again: " << first;
      fetched.insert(first);
      bytes += log[i].bytes;
    }
    // Exactly the missing ranges, each once.
    EXPECT_EQ(fetched.size() + done.size(), static_cast<size_t>(slices));
    // The set hides a range requested twice, so the number of log entries is compared with it as
    // well.
    EXPECT_EQ(log.size() - before, fetched.size());
    // With 8 slices done, for example, 16777216 - 8 * 524288 = 12582912 bytes must have been sent.
    EXPECT_EQ(bytes, static_cast<long long>(size) - static_cast<long long>(done.size()) * S);
  }
  removeTree(root);
  removeTree(dest);
  removeTree(cache);
}

}  // namespace
