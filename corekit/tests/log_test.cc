// The logger: settings from "log.ini", which lines are written and which
// collected, the text limit, rotation into numbered copies, the report to
// the host's network manager and its bound. Every test runs in a temporary
// XDG folder made for the process.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corekit/log/log.h"
#include "corekit/log/log_files.h"
#include "corekit/log/net_mgr.h"
#include "corekit/service/host_slots.h"
#include "corekit/thread/thread_base.h"
#include "fake_clock.h"
#include "mainstay/OVLog.h"
#include "temp_folder.h"

namespace {

// The XDG folders of the whole process, set before any folder is read. A
// child step of this program (PROXY_STEP, config_test.cc) keeps its parent's.
struct TempXdg {
  std::string root;
  bool owned = true;
  TempXdg() {
    if (getenv("PROXY_STEP") && getenv("XDG_CONFIG_HOME")) {
      owned = false;
      std::string config = getenv("XDG_CONFIG_HOME");
      root = config.substr(0, config.rfind('/'));
      return;
    }
    root = cirrola_testing::MakeTempFolder("corekit_log_test_");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    mkdir((root + "/config").c_str(), 0700);
    mkdir((root + "/data").c_str(), 0700);
    mkdir((root + "/run").c_str(), 0700);
  }
  ~TempXdg() {
    if (owned) std::system(("rm -rf '" + root + "'").c_str());
  }
};
TempXdg g_xdg;

std::string ProductDir() { return g_xdg.root + "/config/Orvane/CirrolaDisk/"; }
std::string LogsDir() { return g_xdg.root + "/config/Orvane/Logs"; }
std::string LogFile() { return LogsDir() + "/corekit_log_tests.zlg"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
long long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class RecordingNetMgr : public INetMgr {
 public:
  void ReportLogItems(const ReportSlot& onComplete, std::vector<LOG_ITEM>& items) override {
    batches.push_back(items);
    onComplete(nullptr);
  }
  std::vector<std::vector<LOG_ITEM>> batches;  // written on the logger's thread, read after Uninit
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::system(("rm -rf '" + LogsDir() + "'").c_str());
    std::system(("mkdir -p '" + ProductDir() + "' '" + LogsDir() + "'").c_str());
    unlink((ProductDir() + "log.ini").c_str());
  }
  void TearDown() override {
    CZUtil::SetNetMgr(nullptr);
    Kore::Singleton<CLog>::Release();
  }
  void WriteIni(const std::string& body) { WriteFile(ProductDir() + "log.ini", "[LogConfig]\r\n" + body); }
  CLog* StartLog() {
    CLog* log = new CLog();
    log->Init();
    return log;
  }
};

#define LOGLINE(log, report, level, ...) \
  (log)->OutputDebugLog(report, u"log_test", __LINE__, u"LogTest::Body", level, u"TestTag", __VA_ARGS__)

TEST(LogProfile, ReadsIntegerKeysLikeTheProfileFunctions) {
  struct Case {
    const char* body;
    const char* key;
    int expected;
  } cases[] = {
      {"[LogConfig]\nLogLevel=2\n", "LogLevel", 2},
      {"[logconfig]\nloglevel = 3 \n", "LogLevel", 3},                 // names without case, blanks trimmed
      {"\xEF\xBB\xBF[LogConfig]\r\nLogFileSize=1000\r\n", "LogFileSize", 1000},
      {"[LogConfig]\nLogFileNum=-2\n", "LogFileNum", -2},
      {"[LogConfig]\nLogFileNum=7abc\n", "LogFileNum", 7},              // leading number only
      {"[LogConfig]\nLogFileNum=abc\n", "LogFileNum", 0},               // no digits: 0
      {"[LogConfig]\nLogFileNum=\n", "LogFileNum", 0},
      {"[LogConfig]\nLogFileSize=4294967295\n", "LogFileSize", -1},     // 32 bits, as the int setting
      {"[Other]\nLogLevel=5\n[LogConfig]\n", "LogLevel", 99},           // key in another section
      {"[LogConfig]\n;LogLevel=5\n", "LogLevel", 99},                   // comment
      {"[LogConfig]\nLogLevel\n", "LogLevel", 99},                      // no "="
      {"[LogConfig]\nLogLevel=4\nLogLevel=6\n", "LogLevel", 4},         // the first one counts
      {"", "LogLevel", 99},
  };
  const std::string file = g_xdg.root + "/profile.ini";
  for (const Case& c : cases) {
    WriteFile(file, c.body);
    EXPECT_EQ(Kore::internal::ReadProfileInt(file, "LogConfig", c.key, 99), c.expected) << c.body;
  }
  EXPECT_EQ(Kore::internal::ReadProfileInt(g_xdg.root + "/missing.ini", "LogConfig", "LogLevel", 42), 42);
}

TEST(LogProfile, ProgramNameOfAModulePath) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/opt/cirrola/Setup.exe", "Setup"},
      {"/opt/cirrola/czlogin", "czlogin"},
      {"/usr/bin/corekit_log_tests", "corekit_log_tests"},
      {"/usr/bin/tool.v2", "tool.v2"},  // ".v2" is not a four-character extension
      {"/x/.exe", ".exe"},           // not longer than four
      {"Setup.exe", "czlogin"},      // no "/"
      {"/Setup.exe", "czlogin"},     // only at the first character
      {"", "czlogin"},
  };
  for (const Case& c : cases) EXPECT_EQ(Kore::internal::LogProgramName(c.path), c.name) << c.path;
}

