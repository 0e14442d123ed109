// Whole downloads through the engine's facade against a loopback nginx (a
// config of ours) and the fault server: digests, priorities, failure codes
// and which files stay for a resume.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "DownloadOffsetTable.h"
#include "done_offsets.h"
#include "fault_server.h"
#include "fetchkit/kxFetchKit.h"
#include "kxFetchKitPrv.h"
#include "kxDownloadThreadPool.h"
#include "kxSliceWriter.h"
#include "kxTaskId.h"
#include "kxWorkLane.h"
#include "nginx_server.h"
#include "sample_files.h"
#include "test_host.h"

using namespace fetchtest;
using namespace std::chrono_literals;

namespace {

constexpr int64_t S = 524288;

std::string cacheDir() {
  static std::string dir = makeTempDir("cache");
  return dir;
}

// The engine's cache folder goes when the test program ends.
class CacheFolder : public ::testing::Environment {
 public:
  void TearDown() override { removeTree(cacheDir()); }
};
const auto* const kCacheFolder = ::testing::AddGlobalTestEnvironment(new CacheFolder);

// Holds the host lane (lane 4) with a job of its own until released, so that
// the engine's events queue up behind it. The job shares its state with the
// hold: it may still be waking from its wait after the hold has gone.
class HostLaneHold {
 public:
  HostLaneHold() : m_state(std::make_shared<State>()) {
    kxWorkLanes::post(kxWorkLanes::kHostLane, [state = m_state] {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->held = true;
      state->cond.notify_all();
      state->cond.wait(lock, [&] { return state->released; });
    });
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->cond.wait(lock, [this] { return m_state->held; });
  }
  ~HostLaneHold() { release(); }
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      m_state->released = true;
    }
    m_state->cond.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cond;
    bool held = false;
    bool released = false;
  };
  std::shared_ptr<State> m_state;
};

// Returns once every job posted to the host lane so far has run.
void drainHostLane() {
  std::promise<void> done;
  kxWorkLanes::post(kxWorkLanes::kHostLane, [&done] { done.set_value(); });
  done.get_future().wait();
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = makeTempDir("root");
    dest = makeTempDir("dest");
    host = &initEngine(cacheDir());
  }
  void TearDown() override {
    removeTree(root);
    removeTree(dest);
  }

  std::string create(const std::string& url, const std::string& name, int64_t size, bool high = false,
                     const std::string& sha = "", const std::string& serverIp = "", const std::string& key = "") {
    return kxFetchKit::sharedInstance()->createDownloadTask(7, size, name, dest, key.empty() ? name : key, url,
                                                             serverIp, sha, 0, high, {});
  }
  std::string start(const std::string& url, const std::string& name, int64_t size, bool high = false,
                    const std::string& sha = "") {
    auto id = create(url, name, size, high, sha);
    kxFetchKit::sharedInstance()->startTask(id);
    return id;
  }
  FinishRecord wait(const std::string& id, std::chrono::milliseconds timeout = 60s) {
    FinishRecord f;
    EXPECT_TRUE(host->waitFinish(id, f, timeout)) << "no finish for " << id;
    return f;
  }
  std::string target(const std::string& name) const { return dest + "/" + name; }
  std::string table(const std::string& name) const { return DownloadOffsetTable::tablePath(dest, name, S); }

  std::string root, dest;
  TestHost* host = nullptr;
};

TEST_F(DownloadTest, WholeDownloadsMatchTheirDigests) {
  const int64_t sizes[] = {1, 1000, S - 1, S, S + 1, 1300000, 3 * S + 7, 12 * 1024 * 1024 + 3};
  for (int64_t size : sizes) makePatternFile(root + "/f" + std::to_string(size), static_cast<uint64_t>(size));
  NginxServer nginx(root);
  std::map<int64_t, std::string> ids;
  for (int64_t size : sizes) ids[size] = start(nginx.url("/f" + std::to_string(size)), "f" + std::to_string(size), size);
  for (int64_t size : sizes) {
    const std::string name = "f" + std::to_string(size);
    FinishRecord f = wait(ids[size]);
    EXPECT_EQ(f.code, 0) << name << " " << f.message;
    EXPECT_EQ(f.message, "");
    EXPECT_EQ(f.path, target(name));
    EXPECT_EQ(sha256OfFile(target(name)), sha256OfPattern(static_cast<uint64_t>(size))) << name;
    EXPECT_FALSE(fileExists(target(name) + ".czdl")) << name;
    EXPECT_FALSE(fileExists(table(name))) << name;
  }
  // Every request was a range of at most one slice, answered with 206.
  for (const auto& line : nginx.accessLog()) {
    EXPECT_EQ(line.status, 206) << line.uri << " " << line.range;
    EXPECT_LE(line.bytes, S);
  }
}

