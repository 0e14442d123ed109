// Writes into a task's data file: one at a time, however many slices write
// it, so that a waiting writer sleeps on the task's lock instead of spinning
// on the file system's; writes into different files still run side by side.
//
// The host's file handles watch the writes in flight per file. While the
// watch is armed, the first write into a file holds on (a bounded wait) until
// another write is in flight beside it, of the same file or of another one:
// writers that could overlap then do, and the test sees it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fault_server.h"
#include "fetchkit/SessionCurlImpl.h"
#include "fetchkit/kxFetchKit.h"
#include "kxSliceWriter.h"
#include "nginx_server.h"
#include "sample_files.h"
#include "test_host.h"

using namespace fetchtest;
using namespace std::chrono_literals;

namespace {

constexpr int64_t S = 524288;

class WriteWatch {
 public:
  enum class Want { Nothing, SameFile, OtherFile };

  // From now on the first write into each file (one whose path ends in
  // suffix) waits, at most `bound`, for another write as wanted.
  void arm(Want want, const std::string& suffix, std::chrono::milliseconds bound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_want = want;
    m_suffix = suffix;
    m_bound = bound;
    m_most.clear();
    m_held.clear();
    m_sawOther.clear();
  }

  void enter(const std::string& path) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool watched = path.size() >= m_suffix.size() && path.compare(path.size() - m_suffix.size(),
                                                                        m_suffix.size(), m_suffix) == 0;
    ++m_inFlight[path];
    ++m_total;
    if (watched) m_most[path] = std::max(m_most[path], m_inFlight[path]);
    if (watched && m_total > 1) markOthers(path);
    m_cond.notify_all();
    if (!watched || m_want == Want::Nothing || !m_held.insert(path).second) return;
    m_cond.wait_for(lock, m_bound, [&] {
      return m_want == Want::SameFile ? m_inFlight[path] > 1 : m_sawOther.count(path) > 0;
    });
  }

  void leave(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_inFlight[path];
    --m_total;
  }

