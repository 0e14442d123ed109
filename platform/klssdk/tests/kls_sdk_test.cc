// The KlsSDK stand-in against the loopback drive service: requests, cancel,
// login, push and configuration over real HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drive_service_process.h"
#include "klssdk/kls_sdk.h"
#include "kls_test_support.h"
#include "wire.h"

namespace {

using testing_support::DriveServiceProcess;
using testing_support::RefusingPort;
using kls_test::Events;

// Exercises a KlsSDK over loopback HTTP and compares what its callbacks report with expected text.
// The callback classes turn calls into lines of an Events log, which the test thread waits on
// because the SDK answers from another thread. A test usually scripts the service through its
// /test/ paths, sends a request, login or registration, waits for the lines and may then read back
// what the service received. The service is shared by the suite, so SetUp resets it and makes a
// new SDK for each test. The callbacks hold the log by bare pointer and do not own it.
class Transfer : public KlsTransferCallback {
 public:
  Transfer(Events* events, bool status) : events_(events), status_(status) {}
  void didRequestTimeout() override { events_->Add("requestTimeout"); }
  // The error record comes with the data because a business failure still has a body. The bytes go
  // between brackets unchanged, so with an empty bizDesc the line has two spaces before the
  // bracket: "received 0  [...]".
  void didReceivedData(std::shared_ptr<KlsData> data, const KlsErrorInfos& e) override {
    events_->Add("received " + std::to_string(e.bizCode) + " " + e.bizDesc.str() + " [" + data->data.str() + "]");
  }
  // The line holds sdkCode, klsCode and klsDesc, as in "fail -801 0 request cancelled". An empty
  // description leaves a trailing space, which the expected strings must keep.
  void didSendDataFail(const KlsErrorInfos& e) override {
    events_->Add("fail " + std::to_string(e.sdkCode) + " " + std::to_string(e.klsCode) + " " + e.klsDesc.str());
  }
  void didSendDataTimeout() override { events_->Add("timeout"); }
  void didSendDataStatusChanged(int32_t status) override { events_->Add("status " + std::to_string(status)); }
  // With false, the first line in the log is the request's ending, so a test can wait for one line
  // and look at index 0. With true, "status 1" is expected before an answer.
  bool wantsStatusChanges() override { return status_; }

 private:
  Events* events_;
  bool status_;
};

// Values may hold zero bytes, so they are written as Base64: type 26 with the bytes 01 00 ab
// becomes "26=AQCr;". An empty map gives an empty string.
std::string InfoText(const KlsLoginInfoMap& info) {
  std::string out;
  for (const auto& kv : info) out += std::to_string(kv.first) + "=" + kls::wire::Base64Encode(kv.second.str()) + ";";
  return out;
}

class Login : public KlsLoginCallback {
 public:
  explicit Login(Events* events) : events_(events) {}
  void loginSucceed(int32_t value, const KlsLoginInfoMap& info) override {
    events_->Add("succeed " + std::to_string(value) + " " + InfoText(info));
  }
  // Three codes, bizDesc and the information map share one line. When the last two are empty the
  // line ends in two spaces, as in "fail -801 0 0  ".
  void loginFail(const KlsErrorInfos& e, const KlsLoginInfoMap& info) override {
    events_->Add("fail " + std::to_string(e.sdkCode) + " " + std::to_string(e.klsCode) + " " +
                 std::to_string(e.bizCode) + " " + e.bizDesc.str() + " " + InfoText(info));
  }
  void loginNotice(const kx::strutf8& text) override { events_->Add("notice " + text.str()); }
  void loginNoticeValue(const kx::strutf8& text, int64_t value) override {
    events_->Add("noticeValue " + text.str() + " " + std::to_string(value));
  }

 private:
  Events* events_;
};

class Push : public KlsPushCallback {
 public:
  // The name starts each line, so two callbacks can write to one log and the test can still tell
  // which of them was called.
  Push(Events* events, std::string name) : events_(events), name_(std::move(name)) {}
  void didRequestTimeout() override { events_->Add(name_ + " timeout"); }
  void onPushTexts(const kx::strutf8& first, const kx::strutf8& second) override {
    events_->Add(name_ + " texts " + first.str() + "," + second.str());
  }
  void onPushNotice() override { events_->Add(name_ + " notice"); }
  void onPushError(const KlsErrorInfos& e) override {
    events_->Add(name_ + " error " + std::to_string(e.sdkCode) + " " + std::to_string(e.klsCode) + " " +
                 e.cloudKlsDesc.str());
  }