TEST_F(DownloadTest, UnknownSizeIsStreamedWhole) {
  const uint64_t size = 2 * S + 12345;
  makePatternFile(root + "/u", size);
  NginxServer nginx(root);
  FaultServer faults;
  auto a = start(nginx.url("/u"), "u", 0);
  auto b = start(faults.url("/chunked/" + std::to_string(size)), "c", 0);
  EXPECT_EQ(wait(a).code, 0);
  EXPECT_EQ(wait(b).code, 0);
  EXPECT_EQ(sha256OfFile(target("u")), sha256OfPattern(size));
  EXPECT_EQ(sha256OfFile(target("c")), sha256OfPattern(size));
  auto log = nginx.accessLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].range, "-");
  EXPECT_EQ(log[0].status, 200);
}

TEST_F(DownloadTest, ManyTasksAtSeveralPriorities) {
  std::vector<std::pair<std::string, uint64_t>> files;
  for (int i = 0; i < 14; ++i) {
    const uint64_t size = static_cast<uint64_t>(S) * (1 + i % 4) + static_cast<uint64_t>(i) * 997;
    files.emplace_back("m" + std::to_string(i), size);
    makePatternFile(root + "/" + files.back().first, size);
  }
  NginxServer nginx(root, "4m");
  std::vector<std::string> ids;
  for (size_t i = 0; i < files.size(); ++i)
    ids.push_back(start(nginx.url("/slow/" + files[i].first), files[i].first, static_cast<int64_t>(files[i].second),
                        i % 2 == 0));
  for (size_t i = 0; i < files.size(); ++i) {
    FinishRecord f = wait(ids[i]);
    EXPECT_EQ(f.code, 0) << files[i].first;
    EXPECT_EQ(sha256OfFile(target(files[i].first)), sha256OfPattern(files[i].second)) << files[i].first;
    for (const auto& p : host->progress(ids[i])) {
      EXPECT_LE(p.done, p.total);
      EXPECT_EQ(p.total, files[i].second);
    }
  }
}

TEST_F(DownloadTest, ProgressStaysWithinTheTotal) {
  const uint64_t size = 12 * S + 321;
  makePatternFile(root + "/pr", size);
  NginxServer nginx(root, "512k");
  auto id = start(nginx.url("/slow/pr"), "pr", static_cast<int64_t>(size));
  EXPECT_EQ(wait(id).code, 0);
  auto reports = host->progress(id);
  ASSERT_FALSE(reports.empty());
  uint64_t last = 0;
  for (const auto& p : reports) {
    EXPECT_EQ(p.total, size);
    EXPECT_LE(p.done, p.total);
    EXPECT_GE(p.done, last);
    last = p.done;
  }
  EXPECT_GT(reports.back().speed, 0u);
}

struct FailureCase {
  const char* path;
  int code;
};

TEST_F(DownloadTest, FailuresEndInTheirCodesAndKeepTheTable) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  prv->requestTimeLimit = 2;
  FaultServer faults;
  const int64_t size = 2 * S + 5;
  const std::string n = std::to_string(size);
  const FailureCase cases[] = {
      {"/ignore-range/", 200200}, {"/drop/", 100018}, {"/short/", 100018}, {"/badrange/", 100018},
      {"/status/404?", 200404},   {"/status/500?", 200500}, {"/stall/", 100028},
  };
  std::vector<std::string> ids;
  for (size_t i = 0; i < std::size(cases); ++i)
    ids.push_back(start(faults.url(std::string(cases[i].path) + n), "fail" + std::to_string(i), size));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "fail" + std::to_string(i);
    FinishRecord f = wait(ids[i]);
    EXPECT_EQ(f.code, cases[i].code) << cases[i].path;
    // A failed task keeps its table (and any data) for a later resume.
    EXPECT_TRUE(fileExists(table(name))) << cases[i].path;
    EXPECT_TRUE(doneOffsets(table(name)).empty()) << cases[i].path;
    EXPECT_FALSE(fileExists(target(name))) << cases[i].path;
  }
  prv->requestTimeLimit = 100;
  FinishRecord nf;
  host->waitFinish(ids[4], nf, 1s);
  EXPECT_EQ(nf.message, "无法连接服务器");
}