TEST_F(LogTest, DefaultsWithoutIniAndSettingsFromIt) {
  CLog* log = new CLog();
  log->Init();
  EXPECT_EQ(log->GetLogLevel(), 1);
  EXPECT_EQ(log->GetMaxFileSize(), 26214400u);
  EXPECT_EQ(log->GetFileNum(), 3);
  EXPECT_EQ(log->GetLogFilePath(), LogFile());
  log->Uninit();
  Kore::Singleton<CLog>::Release();

  WriteIni("LogLevel=2\r\nLogFileSize=1000\r\nLogFileNum=5\r\n");
  log = StartLog();
  EXPECT_EQ(log->GetLogLevel(), 2);
  EXPECT_EQ(log->GetMaxFileSize(), 1000u);
  EXPECT_EQ(log->GetFileNum(), 5);
  EXPECT_EQ(log->IsWritable(2), 1);
  EXPECT_EQ(log->IsWritable(3), 0);
  log->Uninit();
}

TEST_F(LogTest, FiltersByLevelAndCollectsFlaggedLines) {
  RecordingNetMgr mgr;
  CZUtil::SetNetMgr(&mgr);
  CLog* log = StartLog();
  LOGLINE(log, 0, 2, u"detail-unflagged %d", 1);
  LOGLINE(log, 1, 2, u"detail-flagged %d", 2);
  LOGLINE(log, 0, 1, u"plain-unflagged %d", 3);
  LOGLINE(log, 1, 1, u"plain-flagged %s", u"x");
  LOGLINE(log, 0, 1, u"%s", u"percent %d stays");
  log->Uninit();

  const std::string text = ReadFile(LogFile());
  EXPECT_EQ(text.find("detail-unflagged"), std::string::npos);
  EXPECT_EQ(text.find("detail-flagged"), std::string::npos);
  EXPECT_NE(text.find("[TestTag] log_test("), std::string::npos);
  EXPECT_NE(text.find("LogTest::Body: plain-unflagged 3\n"), std::string::npos);
  EXPECT_NE(text.find("plain-flagged x\n"), std::string::npos);
  EXPECT_NE(text.find("percent %d stays\n"), std::string::npos);

  ASSERT_EQ(mgr.batches.size(), 1u);
  ASSERT_EQ(mgr.batches[0].size(), 2u);
  EXPECT_EQ(mgr.batches[0][0].text, u"detail-flagged 2");
  EXPECT_EQ(mgr.batches[0][0].level, 2);
  EXPECT_EQ(mgr.batches[0][0].module, u"TestTag");
  EXPECT_EQ(mgr.batches[0][0].file, u"log_test");
  EXPECT_EQ(mgr.batches[0][0].function, u"LogTest::Body");
  EXPECT_GT(mgr.batches[0][0].time, 1600000000);
  EXPECT_EQ(mgr.batches[0][1].text, u"plain-flagged x");
}