 private:
  Events* events_;
  std::string name_;
};

// Polls for states that no callback announces, such as the pending count reaching zero. Only the
// sleeps count towards max_ms, so 30000 means up to 3000 sleeps of 10 ms plus the time spent in
// done(). The last call after the loop catches a change during the final sleep.
bool WaitUntil(const std::function<bool()>& done, int max_ms = 30000) {
  for (int waited = 0; waited < max_ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  kls::wire::ReadJsonObject(text, &v);
  return v;
}

class KlsSdkTest : public kls_test::ServiceSuite<KlsSdkTest> {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps googletest from running the test body, so the
    // bodies use service_ and sdk_ without checking them for null.
    if (!DriveServiceProcess::Available()) GTEST_SKIP() << "no lite schema";
    ASSERT_NE(service_, nullptr);
    // The service outlives the single test, so scripts and recorded requests of the previous one
    // are cleared before the counts below start.
    service_->Post("/test/reset", "");
    sdk_ = std::make_unique<KlsSDK>();
    kx::strutf8 host("127.0.0.1");
    sdk_->setDebugIP(host, service_->port());
  }

  // Sends a fixed six-byte payload and returns the request id, which cancelRequest takes.
  int64_t Send(const std::shared_ptr<KlsTransferCallback>& cb, const std::string& command = "cirrola.disk_get.2201",
               uint32_t timeout_ms = 10000) {
    // The length is given because the payload ends in a zero byte; building the string from the
    // literal alone would stop there and lose it.
    kx::strutf8 data(std::string("\x0a\x04\xca\x89\x01\x00", 6));
    kx::strutf8 cmd(command);
    return sdk_->sendRequest(data, cmd, timeout_ms, cb);
  }

  // The fixture outlives the locals of a test body, so a body has to see its requests end before
  // its Events logs go out of scope.
  std::unique_ptr<KlsSDK> sdk_;
};

TEST_F(KlsSdkTest, RequestReportsStatusThenItsAnswerOnTheSdkThread) {
  Events events;
  const int64_t id = Send(std::make_shared<Transfer>(&events, true));
  EXPECT_GT(id, 0);
  ASSERT_TRUE(events.WaitFor(2));
  const auto lines = events.lines();
  EXPECT_EQ(lines[0], "status 1");
  // The unscripted answer has the payload's length and differs from it in the first byte, 0x12
  // instead of 0x0a, so the test can tell an answer from an echo.
  EXPECT_EQ(lines[1], std::string("received 0  [") + std::string("\x12\x04\xca\x89\x01\x00", 6) + "]");
  for (const auto& t : events.threads()) EXPECT_NE(t, std::this_thread::get_id());
  // The log line is written inside the callback, and the request may still be counted as pending
  // at that moment, so the count is polled.
  EXPECT_TRUE(WaitUntil([&] { return sdk_->pendingForTesting() == 0; }));
}

// Requests start on the submitting thread while the worker sleeps, and are
// handed to the worker while it is up: from several threads at once, with
// some cancelled at once, each still ends exactly once, on the SDK's thread,
// after its status change.
TEST_F(KlsSdkTest, RequestsFromManyThreadsEachEndOnceOnTheSdkThread) {
  constexpr int kThreads = 4, kEach = 40;
  std::vector<std::unique_ptr<Events>> events;
  // Each request has its own log, so its lines cannot mix with those of another. The vector is
  // filled before the threads start, because they index it without a lock and it must not grow
  // under them. Events holds a mutex and cannot be moved, hence the pointers.
  for (int i = 0; i < kThreads * kEach; ++i) events.push_back(std::make_unique<Events>());
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The index gives each sender its own range of 40 logs: thread 2 with i = 5 uses log 85.
        const int64_t id = Send(std::make_shared<Transfer>(events[t * kEach + i].get(), true));
        // This picks i = 4, 9, ... 39, so 8 requests per thread and 32 in total. The cancel
        // follows the send at once and may come before or after the request goes out.
        if (i % 5 == 4) sdk_->cancelRequest(id);
        if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the worker sleep
      }
    });
  }
  for (auto& s : senders) s.join();
  // "status 1" is progress and not an ending, so a log whose last line is that one is still waited
  // for.
  auto ended = [](const std::vector<std::string>& lines) {
    return !lines.empty() && lines.back() != "status 1";
  };
  int cancelled = 0;
  for (const auto& e : events) {
    ASSERT_TRUE(WaitUntil([&] { return ended(e->lines()); }, 60000));
    const auto lines = e->lines();
    // A request cancelled before it went out has no status change.
    ASSERT_LE(lines.size(), 2u);
    if (lines.size() == 2) {
      EXPECT_EQ(lines[0], "status 1");
    }
    // A cancelled request may have one line or two, depending on whether it had gone out. A
    // request that was not cancelled in time must have both its status line and its answer.
    if (lines.back() == "fail -801 0 request cancelled") {
      ++cancelled;
    } else {
      EXPECT_EQ(lines.back().substr(0, 11), "received 0 ") << lines.back();
      EXPECT_EQ(lines.size(), 2u);
    }
    for (const auto& t : e->threads()) EXPECT_NE(t, std::this_thread::get_id());
  }
  EXPECT_TRUE(WaitUntil([&] { return sdk_->pendingForTesting() == 0; }));
  // Counts the lines of the whole run, waits 50 ms and counts again. A second ending delivered
  // late would make the two sums differ.
  size_t reports = 0;
  for (const auto& e : events) reports += e->lines().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  size_t later = 0;
  for (const auto& e : events) later += e->lines().size();
  EXPECT_EQ(later, reports);  // nothing came after the ending
  // This is an upper bound of 160 / 5 = 32 and not an exact count, since an answer can arrive
  // before its cancel takes effect.
  EXPECT_LE(cancelled, kThreads * kEach / 5);
}