TEST_F(DownloadTest, OnlyWebSchemesAreFetched) {
  auto id = start("file:///etc/hostname", "scheme", 10);
  EXPECT_EQ(wait(id).code, 100001);
}

TEST_F(DownloadTest, FailedSliceStopsTheOthers) {
  FaultServer faults;
  const int64_t size = 20 * S;
  auto id = start(faults.url("/failrange/" + std::to_string(size) + "/" + std::to_string(2 * S)), "fr", size);
  FinishRecord f = wait(id);
  EXPECT_EQ(f.code, 200500);
  // Requests already sent when the slice failed may reach the server's log a
  // little later on a loaded machine: let the count settle first.
  size_t seenAtFinish = faults.requests().size();
  for (int quiet = 0, i = 0; quiet < 3 && i < 30; ++i) {
    std::this_thread::sleep_for(100ms);
    const size_t now = faults.requests().size();
    quiet = now == seenAtFinish ? quiet + 1 : 0;
    seenAtFinish = now;
  }
  const auto doneAtFinish = doneOffsets(table("fr"));
  std::this_thread::sleep_for(1500ms);
  // Nothing more is fetched or written once the task has failed.
  EXPECT_EQ(faults.requests().size(), seenAtFinish);
  EXPECT_LT(seenAtFinish, 20u);
  EXPECT_EQ(doneOffsets(table("fr")), doneAtFinish);
  EXPECT_EQ(host->finishCount(id), 1);
}

TEST_F(DownloadTest, NamesThatLeaveTheFolderAreRefused) {
  FaultServer faults;
  for (const std::string name : {"../escape", "a/b", "..", "."}) {
    auto id = kxFetchKit::sharedInstance()->createDownloadTask(7, 100, name, dest, "bad-" + name,
                                                               faults.url("/ok/100"), "", "", 0, false, {});
    kxFetchKit::sharedInstance()->startTask(id);
    FinishRecord f = wait(id);
    EXPECT_EQ(f.code, 30300 + EINVAL) << name;
    EXPECT_EQ(f.message, "文件名无效");
  }
  EXPECT_TRUE(faults.requests().empty());
  EXPECT_FALSE(fileExists(dest + "/../escapev1.czcfg"));
}

TEST_F(DownloadTest, LogsCarryNoQueryStrings) {
  makePatternFile(root + "/q", 2 * S);
  NginxServer nginx(root);
  host->keepDebug(true);
  auto id = start(nginx.url("/q?token=SECRET123"), "q", 2 * S);
  EXPECT_EQ(wait(id).code, 0);
  host->keepDebug(false);
  EXPECT_FALSE(host->logLines("doTask key=q").empty());
  EXPECT_TRUE(host->logLines("SECRET123").empty());
}

TEST_F(DownloadTest, ExistingTargetFinishesAtOnce) {
  makePatternFile(root + "/e", 1000);
  NginxServer nginx(root);
  std::ofstream(target("e")) << "already here";
  auto id = start(nginx.url("/e"), "e", 1000);
  FinishRecord f = wait(id);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.message, "");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(nginx.accessLog().empty());
  EXPECT_TRUE(fileExists(table("e")));
}

TEST_F(DownloadTest, Sha1IsCheckedBeforeTheMove) {
  const uint64_t size = S + 77;
  makePatternFile(root + "/s", size);
  NginxServer nginx(root);
  auto good = start(nginx.url("/s"), "s-good", static_cast<int64_t>(size), false, sha1OfPattern(size));
  EXPECT_EQ(wait(good).code, 0);
  EXPECT_EQ(sha256OfFile(target("s-good")), sha256OfPattern(size));
  auto bad = start(nginx.url("/s"), "s-bad", static_cast<int64_t>(size), false, std::string(40, 'a'));
  FinishRecord f = wait(bad);
  EXPECT_EQ(f.code, 30600);
  EXPECT_EQ(f.message, "文件校验失败");
  EXPECT_FALSE(fileExists(target("s-bad")));
  EXPECT_FALSE(fileExists(target("s-bad") + ".czdl"));
  EXPECT_FALSE(fileExists(table("s-bad")));
}