TEST_F(LogTest, LongTextIsCutAndLinesOutsideInitAreDropped) {
  CLog* log = new CLog();
  LOGLINE(log, 0, 1, u"before-init");
  log->Init();
  std::u16string longText(3000, u'a');
  longText[2046] = u'Z';
  LOGLINE(log, 0, 1, u"<%s>", longText.c_str());
  LOGLINE(log, 0, 1, u"%s", longText.c_str());
  log->Uninit();
  LOGLINE(log, 0, 1, u"after-uninit");
  log->FlushLog();

  const std::string text = ReadFile(LogFile());
  EXPECT_EQ(text.find("before-init"), std::string::npos);
  EXPECT_EQ(text.find("after-uninit"), std::string::npos);
  // "<" and 2046 characters of the value; the rest is beyond the limit.
  EXPECT_NE(text.find(": <" + std::string(2046, 'a') + "\n"), std::string::npos);
  EXPECT_NE(text.find(": " + std::string(2046, 'a') + "Z\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(2048, 'a')), std::string::npos);
}

TEST_F(LogTest, RotatesAtLogFileSizeKeepingLogFileNumCopies) {
  WriteIni("LogFileSize=1000\r\nLogFileNum=3\r\n");
  CLog* log = StartLog();
  for (int i = 0; i < 200; ++i) LOGLINE(log, 0, 1, u"line %04d %s", i, u"........................................");
  log->Uninit();

  const std::string base = LogFile();
  ASSERT_TRUE(Exists(base));
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(Exists(base + "." + std::to_string(n))) << n;
  EXPECT_FALSE(Exists(base + ".4"));
  EXPECT_FALSE(Exists(base + ".0"));
  // Each copy went over the limit by its last line only.
  const std::string cur = ReadFile(base);
  const size_t lineLen = cur.find('\n') + 1;
  for (int n = 1; n <= 3; ++n) {
    long long size = SizeOf(base + "." + std::to_string(n));
    EXPECT_GT(size, 1000) << n;
    EXPECT_LE(size, 1000 + static_cast<long long>(lineLen) + 16) << n;
  }
  EXPECT_LE(SizeOf(base), 1000 + static_cast<long long>(lineLen) + 16);
  // Copies run from the oldest (3) to the newest (1), then the log file.
  auto firstNumber = [](const std::string& text) { return std::stoi(text.substr(text.find("line ") + 5, 4)); };
  auto lastNumber = [](const std::string& text) { return std::stoi(text.substr(text.rfind("line ") + 5, 4)); };
  const std::string c3 = ReadFile(base + ".3"), c2 = ReadFile(base + ".2"), c1 = ReadFile(base + ".1");
  EXPECT_EQ(lastNumber(c3) + 1, firstNumber(c2));
  EXPECT_EQ(lastNumber(c2) + 1, firstNumber(c1));
  EXPECT_EQ(lastNumber(c1) + 1, firstNumber(cur));
  EXPECT_EQ(lastNumber(cur), 199);
}

TEST_F(LogTest, MissingCopyLeavesItsNumberToTheNextOlder) {
  WriteIni("LogFileSize=1000\r\nLogFileNum=3\r\n");
  const std::string base = LogFile();
  WriteFile(base, std::string(2000, 'L') + "\n");
  WriteFile(base + ".1", "one\n");
  WriteFile(base + ".3", "three\n");
  CLog* log = StartLog();
  LOGLINE(log, 0, 1, u"fresh");
  log->Uninit();
  EXPECT_EQ(ReadFile(base + ".2"), "one\n");
  EXPECT_EQ(ReadFile(base + ".1"), std::string(2000, 'L') + "\n");
  EXPECT_FALSE(Exists(base + ".3"));
  const std::string cur = ReadFile(base);
  EXPECT_NE(cur.find("fresh"), std::string::npos);
  EXPECT_EQ(cur.find("LLL"), std::string::npos);
}

TEST_F(LogTest, OldestCopyThatCannotBeDeletedStopsTheRotation) {
  WriteIni("LogFileSize=10\r\nLogFileNum=2\r\n");
  const std::string base = LogFile();
  WriteFile(base, "0123456789abcdef\n");
  WriteFile(base + ".1", "one\n");
  // A non-empty folder in place of the oldest copy cannot be deleted.
  mkdir((base + ".2").c_str(), 0700);
  WriteFile(base + ".2/keep", "x");
  CLog* log = StartLog();
  LOGLINE(log, 0, 1, u"appended");
  log->Uninit();
  EXPECT_EQ(ReadFile(base + ".1"), "one\n");
  const std::string cur = ReadFile(base);
  EXPECT_EQ(cur.rfind("0123456789abcdef\n", 0), 0u);
  EXPECT_NE(cur.find("appended"), std::string::npos);
}

// Lines that go straight to the platform's log sink, beside the logger (the
// channel's, the bootstrap's), are held to the logger's bound as well.
TEST_F(LogTest, LinesBesideTheLoggerKeepItsBound) {
  WriteIni("LogFileSize=1000\r\nLogFileNum=2\r\n");
  CLog* log = StartLog();
  OVLogRecord rec;
  rec.file = u"duct";
  rec.function = u"duct::Endpoint::Refuse";
  rec.level = 2;
  for (int i = 0; i < 200; ++i) OVLog_DoOVLogW(&rec, u"Duct", u"refused %04d ........................................", i);
  log->Uninit();
  const std::string base = LogFile();
  const size_t lineLen = ReadFile(base).find('\n') + 1;
  ASSERT_GT(lineLen, 40u);
  for (const std::string& file : {base, base + ".1", base + ".2"}) {
    ASSERT_TRUE(Exists(file)) << file;
    EXPECT_LE(SizeOf(file), 1000 + static_cast<long long>(lineLen)) << file;
  }
  EXPECT_FALSE(Exists(base + ".3"));
  // The last line is in the file, or in copy 1 when the logger's own last
  // line (its thread stopping) rotated the file first.
  EXPECT_NE((ReadFile(base + ".1") + ReadFile(base)).find("refused 0199"), std::string::npos);
}

TEST_F(LogTest, ThirtiethFlaggedLineReportsAtOnce) {
  RecordingNetMgr mgr;
  CZUtil::SetNetMgr(&mgr);
  CLog* log = StartLog();
  for (int i = 0; i < 30; ++i) LOGLINE(log, 1, 1, u"flagged %d", i);
  LOGLINE(log, 0, 1, u"not flagged");
  log->Uninit();
  ASSERT_EQ(mgr.batches.size(), 1u);
  ASSERT_EQ(mgr.batches[0].size(), 30u);
  EXPECT_EQ(mgr.batches[0][29].text, u"flagged 29");
}

TEST_F(LogTest, WithoutNetMgrItemsWaitAndAreBounded) {
  CLog* log = StartLog();
  const int total = static_cast<int>(CLog::kMaxItems) + 10;
  for (int i = 0; i < total; ++i) LOGLINE(log, 1, 2, u"kept %d", i);
  log->Uninit();  // no manager: the final report keeps the list

  RecordingNetMgr mgr;
  CZUtil::SetNetMgr(&mgr);
  log->Init();  // started again
  log->Uninit();
  ASSERT_EQ(mgr.batches.size(), 1u);
  ASSERT_EQ(mgr.batches[0].size(), CLog::kMaxItems);
  EXPECT_EQ(mgr.batches[0].front().text, u"kept 10");
  COVStringW last;
  last.Format(u"kept %d", total - 1);
  EXPECT_EQ(mgr.batches[0].back().text, last);
}

TEST_F(LogTest, StoppingAThreadIsLogged) {
  CLog* log = StartLog();
  Kore::CThreadDefault worker("worker");
  ASSERT_EQ(worker.StartThread(), 1);
  worker.StopThread();
  log->Uninit();
  const std::string text = ReadFile(LogFile());
  EXPECT_NE(text.find("[CorekitLog] thread_base("), std::string::npos);
  EXPECT_NE(text.find("Kore::CThreadBase::StopThread: StopThread("), std::string::npos);
}

TEST_F(LogTest, LinesFromManyThreadsSurviveRotationAndFlushes) {
  // Several threads log while the file rotates often and others flush: every
  // line lands once, whole, in the file or one of its copies.
  WriteIni("LogFileSize=20000\r\nLogFileNum=200\r\n");
  CLog* log = StartLog();
  constexpr int kThreads = 4, kLines = 800;
  std::atomic<int> stop_flush{0};
  std::thread flusher([&] {
    while (!stop_flush) log->FlushLog();
  });
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) LOGLINE(log, 0, 1, u"mt %d %04d end", t, i);
    });
  }
  for (auto& l : loggers) l.join();
  log->Uninit();
  stop_flush = 1;
  flusher.join();

  std::string all = ReadFile(LogFile());
  for (int n = 1; n <= 200; ++n) all += ReadFile(LogFile() + "." + std::to_string(n));
  EXPECT_FALSE(Exists(LogFile() + ".200"));  // the copies did not run out
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      char want[32];
      snprintf(want, sizeof want, "mt %d %04d end\n", t, i);
      size_t at = all.find(want);
      ASSERT_NE(at, std::string::npos) << want;
      ASSERT_EQ(all.find(want, at + 1), std::string::npos) << want;
    }
  }
}