TEST_F(KlsSdkTest, IdsAreDistinctAndCancelEndsOnlyThatRequest) {
  Json::Value c;
  c["command"] = "*";
  c["action"] = "silence";
  c["delayMs"] = 1500;
  // The script has to cover both requests, so that neither is answered before the cancel below.
  c["times"] = 2;
  service_->PostJson("/test/script", c);
  Events first, second;
  const int64_t a = Send(std::make_shared<Transfer>(&first, false));
  const int64_t b = Send(std::make_shared<Transfer>(&second, false));
  EXPECT_NE(a, b);
  // Both requests must have reached the service first; otherwise the cancel could hit one that had
  // not gone out, which is a different path.
  service_->WaitReceived(2);
  sdk_->cancelRequest(a);
  sdk_->cancelRequest(987654);  // unknown: ignored
  ASSERT_TRUE(first.WaitFor(1));
  EXPECT_EQ(first.lines()[0], "fail -801 0 request cancelled");
  ASSERT_TRUE(second.WaitFor(1));
  EXPECT_EQ(second.lines()[0].substr(0, 9), "received ");
  EXPECT_TRUE(WaitUntil([&] { return sdk_->pendingForTesting() == 0; }));
  // The cancelled request's log is read again after the other one was answered and nothing is
  // pending, so an answer to the cancelled request would show as a second line.
  EXPECT_EQ(first.lines().size(), 1u);
}

TEST_F(KlsSdkTest, TimeOutIsReportedOnce) {
  Json::Value c;
  c["command"] = "*";
  c["action"] = "silence";
  c["delayMs"] = 2500;
  service_->PostJson("/test/script", c);
  Events events;
  // The request gives up after 300 ms, well before the scripted 2500 ms, so the service's answer
  // comes too late.
  Send(std::make_shared<Transfer>(&events, false), "cirrola.disk_get.2201", 300);
  ASSERT_TRUE(events.WaitFor(1));
  EXPECT_EQ(events.lines()[0], "timeout");
  // Waits until the service has recorded its late answer; checking the log earlier would prove
  // nothing about how the SDK treats that answer.
  EXPECT_TRUE(WaitUntil([&] {
    Json::Value got = service_->Received();
    return got.size() == 1 && got[0]["lateAnswer"].asBool();
  }));
  Events after;
  // A second request runs to its end on the same SDK before the first log is counted again, which
  // leaves the late answer time to cause a second report if it could.
  Send(std::make_shared<Transfer>(&after, false));
  ASSERT_TRUE(after.WaitFor(1));
  EXPECT_EQ(events.lines().size(), 1u);
}