TEST_F(DownloadTest, FailedMoveIsReportedAndACompleteTableFinishesIt) {
  const uint64_t size = 4 * S;
  makePatternFile(root + "/r", size);
  NginxServer nginx(root, "1m");
  auto id = start(nginx.url("/slow/r"), "r", static_cast<int64_t>(size));
  // The target appears while the download runs: the move must not replace it.
  std::ofstream(target("r")) << "someone else's";
  FinishRecord f = wait(id);
  EXPECT_EQ(f.code, 30400 + EEXIST);
  EXPECT_TRUE(fileExists(target("r") + ".czdl"));
  EXPECT_TRUE(fileExists(table("r")));
  const size_t requests = nginx.accessLog().size();
  EXPECT_EQ(requests, 4u);

  ::unlink(target("r").c_str());
  auto again = start(nginx.url("/slow/r"), "r", static_cast<int64_t>(size));
  FinishRecord g = wait(again);
  EXPECT_EQ(g.code, 0);
  EXPECT_EQ(sha256OfFile(target("r")), sha256OfPattern(size));
  EXPECT_FALSE(fileExists(table("r")));
  EXPECT_EQ(nginx.accessLog().size(), requests);  // nothing fetched again
}

TEST_F(DownloadTest, PinnedServerAddressKeepsTheHostName) {
  makePatternFile(root + "/p", 3 * S);
  NginxServer nginx(root);
  auto id = create("http://fetch.test:" + std::to_string(nginx.port()) + "/p", "p", 3 * S, true, "", "127.0.0.1");
  kxFetchKit::sharedInstance()->startTask(id);
  EXPECT_EQ(wait(id).code, 0);
  EXPECT_EQ(sha256OfFile(target("p")), sha256OfPattern(3 * S));
  for (const auto& line : nginx.accessLog()) EXPECT_EQ(line.host, "fetch.test");
}

TEST_F(DownloadTest, TwoIdsOfOneKey) {
  const uint64_t size = 6 * S;
  makePatternFile(root + "/k", size);
  NginxServer nginx(root, "1m");
  auto first = create(nginx.url("/slow/k"), "k", static_cast<int64_t>(size));
  auto second = create(nginx.url("/slow/k"), "k", static_cast<int64_t>(size));
  std::string k1, k2;
  int s1 = 0, s2 = 0;
  fetchkit::readTaskId(first, k1, s1);
  fetchkit::readTaskId(second, k2, s2);
  EXPECT_EQ(k1, "k");
  EXPECT_EQ(k2, "k");
  EXPECT_LT(s1, s2);
  kxFetchKit::sharedInstance()->startTask(second);
  kxFetchKit::sharedInstance()->startTask(second);  // already running: nothing happens
  kxFetchKit::sharedInstance()->stopTask(first);    // only drops the first id
  EXPECT_FALSE(host->logLines("fake stopTask key=k").empty());
  FinishRecord f = wait(second);
  EXPECT_EQ(f.code, 0);
  EXPECT_FALSE(host->finished(first));
  EXPECT_EQ(sha256OfFile(target("k")), sha256OfPattern(size));
  EXPECT_EQ(nginx.accessLog().size(), 6u);
}