TEST_F(LogTest, OtherThreadsLogWhileInitReadsTheSettings) {
  // The logger is reachable once constructed: lines may come while Init
  // reads the level. Lines before the start are dropped; after it, lines
  // within the level are written.
  WriteIni("LogLevel=3\r\n");
  CLog* log = new CLog();
  std::atomic<int> stop{0};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 2; ++t) {
    loggers.emplace_back([&] {
      while (!stop) {
        LOGLINE(log, 0, 3, u"during init");
        std::this_thread::yield();
      }
    });
  }
  log->Init();
  LOGLINE(log, 0, 3, u"after init");
  stop = 1;
  for (auto& l : loggers) l.join();
  log->Uninit();
  EXPECT_EQ(log->GetLogLevel(), 3);
  EXPECT_NE(ReadFile(LogFile()).find("after init"), std::string::npos);
}

TEST_F(LogTest, UninitWhileOtherThreadsLog) {
  // Other threads keep logging while Uninit stops the logger's thread and
  // its loop is deleted: their lines are written or dropped, never posted to
  // a loop that is gone.
  for (int round = 0; round < 60; ++round) {
    CLog* log = StartLog();
    std::atomic<int> stop{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t) {
      loggers.emplace_back([&] {
        while (!stop) {
          LOGLINE(log, 0, 1, u"racing the end");
          std::this_thread::yield();
        }
      });
    }
    LOGLINE(log, 0, 1, u"before the end");
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    log->Uninit();
    stop = 1;
    for (auto& l : loggers) l.join();
    EXPECT_EQ(log->GetMsgLoop(), nullptr);
    EXPECT_NE(ReadFile(LogFile()).find("before the end"), std::string::npos);
    Kore::Singleton<CLog>::Release();
  }
}