// An answer of 100 MB that must fail: one whose head shows the failure, or
// announces more than the SDK takes, ends at its head, never waiting for its
// body (the service sends none of it: "hold"); one whose size shows only as
// it comes ends when the limit is passed.
TEST_F(KlsSdkTest, BigAnswersThatMustFailEndAsSoonAsTheyShowIt) {
  // Each row gives the extra fields of the script and the exact line expected. Where status 500
  // comes together with X-Kls-Code 7, the service's code wins: the line is "fail 0 7 " and not
  // -610.
  const struct {
    const char* what;
    const char* bulk;  // the service's scripted answer
    const char* line;
  } cases[] = {
      {"a failure status", R"({"status": 500, "hold": true})",
       "fail -610 500 the server answered with a failure status"},
      {"the service's failure", R"({"headers": {"X-Kls-Code": "7", "X-Kls-Desc": "busy"}, "hold": true})",
       "fail 0 7 busy"},
      {"a length beyond the limit", R"({"hold": true})", "fail -809 0 the answer is too large"},
      {"a failure status with the service's failure code", R"({"status": 500, "headers": {"X-Kls-Code": "7"}, "hold": true})",
       "fail 0 7 "},
      {"a chunked answer past the limit", R"({"chunked": true})", "fail -809 0 the answer is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row's script is cleared, so it cannot answer this row's request.
    service_->Post("/test/reset", "");
    Json::Value bulk = ParseJson(c.bulk);
    bulk["command"] = "*";
    bulk["action"] = "bulk";
    // 100000000 bytes is above the SDK's limit of 64 MiB, which is 67108864, so the rows without
    // another failure end as too large.
    bulk["bytes"] = 100000000;
    service_->PostJson("/test/script", bulk);
    Events events;
    // Generous: a head that is not acted on would show as this time-out.
    Send(std::make_shared<Transfer>(&events, false), "cirrola.disk_get.2201", 30000);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.lines()[0], c.line);
  }
  EXPECT_TRUE(WaitUntil([&] { return sdk_->pendingForTesting() == 0; }));
}

// Reports an answer's length and whether it is the service's counting bulk
// body (byte i is i % 251), instead of the bytes themselves.
class CountedTransfer : public KlsTransferCallback {
 public:
  explicit CountedTransfer(Events* events) : events_(events) {}
  void didRequestTimeout() override { events_->Add("requestTimeout"); }
  void didReceivedData(std::shared_ptr<KlsData> data, const KlsErrorInfos& e) override {
    const std::string& bytes = data->data.str();
    // Ends as the index of the first byte out of place, or as the full size when none is. Because
    // 251 does not divide a block size, a lost block shows: 65536 % 251 is 25, so leaving out 64
    // KiB shifts the values after the gap by 25.
    size_t wrong = 0;
    while (wrong < bytes.size() && static_cast<unsigned char>(bytes[wrong]) == wrong % 251) ++wrong;
    events_->Add("received " + std::to_string(e.bizCode) + " " + std::to_string(bytes.size()) +
                 (wrong == bytes.size() ? " counting" : " wrong at " + std::to_string(wrong)));
  }
  void didSendDataFail(const KlsErrorInfos& e) override {
    events_->Add("fail " + std::to_string(e.sdkCode) + " " + std::to_string(e.klsCode) + " " + e.klsDesc.str());
  }
  void didSendDataTimeout() override { events_->Add("timeout"); }
  void didSendDataStatusChanged(int32_t) override {}
  bool wantsStatusChanges() override { return false; }

 private:
  Events* events_;
};