TEST_F(DownloadTest, StoppedTaskResumesWithOnlyTheMissingRanges) {
  const uint64_t size = 16 * S;
  makePatternFile(root + "/st", size);
  NginxServer nginx(root, "1m");
  auto id = start(nginx.url("/slow/st"), "st", static_cast<int64_t>(size));
  for (int i = 0; i < 200 && doneOffsets(table("st")).size() < 4; ++i) std::this_thread::sleep_for(20ms);
  kxFetchKit::sharedInstance()->stopTask(id);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(host->finished(id));  // a stopped task reports nothing
  const auto done = doneOffsets(table("st"));
  ASSERT_GE(done.size(), 4u);
  ASSERT_LT(done.size(), 16u);
  const size_t before = nginx.accessLog().size();

  auto again = start(nginx.url("/st"), "st", static_cast<int64_t>(size));
  EXPECT_EQ(wait(again).code, 0);
  EXPECT_EQ(sha256OfFile(target("st")), sha256OfPattern(size));
  auto log = nginx.accessLog();
  std::set<int64_t> fetched;
  for (size_t i = before; i < log.size(); ++i) {
    long long first = -1, last = -1;
    ASSERT_EQ(std::sscanf(log[i].range.c_str(), "bytes=%lld-%lld", &first, &last), 2);
    EXPECT_EQ(done.count(first), 0u) << "range fetched again: " << first;
    fetched.insert(first);
  }
  EXPECT_EQ(fetched.size() + done.size(), 16u);
}

// A table longer than the task's ranges could make (here 2 GiB, sparse, its
// first records claiming two ranges done) is damaged: the task starts afresh
// without reading it, fetches every range and the file is whole.
TEST_F(DownloadTest, DamagedLongTableStartsAfresh) {
  const uint64_t size = 4 * S;
  makePatternFile(root + "/dt", size);
  {
    std::ofstream out(table("dt"), std::ios::binary);
    for (int64_t offset : {int64_t{0}, S}) {
      unsigned char r[12] = {};
      for (int i = 0; i < 8; ++i) r[i] = static_cast<unsigned char>(static_cast<uint64_t>(offset) >> (8 * i));
      r[8] = 2;
      out.write(reinterpret_cast<char*>(r), 12);
    }
  }
  ASSERT_EQ(::truncate(table("dt").c_str(), off_t{2} << 30), 0);
  NginxServer nginx(root);
  EXPECT_EQ(wait(start(nginx.url("/dt"), "dt", static_cast<int64_t>(size))).code, 0);
  EXPECT_EQ(sha256OfFile(target("dt")), sha256OfPattern(size));
  std::set<std::string> ranges;
  for (const auto& line : nginx.accessLog()) ranges.insert(line.range);
  EXPECT_EQ(ranges.size(), 4u);
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  EXPECT_LT(ru.ru_maxrss, 512 * 1024) << "peak KiB";
}

TEST_F(DownloadTest, FiniStopsEveryTaskAndTheEngineStaysUsable) {
  const uint64_t size = 16 * S;
  makePatternFile(root + "/fi", size);
  NginxServer nginx(root, "1m");
  auto a = start(nginx.url("/slow/fi"), "fi", static_cast<int64_t>(size));
  for (int i = 0; i < 200 && doneOffsets(table("fi")).size() < 2; ++i) std::this_thread::sleep_for(20ms);
  kxFetchKit::sharedInstance()->fini();
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(host->finished(a));
  EXPECT_TRUE(fileExists(table("fi")));
  auto b = start(nginx.url("/fi"), "fi", static_cast<int64_t>(size));
  EXPECT_EQ(wait(b).code, 0);
  EXPECT_EQ(sha256OfFile(target("fi")), sha256OfPattern(size));
}

// A stop racing a burst of progress: events the engine had already queued
// toward the host when the ids were stopped never reach the host for them.
TEST_F(DownloadTest, StopDropsEventsQueuedBeforeIt) {
  const int64_t size = 8 * S;
  FaultServer faults;
  const std::string url = faults.url("/paced/" + std::to_string(size) + "/262144");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(create(url, "race", size));
  kxFetchKit::sharedInstance()->startTask(ids.back());
  for (int i = 0; i < 200 && host->progress(ids.back()).empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(host->progress(ids.back()).empty());

  host->keepDebug(true);
  const size_t reportedBefore = host->logLines("key=race progress=").size();
  std::vector<size_t> seen;
  {
    HostLaneHold hold;
    // Progress goes on on lane 0 and queues up for the host behind the hold.
    for (int i = 0; i < 100 && host->logLines("key=race progress=").size() < reportedBefore + 2; ++i)
      std::this_thread::sleep_for(20ms);
    for (const auto& id : ids) seen.push_back(host->progress(id).size());
    // Two ids only leave the task, the last one stops it.
    for (const auto& id : ids) kxFetchKit::sharedInstance()->stopTask(id);
  }
  host->keepDebug(false);
  ASSERT_GE(host->logLines("key=race progress=").size(), reportedBefore + 2) << "no burst was queued";
  drainHostLane();
  std::this_thread::sleep_for(300ms);
  drainHostLane();
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(host->progress(ids[i]).size(), seen[i]) << ids[i];
    EXPECT_EQ(host->finishCount(ids[i]), 0) << ids[i];
  }
}

