// Speed modes, the speed test and the download reports, in a process of their
// own: the engine is initialised with a transport that trusts a throw-away
// test authority, its report and speed-test hosts point at a loopback HTTPS
// sink, and its clock is one the tests set.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "fetchkit/SessionCurlImpl.h"
#include "fetchkit/kxFetchKit.h"
#include "https_sink.h"
#include "kxDownloadReport.h"
#include "kxDownloadRequestMgr.h"
#include "kxDownloadTask.h"
#include "kxFetchKitPrv.h"
#include "kxSpeedFigures.h"
#include "sample_files.h"
#include "test_host.h"
#include "test_pki.h"

namespace {

// Milliseconds, and still unless a test stores a new value, so delays and report times come out
// exact. Atomic because engine threads may read it while a test sets it.
std::atomic<int64_t> g_now{1700000000123};
int64_t testClock() { return g_now.load(); }

// A trial's timer waits here until the test lets it go.
std::mutex g_trialLock;
std::condition_variable g_trialCond;
bool g_trialGo = false;
// Ignores the number of seconds it is given. The flag is cleared on the way out, so one release
// lets one trial go, and a release that comes before the wait is not lost.
void trialWaitForTest(uint32_t) {
  std::unique_lock<std::mutex> lock(g_trialLock);
  g_trialCond.wait(lock, [] { return g_trialGo; });
  g_trialGo = false;
}
void releaseTrial() {
  {
    // The flag changes under the lock; otherwise a waiter that had just found it false could miss
    // the notification and sleep on.
    std::lock_guard<std::mutex> lock(g_trialLock);
    g_trialGo = true;
  }
  g_trialCond.notify_all();
}

constexpr size_t kSpeedTestBytes = 300000;

// The test authority and the download folder outlive every test and are
// removed at exit; the rest of the set-up is left to the end of the process,
// as the engine keeps using it.
cirrola_testing::test_pki& pki() {
  static cirrola_testing::test_pki p;
  return p;
}

// A static of this type removes its folder when statics are destroyed at exit, after the last test
// has run.
struct CacheDir {
  std::string path = fetchtest::makeTempDir("speedreport");
  ~CacheDir() { fetchtest::removeTree(path); }
};

const std::string& cacheDir() {
  static CacheDir d;
  return d.path;
}

struct Env {
  std::unique_ptr<fetchtest::HttpsSink> sink;
  std::shared_ptr<fetchtest::TestHost> host = std::make_shared<fetchtest::TestHost>();
};

Env& env() {
  // Built once, on the first call, and never deleted. Each test that needs the engine calls env()
  // first, so any of them can also run alone.
  static Env* e = [] {
    auto* x = new Env();
    x->sink = std::make_unique<fetchtest::HttpsSink>(pki().localhost().cert_file, pki().localhost().key_file,
                                                     kSpeedTestBytes);
    x->host->keepDebug(true);
    // Clock and trial wait are replaced before init, so the engine runs on the test's versions
    // from its start.
    fetchkit::setEngineClockForTest(&testClock);
    fetchkit::setTrialWaitForTest(&trialWaitForTest);
    // The blanks and commas in these names are there on purpose: the request and report checks
    // expect them as underscores, such as "linux_term" and "fetchkit_test/1.0_x".
    kxFetchKit::sharedInstance()->init(cacheDir(), "linux term", "test os", "1.0", "cirrola,test",
                                       "fetchkit test/1.0,x", 524288, {{1, 6}, {2, 6}}, x->host,
                                       std::make_shared<SessionCurlImpl>(pki().ca_file()));
    const std::string sinkHost = "127.0.0.1:" + std::to_string(x->sink->port());
    kxFetchKitPrv::sharedInstance()->setEndpointHosts(sinkHost, sinkHost);
    // This 4 comes back as "t_network":4 in the reports, while the speed test's URL carries
    // nettype=1.
    kxFetchKit::sharedInstance()->setNetType(static_cast<Download::downloadNetType>(4));
    return x;
  }();
  return *e;
}

// Waits until the host has logged at least n lines containing the text.
bool waitLog(const std::string& text, size_t n, int timeoutMs = 20000) {
  // The deadline uses the steady clock, since the engine's test clock stands still and would never
  // reach it. Lines from earlier tests count too, so callers whose text may have been logged
  // before add to a count taken first.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    if (env().host->logLines(text).size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The sink receives the speed test's GET requests as well; only the POST requests are reports.
std::vector<fetchtest::SinkRequest> posts() {
  std::vector<fetchtest::SinkRequest> out;
  for (auto& r : env().sink->requests())
    if (r.method == "POST") out.push_back(r);
  return out;
}

bool waitPostContaining(const std::string& text) {
  // Reports are sent in the background, so the sink is polled for up to 20 s. The text must be one
  // that no earlier report contained, or the wait ends at once on an old body.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& r : posts())
      if (r.body.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Reports in flight end before the test does (a process must not exit under
// a running transfer).
class ReportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The wait is bounded, so a stuck transfer shows up as a failed check rather than a hanging
    // run.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kxDownloadRequestMgr::sharedInstance()->pending() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kxDownloadRequestMgr::sharedInstance()->pending(), 0u);
  }
};

// ---- speed figures ----

struct FigureCase {
  // The first four are the inputs in the order speedFigures takes them; ex and ad are the exSpeed
  // and adSpeed expected from them.
  uint64_t speed, baseline, testSpeed;
  int mode;
  uint64_t ex, ad;
};

TEST(SpeedFigures, ByModeAndBaseline) {
  // With speed 1000, a baseline of 400 gives 1000 - 400 = 600; a baseline of 1000 or more leaves
  // nothing to subtract and a fifth of the speed, 200, is used. Mode 1 fills exSpeed only and mode
  // 2 both figures. Mode 0 fills adSpeed only, from the test speed: 5000 - 1000 = 4000, or again
  // 200 when the test speed is lower. The division truncates: 7 / 5 = 1.
  const FigureCase cases[] = {
      {1000, 400, 5000, 1, 600, 0},  {1000, 400, 5000, 2, 600, 600}, {1000, 400, 5000, 0, 0, 4000},
      {1000, 2000, 500, 1, 200, 0},  {1000, 2000, 500, 2, 200, 200}, {1000, 2000, 500, 0, 0, 200},
      {1000, 1000, 1000, 2, 200, 200}, {0, 0, 0, 0, 0, 0},           {7, 9, 0, 1, 1, 0},
  };
  for (const auto& c : cases) {
    const auto f = fetchkit::speedFigures(c.speed, c.baseline, c.testSpeed, c.mode);
    EXPECT_EQ(f.exSpeed, c.ex) << c.speed << " " << c.baseline << " " << c.mode;
    EXPECT_EQ(f.adSpeed, c.ad) << c.speed << " " << c.testSpeed << " " << c.mode;
  }
  // A baseline above 2^63 (a negative figure from the host) compares unsigned.
  EXPECT_EQ(fetchkit::speedFigures(1000, static_cast<uint64_t>(-5), 0, 1).exSpeed, 200u);
}

TEST(SpeedFigures, TestSpeedFromElapsedTime) {
  // The figure is 524288 bytes scaled to one second: 524288 * 1000 / 3 = 174762666, rounded down.
  // Zero or negative elapsed times count as 1000 ms, which avoids a division by zero.
  EXPECT_EQ(fetchkit::testSpeedOf(1000), 524288u);
  EXPECT_EQ(fetchkit::testSpeedOf(0), 524288u);
  EXPECT_EQ(fetchkit::testSpeedOf(-5), 524288u);
  EXPECT_EQ(fetchkit::testSpeedOf(3), 174762666u);
}

// ---- speed modes ----

std::string makeTask(const std::string& key) {
  // The task is created but not started here, so the tests can look at what a mode change does to
  // it without any transfer running.
  return kxFetchKit::sharedInstance()->createDownloadTask(1001, 1 << 20, key + ".bin", cacheDir(), key,
                                                          "http://127.0.0.1:9/" + key, "127.0.0.1", "", 0, false,
                                                          {});
}

TEST(SpeedModes, SpeedUpRestartsEveryTaskOncePerId) {
  env();
  // Two tasks on one key get ids of their own, and each id must receive its own finish even though
  // the key is looked up as one.
  const std::string a1 = makeTask("mode-a"), a2 = makeTask("mode-a"), b1 = makeTask("mode-b");
  ASSERT_NE(a1, a2);
  kxFetchKit::sharedInstance()->speedUp();
  EXPECT_EQ(kxFetchKitPrv::sharedInstance()->speedMode.load(), 1);
  for (const auto& id : {a1, a2, b1}) {
    fetchtest::FinishRecord r;
    // A timeout of zero means the finish has to be there already: speedUp reports every restart
    // before it returns.
    ASSERT_TRUE(env().host->waitFinish(id, r, std::chrono::milliseconds(0))) << id;
    EXPECT_EQ(env().host->finishCount(id), 1) << id;
    EXPECT_EQ(r.code, 30501);
    EXPECT_EQ(r.message, "会员加速启动重试");
    EXPECT_EQ(r.path, "");
  }
  EXPECT_EQ(kxDownloadTask::find("mode-a"), nullptr);
  EXPECT_EQ(kxDownloadTask::find("mode-b"), nullptr);
  // One line for each of the three ids. The count covers the whole process, so no earlier test may
  // have sped up live tasks.
  EXPECT_EQ(env().host->logLines("vip speed up taskID=").size(), 3u);
  // The mode is shared by the whole process, so it goes back to 0 for the tests that follow.
  kxFetchKit::sharedInstance()->speedDown();
  EXPECT_EQ(kxFetchKitPrv::sharedInstance()->speedMode.load(), 0);
}

TEST(SpeedModes, TrialEndsItsOwnModeWhenItsTimeIsUp) {
  env();
  const std::string id = makeTask("trial-a");
  // The 7 does not set a real delay here; it only marks this trial's log line, as the 5 does in
  // the next test.
  kxFetchKit::sharedInstance()->trialSpeedUp(7);
  EXPECT_EQ(kxFetchKitPrv::sharedInstance()->speedMode.load(), 2);
  fetchtest::FinishRecord r;
  ASSERT_TRUE(env().host->waitFinish(id, r, std::chrono::milliseconds(0)));
  EXPECT_EQ(r.code, 30501);
  EXPECT_EQ(r.message, "试用加速启动重试");
  // A task started during the trial is restarted when it ends.
  const std::string during = makeTask("trial-b");
  releaseTrial();
  // The trial ends on another thread. Once this line is logged the mode is already reset and the
  // tasks are finished, which is why the checks after it need no waiting.
  ASSERT_TRUE(waitLog("trialSpeedUp end seconds=7 ended=1", 1));
  EXPECT_EQ(kxFetchKitPrv::sharedInstance()->speedMode.load(), 0);
  ASSERT_TRUE(env().host->waitFinish(during, r, std::chrono::milliseconds(0)));
  EXPECT_EQ(r.code, 30501);
  EXPECT_EQ(r.message, "试用加速结束重试");
}

TEST(SpeedModes, AnOldTrialNeverEndsALaterSpeedUp) {
  env();
  kxFetchKit::sharedInstance()->trialSpeedUp(5);
  EXPECT_EQ(kxFetchKitPrv::sharedInstance()->speedMode.load(), 2);
  // Replaces the trial's mode 2 by mode 1 while the trial's timer is still waiting. When that
  // timer ends it must notice that the mode is no longer its own, hence ended=0.
  kxFetchKit::sharedInstance()->speedUp();
  // Created after speedUp, which would otherwise have finished it with a restart, so any finish
  // counted below could only come from the old trial.
  const std::string id = makeTask("paid-a");
  releaseTrial();
  ASSERT_TRUE(waitLog("trialSpeedUp end seconds=5 ended=0", 1));
  EXPECT_EQ(kxFetchKitPrv::sharedInstance()->speedMode.load(), 1);
  EXPECT_EQ(env().host->finishCount(id), 0);  // the paid mode's task runs on
  kxFetchKit::sharedInstance()->stopTask(id);
  kxFetchKit::sharedInstance()->speedDown();
}

// ---- the speed test ----

TEST_F(ReportTest, SpeedTestAtMostOncePer300000Ms) {
  env();
  auto* prv = kxFetchKitPrv::sharedInstance();
  prv->userId.store(1001);
  // Far more than 300000 ms after any earlier speed test, so the first call below is due whatever
  // ran before.
  const int64_t t0 = prv->lastSpeedTest.load() + 10000000;
  g_now.store(t0);
  auto speedGets = [] {
    std::vector<fetchtest::SinkRequest> out;
    for (auto& r : env().sink->requests())
      if (r.method == "GET") out.push_back(r);
    return out;
  };
  // Taken before the call, so the waits below look for new lines only.
  const size_t before = env().host->logLines("testSpeed=").size();
  // An unknown id is enough to set off the speed test, and no download gets in the way of counting
  // requests.
  kxFetchKit::sharedInstance()->startTask("no-such-task");
  // The time is stored before startTask returns, so a second call right behind it would find the
  // test already taken.
  EXPECT_EQ(prv->lastSpeedTest.load(), t0);
  ASSERT_TRUE(waitLog("testSpeed=", before + 1));
  auto gets = speedGets();
  ASSERT_EQ(gets.size(), 1u);
  // The user id stored above becomes uin, and the clock's value at the call becomes reqid.
  EXPECT_EQ(gets[0].target, "/rlyup/cirrola?method=downloadspeed&uin=1001&nettype=1&mua=fetchkit_test/1.0_x&reqid=" +
                                std::to_string(t0));
  // The clock stood still: the elapsed time counts as 1000 ms.
  EXPECT_EQ(prv->testSpeed.load(), 524288u);
  // Its files are gone, and nothing of it reached the host.
  EXPECT_FALSE(fetchtest::fileExists(cacheDir() + "/speed_detect.file"));
  EXPECT_FALSE(fetchtest::fileExists(cacheDir() + "/speed_detect.file.czcfg"));
  EXPECT_TRUE(env().host->logLines("finish doTask key=speed_detect.file").empty());

  // Exactly 300000 ms later is still too early; the gap must be greater, as the step to 300001
  // shows.
  g_now.store(t0 + 300000);
  kxFetchKit::sharedInstance()->startTask("no-such-task");
  EXPECT_EQ(prv->lastSpeedTest.load(), t0);

  g_now.store(t0 + 300001);
  kxFetchKit::sharedInstance()->startTask("no-such-task");
  EXPECT_EQ(prv->lastSpeedTest.load(), t0 + 300001);
  ASSERT_TRUE(waitLog("testSpeed=", before + 2));
  gets = speedGets();
  // Two requests in all also prove that the call at exactly 300000 ms sent none.
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_NE(gets[1].target.find("&reqid=" + std::to_string(t0 + 300001)), std::string::npos);
}

// ---- reports ----

TEST_F(ReportTest, RecordAndBatchBodiesByteForByte) {
  env();
  // The speed test moved the clock; the bodies below contain times, so it is set to a known value.
  g_now.store(1700000000123);
  auto* report = kxDownloadReport::sharedInstance();
  // Gives the first match, or an empty request if there is none, so callers wait for the text
  // before they ask for it.
  auto postWith = [](const std::string& text) {
    for (const auto& r : posts())
      if (r.body.find(text) != std::string::npos) return r;
    return fetchtest::SinkRequest{};
  };
  // Starting 2500 ms before the clock gives t_total_delay 2500. The URL loses its query and
  // fragment, and blanks and commas in URL, path and message become underscores, while the server
  // address and the hash keep their blanks.
  report->reportData(1001, "https://dl.example/a b,c.bin?token=secret#frag", "10.0.0.1 x", "/d/a b.bin",
                     1700000000123 - 2500, true, 1, 0, "ok, done", 10485760, 10485760, "ab c", 0);
  ASSERT_TRUE(waitPostContaining("dl.example"));
  const auto record = postWith("dl.example");
  EXPECT_EQ(record.target, "/rly_report/cirrola?op=all");
  EXPECT_NE(record.head.find("\r\nContent-Type: text/plain"), std::string::npos);
  // The report time is in whole seconds: 1700000000123 ms becomes 1700000000.
  EXPECT_EQ(record.body,
            "{\"count\":1,\"data\":[{\"t_action\":1,\"t_app_ver\":\"sdk_1.0\",\"t_conn_num\":1,\"t_err_code\":0,"
            "\"t_err_msg\":\"ok__done\",\"t_extend1\":\"\",\"t_file_path\":\"/d/a_b.bin\",\"t_file_sha\":\"ab c\","
            "\"t_file_size\":10485760,\"t_file_speed\":0,\"t_network\":4,\"t_platform_name\":\"cirrola_test\","
            "\"t_platform_ver\":\"test_os\",\"t_process_time\":0,\"t_report_time\":1700000000,"
            "\"t_server_ip\":\"10.0.0.1 x\",\"t_terminal\":\"linux_term\",\"t_total_delay\":2500,"
            "\"t_total_size\":10485760,\"t_uin\":1001,\"t_url\":\"https://dl.example/a_b_c.bin\",\"t_wait_time\":0}]}");

  // Only the batch's report time follows the clock to 1700000003. Its delay stays 2500, as that
  // was fixed when the record was made.
  g_now.store(1700000003000);
  report->flushBatch();
  ASSERT_TRUE(waitPostContaining("\"t_action\":3"));
  // Batch id 1 holds only while no earlier test in this process has posted a batch. t_extend2 is
  // the number of successful downloads, here one.
  EXPECT_EQ(postWith("\"t_action\":3").body,
            "{\"count\":1,\"data\":[{\"t_action\":3,\"t_app_ver\":\"sdk_1.0\",\"t_batch_id\":1,\"t_batch_num\":1,"
            "\"t_conn_num\":1,\"t_err_code\":0,\"t_err_msg\":\"\",\"t_extend2\":\"1\",\"t_file_size\":10485760,"
            "\"t_isp\":0,\"t_network\":4,\"t_platform_name\":\"test_os\",\"t_report_time\":1700000003,"
            "\"t_terminal\":\"linux_term\",\"t_total_delay\":2500,\"t_total_size\":10485760,\"t_uin\":1001}]}");
}

TEST_F(ReportTest, NothingIsPostedWhileNoReportHostIsSet) {
  env();
  const std::string sinkHost = "127.0.0.1:" + std::to_string(env().sink->port());
  kxFetchKitPrv::sharedInstance()->setEndpointHosts("", "");
  kxDownloadReport::sharedInstance()->reportData(77, "https://unset.example/file", "", "/d/unset", testClock(),
                                                 true, 1, 0, "", 1, 1, "", 0);
  // The record is made and logged, but no request leaves.
  ASSERT_TRUE(waitLog("unset.example", 1));
  // That nothing is sent can only be seen by giving a request time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& r : posts()) EXPECT_EQ(r.body.find("unset.example"), std::string::npos);
  // Later tests wait for their posts at the sink, so the hosts must be set again.
  kxFetchKitPrv::sharedInstance()->setEndpointHosts(sinkHost, sinkHost);
}

TEST_F(ReportTest, SizeUnknownRecordsCarryTheMarker) {
  env();
  const size_t before = env().host->logLines("rptdata:").size();
  kxDownloadReport::sharedInstance()->reportData(7, "http://h/x", "", "", testClock(), false, 1, 5, "", 0, 0, "",
                                                 0);
  // Read without waiting, as the record is logged before reportData returns. In the byte-for-byte
  // record, with known sizes, the same field is empty.
  const auto lines = env().host->logLines("rptdata:");
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_NE(lines.back().find("\"t_extend1\":\"256x256\""), std::string::npos);
  kxDownloadReport::sharedInstance()->flushBatch();  // total size 0: dropped
}

TEST_F(ReportTest, BatchesSumUpAndDropSmallDownloads) {
  env();
  auto* report = kxDownloadReport::sharedInstance();
  // Clears entries that earlier tests left behind; a small one among them would drop the first
  // batch here.
  report->flushBatch();
  auto batches = [] { return env().host->logLines("rptdata batch:"); };

  // A failed download of 1 MB: its code, then "|"; no success.
  size_t n = batches().size();
  // The size, 1048576 bytes, is large enough for a batch to be posted, so the failure itself is
  // what the checks see.
  report->reportData(1, "http://h/a", "", "", testClock() - 100, true, 1, 100028, "e", 1 << 20, 1 << 20, "", 0);
  report->flushBatch();
  ASSERT_EQ(batches().size(), n + 1);
  EXPECT_NE(batches().back().find("\"t_err_msg\":\"100028|\""), std::string::npos);
  EXPECT_NE(batches().back().find("\"t_extend2\":\"0\""), std::string::npos);
  EXPECT_NE(batches().back().find("\"t_batch_num\":1"), std::string::npos);

  // Two entries: summed, both counted, in order.
  n = batches().size();
  // Sizes add up to 700000, but connections and delay do not: 3 and 900 are the second entry's
  // values, where sums would be 4 and 1000. Only the failed entry adds its code to the message.
  report->reportData(1, "http://h/a", "", "", testClock() - 100, true, 1, 0, "", 300000, 300000, "", 0);
  report->reportData(1, "http://h/b", "", "", testClock() - 900, true, 3, 7, "", 400000, 400000, "", 0);
  report->flushBatch();
  ASSERT_EQ(batches().size(), n + 1);
  EXPECT_NE(batches().back().find("\"t_total_size\":700000"), std::string::npos);
  EXPECT_NE(batches().back().find("\"t_err_msg\":\"7|\""), std::string::npos);
  EXPECT_NE(batches().back().find("\"t_conn_num\":3"), std::string::npos);
  EXPECT_NE(batches().back().find("\"t_total_delay\":900"), std::string::npos);

  // 100 000 bytes, or a host-reported error (size 0), drops the whole batch.
  n = batches().size();
  report->reportData(1, "http://h/a", "", "", testClock(), true, 1, 0, "", 100000, 100000, "", 0);
  report->flushBatch();
  // This entry has size 0 and takes the 1 MB download after it down with it, though that one would
  // be posted on its own.
  kxFetchKit::sharedInstance()->rptErrMsg(1, "boom", false, 9);
  report->reportData(1, "http://h/a", "", "", testClock(), true, 1, 0, "", 1 << 20, 1 << 20, "", 0);
  report->flushBatch();
  EXPECT_EQ(batches().size(), n);
  report->flushBatch();  // the dropped entries are gone
  EXPECT_EQ(batches().size(), n);
}

TEST(Reports, NeverCarryQueryStrings) {
  // The URL is cut at the first "?" or "#", whichever comes first, so a "?" inside the fragment
  // changes nothing. Blanks and commas in what is left become underscores.
  EXPECT_EQ(kxDownloadReport::reportUrl("https://h/p?sig=1&t=2"), "https://h/p");
  EXPECT_EQ(kxDownloadReport::reportUrl("https://h/p#x?y"), "https://h/p");
  EXPECT_EQ(kxDownloadReport::reportUrl("https://h/a b,c"), "https://h/a_b_c");
  // Tab, line feed, carriage return, blank and comma are each replaced by one underscore, so the
  // length stays the same.
  EXPECT_EQ(kxDownloadReport::sanitizeReportText("a\tb\nc\rd e,f"), "a_b_c_d_e_f");
}

TEST_F(ReportTest, AfterFiniAReportGoesOutOverANewSession) {
  env();
  // Shuts down the engine all tests share, so this stays the last test that needs it. The Reports
  // suite runs later but calls only static functions.
  kxFetchKit::sharedInstance()->fini();
  kxDownloadReport::sharedInstance()->reportData(1, "http://h/after-fini", "", "", testClock(), true, 1, 0, "", 0, 0,
                                                 "", 0);
  // The post must still reach the sink after fini. The record's size is 0, so the flush below
  // drops it and leaves no batch waiting.
  EXPECT_TRUE(waitPostContaining("after-fini"));
  kxDownloadReport::sharedInstance()->flushBatch();
}

}  // namespace