// Answers up to the SDK's 64 MiB limit are taken whole, every byte in order,
// whether their length is announced or shows only as they come (then they
// pass from the answer's first buffer into blocks on the way); one byte more
// fails as too large. A business failure's body is reported with it.
TEST_F(KlsSdkTest, AnswersUpToTheLimitAreTakenWholeAndOneByteMoreFails) {
  // 64 << 20 is 67108864, the size in the expected lines of the two rows at the limit. The type is
  // 64-bit to match the table's byte counts.
  constexpr int64_t kLimit = int64_t{64} << 20;
  // The sizes sit on the limit, one byte past it, and just off whole mebibytes: (9 << 20) + 7 is
  // 9437191 and (5 << 20) + 1 is 5242881. The odd bytes make the last block a partial one.
  const struct {
    const char* what;
    int64_t bytes;
    bool chunked;
    const char* headers;  // of the scripted answer, as JSON
    std::string line;
  } cases[] = {
      {"announced, at the limit", kLimit, false, "{}", "received 0 67108864 counting"},
      {"chunked, at the limit", kLimit, true, "{}", "received 0 67108864 counting"},
      {"chunked, a few blocks", (int64_t{9} << 20) + 7, true, "{}", "received 0 9437191 counting"},
      {"chunked, small", 70000, true, "{}", "received 0 70000 counting"},
      {"a business failure, chunked", (int64_t{5} << 20) + 1, true, R"({"X-Kls-Biz-Code": "12"})",
       "received 12 5242881 counting"},
      {"announced, one byte beyond", kLimit + 1, false, "{}", "fail -809 0 the answer is too large"},
      {"chunked, one byte beyond", kLimit + 1, true, "{}", "fail -809 0 the answer is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_->Post("/test/reset", "");
    Json::Value bulk;
    bulk["command"] = "*";
    bulk["action"] = "bulk";
    bulk["bytes"] = static_cast<Json::Int64>(c.bytes);
    bulk["counting"] = true;
    bulk["chunked"] = c.chunked;
    bulk["headers"] = ParseJson(c.headers);
    service_->PostJson("/test/script", bulk);
    Events events;
    // Generous: 64 MiB over loopback on a busy machine.
    Send(std::make_shared<CountedTransfer>(&events), "cirrola.disk_get.2201", 60000);
    // The wait of 90 seconds is longer than the request's own 60, so a request that timed out
    // would be logged as "timeout" and show up in the comparison below.
    ASSERT_TRUE(events.WaitFor(1, 90));
    EXPECT_EQ(events.lines()[0], c.line);
  }
  EXPECT_TRUE(WaitUntil([&] { return sdk_->pendingForTesting() == 0; }));
}

TEST_F(KlsSdkTest, AddressProblemsFailWithTheirSdkCodes) {
  // An empty host and a host that contains a path are different failures, -620 and -603. Neither
  // is reported as a failed connection.
  const struct {
    const char* host;
    uint16_t port;
    const char* line;
  } cases[] = {
      {"", 1, "fail -620 0 no server address is set"},
      {"evil.example/x", 443, "fail -603 0 the server address is not usable"},
  };
  for (const auto& c : cases) {
    kx::strutf8 host(c.host);
    // Replaces the address that SetUp gave the same SDK; the next request has to use the new one.
    sdk_->setDebugIP(host, c.port);
    Events events;
    Send(std::make_shared<Transfer>(&events, false));
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.lines()[0], c.line) << c.host;
  }
  // Here the address is well formed but nothing accepts the connection, which gives -602. The
  // object stays in scope until the request has ended.
  RefusingPort refusing;
  kx::strutf8 host("127.0.0.1");
  sdk_->setDebugIP(host, refusing.port());
  Events events;
  Send(std::make_shared<Transfer>(&events, false));
  ASSERT_TRUE(events.WaitFor(1));
  EXPECT_EQ(events.lines()[0], "fail -602 0 could not connect to the server");
}

TEST_F(KlsSdkTest, ProxyThatRefusesIsAProxyFailure) {
  RefusingPort proxy;
  kx::strutf8 host("192.0.2.1");  // never reached: the proxy is asked first
  sdk_->setDebugIP(host, 443);
  kx::strutf8 proxy_host("127.0.0.1"), user("someone"), password("secret");
  sdk_->setHttpProxy(proxy_host, proxy.port(), user, password);
  Events events;
  Send(std::make_shared<Transfer>(&events, false));
  ASSERT_TRUE(events.WaitFor(1));
  // The code differs from the -602 of a refusing server, so a caller can tell which of the two
  // hops failed.
  EXPECT_EQ(events.lines()[0], "fail -621 0 could not connect to the proxy");
}

TEST_F(KlsSdkTest, TearDownEndsEverythingInFlight) {
  Json::Value c;
  c["command"] = "*";
  c["action"] = "silence";
  service_->PostJson("/test/script", c);
  Json::Value l;
  l["result"] = "succeed";
  l["silence"] = true;
  service_->PostJson("/test/login", l);
  Events transfer, login;
  Send(std::make_shared<Transfer>(&transfer, false));
  kx::strutf8 ticket("t");
  EXPECT_EQ(sdk_->getLoginManager()->login(ticket, std::make_shared<Login>(&login)), 0);
  // Both the transfer and the login must be at the service before the SDK goes; otherwise the test
  // would not cover work in flight.
  service_->WaitReceived(2);
  // The logs are read right after this without any wait, so the destructor must have delivered
  // both endings before it returns.
  sdk_.reset();
  ASSERT_EQ(transfer.lines().size(), 1u);
  EXPECT_EQ(transfer.lines()[0], "fail -801 0 request cancelled");
  ASSERT_EQ(login.lines().size(), 1u);
  EXPECT_EQ(login.lines()[0], "fail -801 0 0  ");
}