// fini drops what is queued for every task: here the finish of a download
// that completed and the progress of one still running.
TEST_F(DownloadTest, FiniDropsEventsQueuedBeforeIt) {
  makePatternFile(root + "/small", 2 * S);
  NginxServer nginx(root);
  FaultServer faults;
  auto slow = start(faults.url("/paced/" + std::to_string(8 * S) + "/262144"), "slow", 8 * S);
  for (int i = 0; i < 200 && host->progress(slow).empty(); ++i) std::this_thread::sleep_for(20ms);
  std::string small;
  size_t slowSeen = 0;
  {
    HostLaneHold hold;
    small = start(nginx.url("/small"), "small", 2 * S);
    // Its finish is queued once the file has been moved into place.
    for (int i = 0; i < 200 && !fileExists(target("small")); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fileExists(target("small")));
    std::this_thread::sleep_for(600ms);  // and a progress of the slow one
    slowSeen = host->progress(slow).size();
    kxFetchKit::sharedInstance()->fini();
  }
  drainHostLane();
  std::this_thread::sleep_for(300ms);
  drainHostLane();
  EXPECT_EQ(host->finishCount(small), 0);
  EXPECT_EQ(host->progress(slow).size(), slowSeen);
  EXPECT_EQ(host->finishCount(slow), 0);
  EXPECT_EQ(sha256OfFile(target("small")), sha256OfPattern(2 * S));
}