// A manager whose batches are read while the logger runs.
class LockedNetMgr : public INetMgr {
 public:
  void ReportLogItems(const ReportSlot&, std::vector<LOG_ITEM>& items) override {
    std::lock_guard<std::mutex> hold(lock_);
    batches_.push_back(items);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return batches_.size();
  }
  std::vector<LOG_ITEM> Batch(size_t i) {
    std::lock_guard<std::mutex> hold(lock_);
    return batches_.at(i);
  }

 private:
  std::mutex lock_;
  std::vector<std::vector<LOG_ITEM>> batches_;
};

// Waits (without a time limit of the test's own) until `done` holds.
template <class F>
bool WaitFor(F done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST_F(LogTest, FirstCollectedLineStartsTheReportTimerWhichRearms) {
  FakeClock clock;
  LockedNetMgr mgr;
  CZUtil::SetNetMgr(&mgr);
  CLog* log = StartLog();
  // The line is collected once the line logged after it is in the file.
  auto written = [&](const char* marker) {
    return WaitFor([&] {
      log->FlushLog();
      return ReadFile(LogFile()).find(marker) != std::string::npos;
    });
  };
  LOGLINE(log, 1, 2, u"first");
  LOGLINE(log, 0, 1, u"sync-one");
  ASSERT_TRUE(written("sync-one"));
  clock.AdvanceMs(29999);
  LOGLINE(log, 0, 1, u"sync-two");  // wakes the loop: not due yet
  ASSERT_TRUE(written("sync-two"));
  EXPECT_EQ(mgr.Count(), 0u);
  clock.AdvanceMs(1);
  LOGLINE(log, 0, 1, u"wake-one");
  ASSERT_TRUE(WaitFor([&] { return mgr.Count() == 1; }));
  EXPECT_EQ(mgr.Batch(0).size(), 1u);
  EXPECT_EQ(mgr.Batch(0)[0].text, u"first");

  LOGLINE(log, 1, 1, u"second");
  LOGLINE(log, 0, 1, u"sync-three");
  ASSERT_TRUE(written("sync-three"));
  clock.AdvanceMs(30000);
  LOGLINE(log, 0, 1, u"wake-two");
  ASSERT_TRUE(WaitFor([&] { return mgr.Count() == 2; }));
  EXPECT_EQ(mgr.Batch(1)[0].text, u"second");
  log->Uninit();
  EXPECT_EQ(mgr.Count(), 2u);
}

}  // namespace