TEST_F(KlsSdkTest, LoginSendsTicketAndInformationAndKeepsWhatComesBack) {
  Json::Value l;
  l["result"] = "succeed";
  l["value"] = 42;
  // The value has a zero byte in the middle, so a path that treated it as C text would cut it to
  // one byte.
  l["info"]["26"] = kls::wire::Base64Encode(std::string("\x01\x00\xab", 3));
  l["notices"][0]["text"] = "hello";
  l["notices"][1]["text"] = "count";
  // 1 << 40 is 1099511627776, which does not fit in 32 bits. The cast comes before the shift
  // because shifting a plain int that far is undefined.
  l["notices"][1]["value"] = Json::Int64(1) << 40;
  service_->PostJson("/test/login", l);
  KlsLoginManager* manager = sdk_->getLoginManager();
  manager->setLoginInfoByType(5, kx::strutf8("uin-text"));
  sdk_->setLoginType(KlsLoginTypeTicket);
  Events events;
  kx::strutf8 ticket(std::string("tk\0t", 4));
  EXPECT_EQ(manager->login(ticket, std::make_shared<Login>(&events)), 0);
  // Two notices and the result make three lines, and the result has to come last. A notice with a
  // value takes loginNoticeValue, one without takes loginNotice.
  ASSERT_TRUE(events.WaitFor(3));
  const auto lines = events.lines();
  EXPECT_EQ(lines[0], "notice hello");
  EXPECT_EQ(lines[1], "noticeValue count 1099511627776");
  EXPECT_EQ(lines[2], "succeed 42 26=" + kls::wire::Base64Encode(std::string("\x01\x00\xab", 3)) + ";");
  // Read without polling: what the service returned must already be stored when loginSucceed is
  // called. Type 5, set locally before the login, stays next to it, and a type that was never set
  // reads as empty.
  EXPECT_EQ(manager->getLoginInfoByType(26).str(), std::string("\x01\x00\xab", 3));
  EXPECT_EQ(manager->getLoginInfoByType(5).str(), "uin-text");
  EXPECT_TRUE(manager->getLoginInfoByType(99).empty());

  Json::Value got = service_->WaitReceived(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["path"].asString(), "/kls/login");
  EXPECT_EQ(got[0]["login"]["loginType"].asInt(), 1);
  // The ticket has a zero byte as its third character, so this also shows that it goes out with
  // its full length of 4.
  EXPECT_EQ(kls::wire::Base64Decode(got[0]["login"]["ticket"].asString()), std::string("tk\0t", 4));
  EXPECT_EQ(kls::wire::Base64Decode(got[0]["login"]["info"]["5"].asString()), "uin-text");
}

TEST_F(KlsSdkTest, LoginMapOverlaysStoredInformationAndFailureCarriesTheRecord) {
  Json::Value l;
  l["result"] = "fail";
  l["error"]["bizCode"] = 1301;
  l["error"]["bizDesc"] = "1301|wrong password";
  service_->PostJson("/test/login", l);
  KlsLoginManager* manager = sdk_->getLoginManager();
  manager->setLoginInfoByType(5, kx::strutf8("old"));
  manager->setLoginInfoByType(6, kx::strutf8("kept"));
  // The map applies to this login only. Type 5 is in both places and the map's "new" is sent, type
  // 6 comes from the stored values, and type 23 is in the map alone.
  KlsLoginInfoMap info;
  info.set(5, kx::strutf8("new"));
  info.set(23, kx::strutf8(std::string("\x00\x01", 2)));
  Events events;
  EXPECT_EQ(manager->loginMap(info, std::make_shared<Login>(&events)), 0);
  ASSERT_TRUE(events.WaitFor(1));
  // Sdk and kls codes are 0 because the service itself refused the login; the reason is in bizCode
  // and bizDesc. The trailing space is the empty information map.
  EXPECT_EQ(events.lines()[0], "fail 0 0 1301 1301|wrong password ");
  Json::Value got = service_->WaitReceived(1);
  const Json::Value& sent = got[0]["login"];
  EXPECT_FALSE(sent.isMember("ticket"));
  EXPECT_EQ(kls::wire::Base64Decode(sent["info"]["5"].asString()), "new");
  EXPECT_EQ(kls::wire::Base64Decode(sent["info"]["6"].asString()), "kept");
  EXPECT_EQ(kls::wire::Base64Decode(sent["info"]["23"].asString()), std::string("\x00\x01", 2));
  EXPECT_EQ(manager->getLoginInfoByType(5).str(), "old");  // a failed login stores nothing
  // Without a callback there is nobody to report to, so the call is refused through its return
  // value.
  EXPECT_EQ(manager->loginMap(info, nullptr), -1);
}

TEST_F(KlsSdkTest, LoginWithoutServerFails) {
  RefusingPort refusing;
  kx::strutf8 host("127.0.0.1");
  sdk_->setDebugIP(host, refusing.port());
  Events events;
  sdk_->getLoginManager()->login(kx::strutf8("t"), std::make_shared<Login>(&events));
  ASSERT_TRUE(events.WaitFor(1));
  // The code is the same -602 a transfer gets for a refused connection. The two spaces at the end
  // stand for an empty bizDesc and an empty map.
  EXPECT_EQ(events.lines()[0], "fail -602 0 0  ");
}