// Crash-safe order, watched while a download runs: whenever the offset table
// says a range is done, its bytes are already in the data file.
TEST_F(DownloadTest, DoneRangesAreOnDiskBeforeTheirRecord) {
  const int64_t size = 10 * S + 123;
  FaultServer faults;
  auto id = start(faults.url("/paced/" + std::to_string(size) + "/524288"), "order", size);
  const std::string data = target("order") + ".czdl";
  std::set<int64_t> checked;
  while (!host->finished(id)) {
    for (int64_t offset : doneOffsets(table("order"))) {
      if (checked.count(offset)) continue;
      const int64_t length = std::min<int64_t>(S, size - offset);
      std::ifstream in(data, std::ios::binary);
      std::string bytes(static_cast<size_t>(length), '\0');
      if (!in.seekg(offset) || !in.read(&bytes[0], length)) break;  // moved into place meanwhile
      EXPECT_EQ(bytes, patternBytes(static_cast<uint64_t>(offset), static_cast<uint64_t>(length)))
          << "range " << offset << " marked done before its data";
      checked.insert(offset);
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(wait(id).code, 0);
  EXPECT_GE(checked.size(), 5u);
  EXPECT_EQ(sha256OfFile(target("order")), sha256OfPattern(static_cast<uint64_t>(size)));
}

// libcurl's verbose text is collected only when the host asks for debug lines.
TEST_F(DownloadTest, VerboseTextOnlyAtDebugLevel) {
  makePatternFile(root + "/v", S);
  NginxServer nginx(root);
  const size_t before = host->logLines("debuginfo = ").size();
  EXPECT_EQ(wait(start(nginx.url("/v"), "v", S)).code, 0);
  EXPECT_EQ(host->logLines("debuginfo = ").size(), before);
  host->keepDebug(true);
  ::unlink(target("v").c_str());
  EXPECT_EQ(wait(start(nginx.url("/v"), "v2", S)).code, 0);
  host->keepDebug(false);
  const auto lines = host->logLines("debuginfo = ");
  ASSERT_GT(lines.size(), before);
  EXPECT_NE(lines.back().find("r:[HTTP/1.1 206"), std::string::npos) << lines.back();
}

// A slice's writer: pieces land at the slice's place, the range's last piece
// goes to the file at once, nothing runs past the range, and after a detach
// nothing more reaches the file.
TEST_F(DownloadTest, SliceWriterKeepsToItsRange) {
  const std::string path = dest + "/w.czdl";
  std::ofstream(path) << std::string(4 * S, 'x');
  const int64_t length = 300000;  // more than one staging block, not a multiple of a piece
  const std::string body = patternBytes(static_cast<uint64_t>(S), static_cast<uint64_t>(length));
  auto fileBytes = [&](int64_t at, int64_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(n), '\0');
    in.seekg(at);
    in.read(&bytes[0], n);
    return bytes;
  };
  {
    kxSliceWriter writer(path, S, length, nullptr);
    std::string error;
    ASSERT_EQ(writer.open(error), 0) << error;
    writer.restart();
    for (size_t at = 0; at < body.size(); at += 16384)
      ASSERT_TRUE(writer.write(body.data() + at, std::min<size_t>(16384, body.size() - at)));
    EXPECT_EQ(writer.written(), length);  // all in the file without a flush
    EXPECT_EQ(fileBytes(S, length), body);
    EXPECT_EQ(fileBytes(S + length, 10), std::string(10, 'x'));
    EXPECT_FALSE(writer.write("y", 1));  // past the range
    EXPECT_EQ(fileBytes(S + length, 1), "x");
  }
  {
    kxSliceWriter writer(path, 2 * S, 0, nullptr);  // size unknown: flushed at the end
    std::string error;
    ASSERT_EQ(writer.open(error), 0);
    writer.restart();
    ASSERT_TRUE(writer.write("abc", 3));
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(fileBytes(2 * S, 4), "abcx");
    ASSERT_TRUE(writer.write("def", 3));
    writer.detach();
    EXPECT_FALSE(writer.write("ghi", 3));
    EXPECT_FALSE(writer.flush());
    writer.close();
    EXPECT_EQ(fileBytes(2 * S, 7), "abcxxxx");
  }
  kxSliceWriter missing(dest + "/none.czdl", 0, 10, nullptr);
  std::string error;
  EXPECT_EQ(missing.open(error), 30300 + ENOENT);
}

// After a speed-down only the first worker of the normal priority takes new
// slices, also when a finished range hands its slot the next one directly.
TEST_F(DownloadTest, AfterSpeedDownOnlyTheFirstSlotTakesSlices) {
  const int64_t size = 10 * S;
  makePatternFile(root + "/down", static_cast<uint64_t>(size));
  NginxServer nginx(root);
  kxFetchKit::sharedInstance()->speedDown();
  host->keepDebug(true);
  const size_t before = host->logLines("threadpool worker(2.").size();
  auto id = start(nginx.url("/down"), "down", size);
  const int code = wait(id).code;
  host->keepDebug(false);
  kxDownloadThreadPool::sharedInstance()->enableOtherSlots();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sha256OfFile(target("down")), sha256OfPattern(static_cast<uint64_t>(size)));
  const auto lines = host->logLines("threadpool worker(2.");
  int placed = 0;
  for (size_t i = before; i < lines.size(); ++i) {
    if (lines[i].find("alloc slot") == std::string::npos) continue;
    ++placed;
    EXPECT_NE(lines[i].find("threadpool worker(2.0) key=down"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(placed, 10);
}

TEST_F(DownloadTest, ClearTaskFileRemovesTableAndData) {
  std::ofstream(table("c")) << std::string(12, '\0');
  std::ofstream(target("c") + ".czdl") << "partial";
  kxFetchKit::sharedInstance()->clearTaskFile(dest, "c");
  for (int i = 0; i < 100 && (fileExists(table("c")) || fileExists(target("c") + ".czdl")); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fileExists(table("c")));
  EXPECT_FALSE(fileExists(target("c") + ".czdl"));
}

TEST_F(DownloadTest, StartingAnUnknownIdDoesNothing) {
  kxFetchKit::sharedInstance()->startTask("{\"key\": \"nobody\", \"taskSeq\": 99}");
  kxFetchKit::sharedInstance()->startTask("not json");
  kxFetchKit::sharedInstance()->stopTask("not json");
  SUCCEED();
}

TEST_F(DownloadTest, FacadeSettings) {
  auto* kit = kxFetchKit::sharedInstance();
  EXPECT_EQ(kit->getFileCachePath("n"), cacheDir() + "/n.czdl");
  EXPECT_EQ(kit->getConfCachePath("n"), cacheDir() + "/n.czcfg");
  // A second init is ignored.
  kit->init("/elsewhere", "", "", "", "", "", 1048576, {{1, 1}}, std::make_shared<TestHost>(), nullptr);
  EXPECT_EQ(kit->getConfCachePath("n"), cacheDir() + "/n.czcfg");
  EXPECT_EQ(kxFetchKitPrv::sharedInstance()->sliceSize.load(), 524288u);
  kit->setIPConfig("anything");
  kit->setHTTPProxy("proxy.invalid", 3128, "u", "p");
  EXPECT_EQ(kxFetchKitPrv::sharedInstance()->proxy().port, 3128u);
  kit->setHTTPProxy("", 0, "", "");
}

TEST_F(DownloadTest, EmptyPathUsesTheCacheDirectory) {
  makePatternFile(root + "/cd", 1000);
  NginxServer nginx(root);
  auto id = kxFetchKit::sharedInstance()->createDownloadTask(7, 1000, "cd", "", "cd-key", nginx.url("/cd"), "", "",
                                                             0, false, {});
  kxFetchKit::sharedInstance()->startTask(id);
  FinishRecord f = wait(id);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.path, cacheDir() + "/cd");
  EXPECT_EQ(sha256OfFile(cacheDir() + "/cd"), sha256OfPattern(1000));
  EXPECT_FALSE(host->logLines("e=YES").empty());
  ::unlink((cacheDir() + "/cd").c_str());
}

}  // namespace

// A declared size beyond what a file system holds (the engine's 16 TiB) is
// refused at once, before the task opens or reads anything: a large sparse
// table in the folder stays as it is, unread, and the process goes on.
TEST_F(DownloadTest, SizeNoFileSystemHoldsIsRefusedUnread) {
  struct Case {
    const char* name;
    int64_t declared;
    int64_t tableLength;
  };
  const Case cases[] = {{"huge", int64_t{1} << 62, int64_t{48} << 30},
                        {"large", int64_t{100} << 40, int64_t{1200} << 20},
                        {"above", DownloadOffsetTable::kMaxFileSize + 1, int64_t{384} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(table(c.name)).close(); }
    ASSERT_EQ(::truncate(table(c.name).c_str(), c.tableLength), 0);
    const auto began = std::chrono::steady_clock::now();
    // Nothing listens there: a task that went on would fail otherwise.
    FinishRecord f = wait(start("http://127.0.0.1:1/f", c.name, c.declared), 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(f.code, 30300 + EFBIG) << f.message;
    EXPECT_EQ(f.message, "文件过大");
    struct stat st {};
    ASSERT_EQ(::stat(table(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, c.tableLength);
    EXPECT_FALSE(fileExists(target(c.name) + ".czdl"));
  }
}

// A table within the bound is read in bounded chunks, only where it holds
// data: a sparse table of a 16 TiB task's full length costs no memory of its
// length, and its done record far out is found.
TEST_F(DownloadTest, LongSparseTableIsReadInChunks) {
  const int64_t declared = DownloadOffsetTable::kMaxFileSize;
  const int64_t records = declared / S;
  { std::ofstream(table("sparse")).close(); }
  ASSERT_EQ(::truncate(table("sparse").c_str(), records * 12), 0);
  DownloadOffsetTable writer(dest, "sparse", declared, S);
  std::string error;
  // A done record at the last range, written as the table writes it.
  {
    const int64_t offset = (records - 1) * S;
    unsigned char rec[12];
    for (int i = 0; i < 8; ++i) rec[i] = static_cast<unsigned char>(static_cast<uint64_t>(offset) >> (8 * i));
    rec[8] = 2;
    rec[9] = rec[10] = rec[11] = 0;
    std::fstream out(table("sparse"), std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((records - 1) * 12);
    out.write(reinterpret_cast<const char*>(rec), 12);
  }
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  ASSERT_EQ(writer.parseOffsetTable(error), 0) << error;
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(writer.doneRanges().size(), 1u);
  EXPECT_EQ(writer.doneRanges()[0].first, (records - 1) * S);
  // ru_maxrss in KiB: far below the table's 384 MiB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak grew by " << after.ru_maxrss - before.ru_maxrss << " KiB";
}