  // The most writes into the file that were in flight at once.
  int most(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_most[path];
  }
  // Whether a write into another file was in flight while one into this ran.
  bool sawOtherFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sawOther.count(path) > 0;
  }

 private:
  // Every watched file with a write in flight overlaps a write of another
  // file when the entering one is of a different file.
  void markOthers(const std::string& entering) {
    for (const auto& [path, n] : m_inFlight) {
      if (n <= 0) continue;
      if (path != entering) {
        m_sawOther.insert(path);
        m_sawOther.insert(entering);
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cond;
  Want m_want = Want::Nothing;
  std::string m_suffix = ".czdl";
  std::chrono::milliseconds m_bound{0};
  std::map<std::string, int> m_inFlight;
  int m_total = 0;
  std::map<std::string, int> m_most;
  std::set<std::string> m_held;
  std::set<std::string> m_sawOther;
};

WriteWatch& watch() {
  static WriteWatch* w = new WriteWatch();  // the engine's threads may write until the process ends
  return *w;
}

// How often each file was opened through the host's handles, and how many
// of those handles are open now.
class OpenCount {
 public:
  void opened(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_opens[path];
    ++m_open[path];
  }
  void closed(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_open[path];
  }
  int opens(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens[path];
  }
  int openNow(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open[path];
  }
  // Waits (bounded) until no handle on the file is open; the count then.
  int settledOpen(const std::string& path) {
    for (int i = 0; i < 500 && openNow(path) != 0; ++i) std::this_thread::sleep_for(10ms);
    return openNow(path);
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, int> m_opens;
  std::map<std::string, int> m_open;
};

OpenCount& openCount() {
  static OpenCount* c = new OpenCount();  // the engine's threads may open files until the process ends
  return *c;
}

class WatchedHandle : public PosixFileHandle {
 public:
  using PosixFileHandle::PosixFileHandle;
  ~WatchedHandle() override { closeFile(); }
  bool openFile(OpenMode mode, std::string& error) override {
    closeFile();
    m_open = PosixFileHandle::openFile(mode, error);
    if (m_open) openCount().opened(path());
    return m_open;
  }
  bool closeFile() override {
    if (m_open) openCount().closed(path());
    m_open = false;
    return PosixFileHandle::closeFile();
  }
  bool write(uint64_t offset, const char* data, uint32_t length, std::string& error) override {
    watch().enter(path());
    const bool ok = PosixFileHandle::write(offset, data, length, error);
    watch().leave(path());
    return ok;
  }

 private:
  bool m_open = false;
};

class WatchingHost : public TestHost {
 public:
  kxDownloadFileHandle* createFile(const std::string& path) override { return new WatchedHandle(path); }
};

std::string cacheDir() {
  static std::string dir = makeTempDir("lock-cache");
  return dir;
}

class CacheFolder : public ::testing::Environment {
 public:
  void TearDown() override { removeTree(cacheDir()); }
};
const auto* const kCacheFolder = ::testing::AddGlobalTestEnvironment(new CacheFolder);

WatchingHost& engine() {
  static std::shared_ptr<WatchingHost> host = [] {
    auto h = std::make_shared<WatchingHost>();
    kxFetchKit::sharedInstance()->init(cacheDir(), "linux", "test-os", "1.0", "cirrola-test", "fetchkit-test/1.0",
                                       524288, {{1, 6}, {2, 6}}, h, std::make_shared<SessionCurlImpl>(""));
    return h;
  }();
  return *host;
}

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &engine();
    root = makeTempDir("lock-root");
    dest = makeTempDir("lock-dest");
  }
  void TearDown() override {
    watch().arm(WriteWatch::Want::Nothing, ".czdl", 0ms);
    removeTree(root);
    removeTree(dest);
  }
  std::string start(const std::string& url, const std::string& name, int64_t size, bool high = false) {
    auto id = kxFetchKit::sharedInstance()->createDownloadTask(7, size, name, dest, name, url, "", "", 0, high, {});
    kxFetchKit::sharedInstance()->startTask(id);
    return id;
  }
  int finishCode(const std::string& id) {
    FinishRecord f;
    EXPECT_TRUE(host->waitFinish(id, f, 120s)) << "no finish for " << id;
    return f.code;
  }

  WatchingHost* host = nullptr;
  std::string root, dest;
};

// Six slice writers of one file, each on a thread of its own as on the
// transports' loop threads: their writes never overlap, and every byte lands
// at its place.
TEST_F(FileLockTest, SliceWritersOfOneFileWriteOneAtATime) {
  const std::string path = dest + "/six.czdl";
  std::ofstream(path) << std::string(6 * S, 'x');
  watch().arm(WriteWatch::Want::SameFile, "six.czdl", 2s);
  auto fileLock = std::make_shared<std::mutex>();
  std::vector<std::unique_ptr<kxSliceWriter>> writers;
  for (int i = 0; i < 6; ++i) {
    writers.push_back(std::make_unique<kxSliceWriter>(path, i * S, S, fileLock));
    std::string error;
    ASSERT_EQ(writers.back()->open(error), 0) << error;
    writers.back()->restart();
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      const std::string body = patternBytes(static_cast<uint64_t>(i * S), static_cast<uint64_t>(S));
      for (size_t at = 0; at < body.size(); at += 16384)
        EXPECT_TRUE(writers[i]->write(body.data() + at, std::min<size_t>(16384, body.size() - at)));
    });
  }
  for (auto& t : threads) t.join();
  for (auto& w : writers) {
    EXPECT_EQ(w->written(), S);
    w->close();
  }
  EXPECT_EQ(watch().most(path), 1) << "writes into one file overlapped";
  EXPECT_EQ(sha256OfFile(path), sha256OfPattern(6 * S));
}