TEST_F(KlsSdkTest, PushEventsReachTheLatestCallbackInOrder) {
  Events events;
  KlsPushInfo info;
  info.registerSence = 3;
  info.deviceToken = "device-token";
  info.pushTemplate = "tmpl";
  sdk_->registerPush(info, std::make_shared<Push>(&events, "A"));
  // Registered once the service has seen the first poll.
  ASSERT_TRUE(WaitUntil([&] {
    // An object without events delivers nothing, but the reply tells how many polls are open.
    // Events are posted only once that is above zero.
    Json::Value r = service_->PostJson("/test/push", Json::Value(Json::objectValue));
    return r["pollers"].asInt() > 0;
  }));
  Json::Value got = service_->Received();
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0]["path"].asString(), "/kls/push/register");
  EXPECT_EQ(got[0]["push"]["scene"].asInt(), 3);
  EXPECT_EQ(got[0]["push"]["deviceToken"].asString(), "device-token");
  // Neither flag was set on info above, so these two checks pin the defaults of KlsPushInfo as
  // they are sent.
  EXPECT_TRUE(got[0]["push"]["enablePush"].asBool());
  EXPECT_FALSE(got[0]["push"]["disableDetail"].asBool());

  // Three kinds of event go out in one post, so the comparison below checks their order as well as
  // which method each kind calls. The error gives no sdkCode and is reported with 0.
  Json::Value ev;
  ev["events"][0]["kind"] = "texts";
  ev["events"][0]["first"] = "A1";
  ev["events"][0]["second"] = "B2";
  ev["events"][1]["kind"] = "notice";
  ev["events"][2]["kind"] = "error";
  ev["events"][2]["error"]["klsCode"] = 9;
  ev["events"][2]["error"]["cloudKlsDesc"] = "cloud";
  service_->PostJson("/test/push", ev);
  ASSERT_TRUE(events.WaitFor(3));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"A texts A1,B2", "A notice", "A error 0 9 cloud"}));

  // Replaces the callback without registering again. Both write to the same log, so the fourth
  // line must start with B.
  sdk_->setPushCallback(std::make_shared<Push>(&events, "B"));
  Json::Value one;
  one["events"][0]["kind"] = "notice";
  service_->PostJson("/test/push", one);
  ASSERT_TRUE(events.WaitFor(4));
  EXPECT_EQ(events.lines()[3], "B notice");
}

TEST_F(KlsSdkTest, RefusedPushRegistrationIsAPushError) {
  Json::Value r;
  r["ok"] = false;
  r["error"]["klsCode"] = 77;
  service_->PostJson("/test/push-register", r);
  Events events;
  sdk_->registerPush(KlsPushInfo(), std::make_shared<Push>(&events, "A"));
  ASSERT_TRUE(events.WaitFor(1));
  // The refusal comes through onPushError with the service's klsCode. The trailing space is the
  // empty cloudKlsDesc.
  EXPECT_EQ(events.lines()[0], "A error 0 77 ");
}

TEST_F(KlsSdkTest, ConfigurationIsFetchedOnInitAndKeptWithItsCookie) {
  // Before any fetch the call returns an empty map and not null, so the result can be dereferenced
  // at once.
  EXPECT_TRUE(sdk_->getConfigFromLocal()->empty());
  Json::Value c;
  c["cookie"] = "c9";
  c["config"]["upload"]["slice"] = "524288";
  c["config"]["upload"]["threads"] = "3";
  c["config"]["feature"]["x"] = "on";
  service_->PostJson("/test/config", c);
  AppInfo app;
  app.appId = 17;
  app.appVersion = "1.2.3";
  app.channel = "beta";
  sdk_->init(app);
  // The size counts the groups, "upload" and "feature", and not the three settings inside them.
  // The fetch runs in the background and has no callback here, hence the polling.
  ASSERT_TRUE(WaitUntil([&] { return sdk_->getConfigFromLocal()->size() == 2; }));
  const KlsConfigMap* config = sdk_->getConfigFromLocal();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->find(kx::strutf8("upload"))->second.find(kx::strutf8("threads"))->second.str(), "3");
  EXPECT_EQ(config->find(kx::strutf8("feature"))->second.size(), 1u);
  Json::Value got = service_->WaitReceived(1);
  EXPECT_EQ(got[0]["config"]["appId"].asInt(), 17);
  EXPECT_EQ(got[0]["config"]["appVersion"].asString(), "1.2.3");
  // Nothing was fetched before, so the first request carries an empty cookie; "c9" is kept from
  // its answer and appears in the second.
  EXPECT_EQ(got[0]["config"]["cookie"].asString(), "");

  // A new address fetches again, with the cookie; a cleared cookie is sent empty.
  kx::strutf8 host("127.0.0.1");
  sdk_->setDebugIP(host, service_->port());
  got = service_->WaitReceived(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["config"]["cookie"].asString(), "c9");
  sdk_->clearConfigCookie();
  sdk_->init(app);
  got = service_->WaitReceived(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2]["config"]["cookie"].asString(), "");
}

}  // namespace

namespace {

TEST_F(KlsSdkTest, SilentLoginAndRegistrationTimeOut) {
  // Shortens the time-out for logins and push registrations to 400 ms, so the test need not sit
  // through the normal one.
  sdk_->setSessionTimeoutForTesting(400);
  Json::Value l;
  l["result"] = "succeed";
  l["silence"] = true;
  service_->PostJson("/test/login", l);
  Json::Value r;
  r["silence"] = true;
  service_->PostJson("/test/push-register", r);
  Events login, push;
  sdk_->getLoginManager()->login(kx::strutf8("t"), std::make_shared<Login>(&login));
  sdk_->registerPush(KlsPushInfo(), std::make_shared<Push>(&push, "A"));
  ASSERT_TRUE(login.WaitFor(1));
  ASSERT_TRUE(push.WaitFor(1));
  EXPECT_EQ(login.lines()[0], "fail -604 0 0  ");  // a time-out always carries a code
  // The same silence reaches the two callbacks differently: the login through loginFail with -604,
  // the registration through didRequestTimeout.
  EXPECT_EQ(push.lines()[0], "A timeout");
  EXPECT_TRUE(WaitUntil([&] { return sdk_->pendingForTesting() == 0; }));
}

}  // namespace

namespace {

// Lets the last reference to its SDK go from inside the SDK's own callback.
class DropsSdk : public KlsTransferCallback {
 public:
  DropsSdk(std::shared_ptr<KlsSDK> sdk, Events* events) : sdk_(std::move(sdk)), events_(events) {}
  void didRequestTimeout() override {}
  void didReceivedData(std::shared_ptr<KlsData>, const KlsErrorInfos&) override {
    sdk_.reset();  // the SDK is destroyed here, on its own worker thread
    // Written after the reset has returned, so the line shows that destroying the SDK from its own
    // callback neither hung nor took this object away.
    events_->Add("dropped");
  }
  void didSendDataFail(const KlsErrorInfos& e) override { events_->Add("fail " + std::to_string(e.sdkCode)); }
  void didSendDataTimeout() override { events_->Add("timeout"); }
  void didSendDataStatusChanged(int32_t) override {}
  bool wantsStatusChanges() override { return false; }

 private:
  // The SDK keeps the callback while the request runs and the callback keeps the SDK, which is a
  // cycle. The reset in didReceivedData breaks it.
  std::shared_ptr<KlsSDK> sdk_;
  Events* events_;
};

TEST_F(KlsSdkTest, SdkReleasedFromItsOwnCallbackEndsTheRestOnce) {
  Json::Value c;
  c["command"] = "*";
  c["action"] = "silence";  // the second request is never answered
  // Limits the silence to this command, so the request with 2201 is still answered and can trigger
  // the release.
  c["name"] = "cirrola.disk_get.2202";
  service_->PostJson("/test/script", c);
  // The fixture's sdk_ has a single owner; this test needs shared ownership so that the callback
  // can hold the last reference.
  auto shared = std::make_shared<KlsSDK>();
  kx::strutf8 host("127.0.0.1");
  shared->setDebugIP(host, service_->port());
  Events held, dropping;
  kx::strutf8 data("x"), held_cmd("cirrola.disk_get.2202"), cmd("cirrola.disk_get.2201");
  shared->sendRequest(data, held_cmd, 60000, std::make_shared<Transfer>(&held, false));
  // The held request must be in flight before the other one is sent, so that there is something
  // left to end when the SDK goes.
  service_->WaitReceived(1);
  shared->sendRequest(data, cmd, 60000, std::make_shared<DropsSdk>(shared, &dropping));
  shared.reset();  // only the callback holds it now
  ASSERT_TRUE(dropping.WaitFor(1));
  EXPECT_EQ(dropping.lines()[0], "dropped");
  // The held request ends through the SDK's destruction, long before its own 60-second time-out,
  // and is reported as cancelled like in an ordinary tear-down.
  ASSERT_TRUE(held.WaitFor(1));
  EXPECT_EQ(held.lines()[0], "fail -801 0 request cancelled");
}

}  // namespace