// A whole download: its slices run at once, yet their writes into the data
// file come one at a time.
TEST_F(FileLockTest, SlicesOfADownloadWriteTheirFileOneAtATime) {
  const int64_t size = 12 * S + 4321;
  makePatternFile(root + "/one", static_cast<uint64_t>(size));
  NginxServer nginx(root);
  watch().arm(WriteWatch::Want::SameFile, "/one.czdl", 2s);
  const auto id = start(nginx.url("/one"), "one", size);
  EXPECT_EQ(finishCode(id), 0);
  EXPECT_EQ(watch().most(dest + "/one.czdl"), 1) << "writes into one file overlapped";
  EXPECT_EQ(sha256OfFile(dest + "/one"), sha256OfPattern(static_cast<uint64_t>(size)));
}

// Two downloads at once, one on each priority's workers (a held write keeps
// its task's workers busy): a write into one file does not wait for the other
// file's writes (no lock is shared between files).
TEST_F(FileLockTest, WritesIntoDifferentFilesRunSideBySide) {
  const int64_t size = 8 * S;
  makePatternFile(root + "/a", static_cast<uint64_t>(size));
  makePatternFile(root + "/b", static_cast<uint64_t>(size));
  NginxServer nginx(root);
  watch().arm(WriteWatch::Want::OtherFile, ".czdl", 60s);
  const auto a = start(nginx.url("/a"), "a", size);
  const auto b = start(nginx.url("/b"), "b", size, true);
  EXPECT_EQ(finishCode(a), 0);
  EXPECT_EQ(finishCode(b), 0);
  EXPECT_TRUE(watch().sawOtherFile(dest + "/a.czdl") && watch().sawOtherFile(dest + "/b.czdl"))
      << "a write into one file waited for the other file's";
  EXPECT_EQ(watch().most(dest + "/a.czdl"), 1);
  EXPECT_EQ(watch().most(dest + "/b.czdl"), 1);
  EXPECT_EQ(sha256OfFile(dest + "/a"), sha256OfPattern(static_cast<uint64_t>(size)));
  EXPECT_EQ(sha256OfFile(dest + "/b"), sha256OfPattern(static_cast<uint64_t>(size)));
}

// The slices of a download write through handles they pass on to the task's
// next slices, not one open per range; whichever way the task ends, no handle
// on its data file stays open.
TEST_F(FileLockTest, DataFileHandlesAreReusedAndClosedWhenTheTaskEnds) {
  const int64_t slices = 24;
  const int64_t size = slices * S;
  makePatternFile(root + "/kept", static_cast<uint64_t>(size));
  makePatternFile(root + "/halt", static_cast<uint64_t>(size));
  NginxServer nginx(root, "1m");
  FaultServer faults;

  // Finished: moved to its target with every handle closed first.
  const std::string kept = dest + "/kept.czdl";
  const auto done = start(nginx.url("/kept"), "kept", size);
  EXPECT_EQ(finishCode(done), 0);
  EXPECT_EQ(sha256OfFile(dest + "/kept"), sha256OfPattern(static_cast<uint64_t>(size)));
  EXPECT_EQ(openCount().openNow(kept), 0);
  // The task's own handle and one for each slice running at once at most.
  EXPECT_GE(openCount().opens(kept), 2);
  EXPECT_LE(openCount().opens(kept), 1 + 6) << "a handle was opened per range";

  // Stopped in the middle.
  const std::string halt = dest + "/halt.czdl";
  const auto stopped = start(nginx.url("/slow/halt"), "halt", size);
  for (int i = 0; i < 500 && openCount().openNow(halt) < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(openCount().openNow(halt), 2) << "no slice was writing";
  kxFetchKit::sharedInstance()->stopTask(stopped);
  EXPECT_EQ(openCount().settledOpen(halt), 0) << "a handle stayed open after the stop";

  // Failed: one range answers 500 while the others are under way.
  const std::string failed = dest + "/fails.czdl";
  const auto broken = start(faults.url("/failrange/" + std::to_string(size) + "/" + std::to_string(3 * S)), "fails",
                            size);
  EXPECT_EQ(finishCode(broken), 200500);
  EXPECT_EQ(openCount().settledOpen(failed), 0) << "a handle stayed open after the failure";
}

}  // namespace
