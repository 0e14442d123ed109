// The request sender against the loopback drive service: real HTTP through
// the KlsSDK stand-in, with the service answering, failing or staying silent
// on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drive_service_process.h"
#include "error_text_table.h"
#include "klssdk/kls_sdk.h"
#include "required_probe.pb.h"
#include "sender_context.h"
#include "sender_registry.h"
#include "transport_codes.h"

namespace cirrola {
namespace {

using testing_support::DriveServiceProcess;
using testing_support::HexToBytes;
using testing_support::RefusingPort;

// MsgBody { reqmsg_body { ext_req_head { device_id: "dev-1" buss_type: 3 }
//                         diskuserinfogetmsgreq_body { flash_image_width: 64 } } }
const std::string kEnvelope = HexToBytes(
    "0a13"                    // MsgBody.reqmsg_body, 19 bytes
    "0a0a"                    // ReqMsgBody.ext_req_head, 10 bytes
    "12056465762d31"          //   device_id "dev-1"
    "c00203"                  //   buss_type 3
    "ca890103"                // ReqMsgBody field 2201, 3 bytes
    "800140");                //   flash_image_width 64

// One completion as it arrived. The thread id lets a test tell an answer given on the SDK's thread
// from one given inside SendRequest.
struct Result {
  int32_t code;
  std::string bytes;
  std::thread::id thread;
};

// Collects completions; waits are bounded so a lost completion fails the test
// instead of hanging it.
class Results {
 public:
  // The closure keeps a plain pointer to this object, so the Results must outlive every request it
  // was given to. One object may serve several requests, and their completions are then appended
  // in order of arrival.
  RequestCompletion Completion() {
    return [this](int32_t code, const char* bytes, int32_t length) {
      // Completions may come from an SDK thread while the test thread reads the list.
      std::lock_guard<std::mutex> hold(lock_);
      // The length is used only when there are bytes; a null pointer is stored as an empty string,
      // and the check below demands that its length be 0.
      all_.push_back({code, bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string(),
                      std::this_thread::get_id()});
      if (!bytes) {
        EXPECT_EQ(length, 0);
      }
      // Notifying under the lock keeps a waiter from returning, and perhaps destroying this
      // object, before the call is done with the condition variable.
      changed_.notify_all();
    };
  }
  bool WaitFor(size_t n, int max_seconds = 60) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate also covers completions that came before the wait began. It accepts more than
    // n, so a test that forbids extra completions must check the size itself.
    return changed_.wait_for(hold, std::chrono::seconds(max_seconds), [&] { return all_.size() >= n; });
  }
  // Returns a copy, so the caller can walk through it without the lock while later completions are
  // still being added.
  std::vector<Result> all() {
    std::lock_guard<std::mutex> hold(lock_);
    return all_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Result> all_;
};

std::string TextOf(int32_t code) {
  std::string text;
  lookupErrorText(code, &text);
  return text;
}

class SenderLoopbackTest : public ::testing::Test {
 protected:
  // One service process serves the whole suite. A failed start is not reported here: its text is
  // kept, and service_ stays null, so that SetUp fails each test with the reason.
  static void SetUpTestSuite() {
    if (!DriveServiceProcess::Available()) return;
    service_ = new DriveServiceProcess();
    std::string error;
    if (!service_->Start(&error)) {
      delete service_;
      service_ = nullptr;
      start_error_ = new std::string(error);
    }
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    if (!DriveServiceProcess::Available()) GTEST_SKIP() << "no lite schema at " << DriveServiceProcess::ProtoPath();
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use service_
    // without a null check.
    ASSERT_NE(service_, nullptr) << (start_error_ ? *start_error_ : "");
    // The service outlives the single test, and the tests count received requests from the first
    // one, so its state must be reset before anything is sent.
    service_->Post("/test/reset", "");
    fillErrorTexts();
    sdk_ = std::make_shared<KlsSDK>();
    kx::strutf8 host("127.0.0.1");
    sdk_->setDebugIP(host, service_->port());
    // Each test gets its own sender and SDK, with 5000 ms in place of the default 10000, so that
    // the time-out test need not wait as long.
    sender_ = std::make_shared<CSenderContext>(kShortTimeoutMs);
    sender_->SetKlsSdk(sdk_);
  }

  // The completion runs before the request leaves the set; wait (bounded)
  // for the removal that follows it.
  bool WaitInFlightEmpty() {
    // At most 3000 rounds of 10 ms, so about 30 seconds before a request that never leaves the set
    // is reported.
    for (int i = 0; i < 3000; ++i) {
      if (sender_->InFlightCount() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void Script(const Json::Value& c) { service_->PostJson("/test/script", c); }

  // Holds just the two fields that the scripted cases share; a test adds those its action needs,
  // such as "hex", "bizCode" or "times".
  static Json::Value Case(const char* action) {
    Json::Value c(Json::objectValue);
    c["command"] = "*";
    c["action"] = action;
    return c;
  }

  // Sends one request and waits for its one completion.
  Result SendOne(const std::string& command, const std::string& bytes = kEnvelope) {
    Results results;
    sender_->SendRequest(command, bytes.data(), static_cast<int32_t>(bytes.size()), results.Completion());
    EXPECT_TRUE(results.WaitFor(1));
    auto all = results.all();
    // WaitFor is content with one or more, so this is the check that catches a second completion.
    EXPECT_EQ(all.size(), 1u);
    EXPECT_TRUE(WaitInFlightEmpty());
    // After a lost completion the code -99999, which no test expects, makes the caller's
    // comparison fail instead of indexing an empty vector.
    return all.empty() ? Result{-99999, "", {}} : all[0];
  }

  // Long enough for a loaded machine to answer, short enough to wait out.
  static constexpr uint32_t kShortTimeoutMs = 5000;
  static DriveServiceProcess* service_;
  static std::string* start_error_;
  std::shared_ptr<KlsSDK> sdk_;
  std::shared_ptr<CSenderContext> sender_;
};

DriveServiceProcess* SenderLoopbackTest::service_ = nullptr;
std::string* SenderLoopbackTest::start_error_ = nullptr;

TEST_F(SenderLoopbackTest, DefaultTimeOutIsTenSeconds) {
  EXPECT_EQ(CSenderContext().timeout_ms(), 10000u);
  EXPECT_EQ(kRequestTimeoutMs, 10000u);
}

TEST_F(SenderLoopbackTest, SuccessCarriesTheAnswerBytesFromTheSdkThread) {
  Json::Value c = Case("raw");
  c["hex"] = "0102030405";
  Script(c);
  const Result r = SendOne("cirrola.disk_get.2201");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.bytes, HexToBytes("0102030405"));
  EXPECT_NE(r.thread, std::this_thread::get_id());  // KlsSDK's own thread
}

TEST_F(SenderLoopbackTest, ServerReceivesTheEnvelopeAsSentAndProtocDecodesIt) {
  const Result r = SendOne("cirrola.disk_get.2201");
  ASSERT_EQ(r.code, 0);
  // The service's default answer: an empty response body of the same command.
  std::string answer_text;
  ASSERT_TRUE(DriveServiceProcess::ProtocDecode(r.bytes, &answer_text));
  EXPECT_NE(answer_text.find("rspmsg_body {"), std::string::npos) << answer_text;
  EXPECT_NE(answer_text.find("diskuserinfogetmsgrsp_body {"), std::string::npos) << answer_text;

  Json::Value got = service_->WaitReceived(1);
  // Fatal, because the lines below index the first entry.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["name"].asString(), "cirrola.disk_get.2201");
  EXPECT_EQ(got[0]["command"].asInt(), 2201);
  const std::string received = HexToBytes(got[0]["hex"].asString());
  EXPECT_EQ(received, kEnvelope);
  std::string text;
  ASSERT_TRUE(DriveServiceProcess::ProtocDecode(received, &text));
  EXPECT_NE(text.find("device_id: \"dev-1\""), std::string::npos) << text;
  EXPECT_NE(text.find("buss_type: 3"), std::string::npos) << text;
  EXPECT_NE(text.find("diskuserinfogetmsgreq_body {"), std::string::npos) << text;
  EXPECT_NE(text.find("flash_image_width: 64"), std::string::npos) << text;
  // protobufjs in the service read the same envelope.
  EXPECT_EQ(got[0]["envelope"]["reqmsg_body"]["ext_req_head"]["device_id"].asString(), "dev-1");
  EXPECT_EQ(got[0]["envelope"]["reqmsg_body"]["diskuserinfogetmsgreq_body"]["flash_image_width"].asInt(), 64);
}

// SendOne waits for each completion before the next request goes out, so the entries are in
// sending order. The spaces survive in the name while the service still reads 2301 from its last
// part; an empty name goes out as "cirrola..0".
TEST_F(SenderLoopbackTest, CommandNamesAreSentUnchangedOrMadeWhenEmpty) {
  SendOne(" x . y . 2301");
  SendOne("");
  Json::Value got = service_->WaitReceived(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["name"].asString(), " x . y . 2301");
  EXPECT_EQ(got[0]["nameNumber"].asInt(), 2301);
  EXPECT_EQ(got[1]["name"].asString(), "cirrola..0");
}

TEST_F(SenderLoopbackTest, BusinessFailureGivesItsCodeAndKeepsItsText) {
  Json::Value c = Case("business");
  c["bizCode"] = 1010;
  // The code stands both in bizCode and before the bar; only the part after the bar is kept as the
  // text for 1010.
  c["bizDesc"] = "1010|空间不足";
  Script(c);
  const Result r = SendOne("cirrola.disk_get.2201");
  EXPECT_EQ(r.code, 1010);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_EQ(TextOf(1010), "空间不足");
}

TEST_F(SenderLoopbackTest, FailuresMapToTheirCodes) {
  // The name "a.b" has no number at its end and counts as number 0. This is why the same empty
  // answer gives 0 on 2201 but kErrUnpack on "a.b". The 503 status reaches the completion as the
  // SDK's code -610, unmapped.
  const struct {
    const char* name;
    Json::Value script;
    std::string command;
    int32_t code;
  } cases[] = {
      {"business code not a number", [] { Json::Value c = Case("business"); c["bizCode"] = 3; c["bizDesc"] = "abc|x"; return c; }(),
       "cirrola.disk_get.2201", kErrUnpack},
      {"business without bar", [] { Json::Value c = Case("business"); c["bizCode"] = 1020; c["bizDesc"] = "plain"; return c; }(),
       "cirrola.disk_get.2201", 1020},
      {"service's own failure", [] { Json::Value c = Case("kls"); c["klsCode"] = 4321; c["klsDesc"] = "kls says no"; return c; }(),
       "cirrola.disk_get.2201", 4321},
      {"HTTP failure status", [] { Json::Value c = Case("status"); c["status"] = 503; return c; }(),
       "cirrola.disk_get.2201", -610},
      // curl sends once more when a kept-alive connection closes unanswered, so
      // the service hangs up twice.
      {"connection closed without answer", [] { Json::Value c = Case("hangup"); c["times"] = 2; return c; }(),
       "cirrola.disk_get.2201", kErrCannotConnect},
      {"empty answer", Case("empty"), "cirrola.disk_get.2201", 0},
      {"empty answer on number 0", Case("empty"), "a.b", kErrUnpack},
      {"answer on command number 0", Json::Value(), "a.b", kErrUnpack},
  };
  for (const auto& c : cases) {
    // Clears what the case before may have left, so that a case with a null script really meets
    // the service's default answer.
    service_->Post("/test/reset", "");
    if (!c.script.isNull()) Script(c.script);
    const Result r = SendOne(c.command);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_TRUE(r.bytes.empty()) << c.name;
  }
  EXPECT_EQ(TextOf(4321), "kls says no");
  EXPECT_EQ(TextOf(1020), "plain");
  EXPECT_EQ(TextOf(kErrUnpack), "解包出错");  // the mended case records nothing over it
}

TEST_F(SenderLoopbackTest, RefusedPortGives510005) {
  // Must stay in scope until the request has ended, since the port is to refuse connections for
  // that long.
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  kx::strutf8 host("127.0.0.1");
  // Replaces the service's port set in SetUp, so this request never reaches the service.
  sdk_->setDebugIP(host, refusing.port());
  const Result r = SendOne("cirrola.disk_get.2201");
  EXPECT_EQ(r.code, kErrCannotConnect);
}

TEST_F(SenderLoopbackTest, SilencePastTheTimeOutIsReportedOnce) {
  Json::Value c = Case("silence");
  // 5000 + 3000 gives an answer after 8000 ms, 3 seconds after the sender has given up.
  c["delayMs"] = kShortTimeoutMs + 3000;  // answers, but only after the time-out
  Script(c);
  Results results;
  sender_->SendRequest("cirrola.disk_get.2201", kEnvelope.data(), static_cast<int32_t>(kEnvelope.size()),
                       results.Completion());
  ASSERT_TRUE(results.WaitFor(1));
  EXPECT_EQ(results.all()[0].code, kErrTimeout);
  EXPECT_EQ(TextOf(kErrTimeout), "传输超时");
  EXPECT_TRUE(WaitInFlightEmpty());
  // Wait until the service has given its late answer, then once more for the
  // SDK to have had every chance to pass it on.
  bool late = false;
  // Up to 600 rounds of 20 ms, about 12 seconds, which leaves ample room for the roughly 3 seconds
  // still to go until the late answer.
  for (int i = 0; i < 600 && !late; ++i) {
    Json::Value got = service_->Received();
    late = got.size() == 1 && got[0]["lateAnswer"].asBool();
    if (!late) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(late);
  SendOne("cirrola.disk_get.2201");  // a later request round-trips through the same SDK
  // The later request collected into its own Results inside SendOne, so a second entry here could
  // only come from the late answer to the first request.
  EXPECT_EQ(results.all().size(), 1u);
}

TEST_F(SenderLoopbackTest, WithoutSdkEveryRequestEndsAtOnceWith510005) {
  // A sender of its own, because the fixture's one already has an SDK.
  auto lone = std::make_shared<CSenderContext>();
  Results results;
  lone->SendRequest("cirrola.disk_get.2201", kEnvelope.data(), static_cast<int32_t>(kEnvelope.size()),
                    results.Completion());
  ASSERT_EQ(results.all().size(), 1u);  // before SendRequest returned
  EXPECT_EQ(results.all()[0].code, kErrCannotConnect);
  EXPECT_EQ(results.all()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(lone->InFlightCount(), 0u);

  // An SDK that no longer exists counts as none.
  auto gone = std::make_shared<KlsSDK>();
  lone->SetKlsSdk(gone);
  lone->SetKlsSdk(nullptr);
  gone.reset();
  // A null pointer with length 0 is accepted as an empty request: it gets as far as the missing
  // SDK and ends with kErrCannotConnect, not with the code for a bad length.
  lone->SendRequest("cirrola.disk_get.2201", nullptr, 0, results.Completion());
  ASSERT_EQ(results.all().size(), 2u);
  EXPECT_EQ(results.all()[1].code, kErrCannotConnect);
  EXPECT_EQ(service_->Received().size(), 0u);  // nothing was sent
}

TEST_F(SenderLoopbackTest, BadLengthFailsWith510008) {
  Results results;
  // The two bad pairs are a negative length with real data, and a length of 4 with no data. Both
  // end before SendRequest returns, so the size can be checked without waiting.
  sender_->SendRequest("cirrola.disk_get.2201", kEnvelope.data(), -1, results.Completion());
  sender_->SendRequest("cirrola.disk_get.2201", nullptr, 4, results.Completion());
  ASSERT_EQ(results.all().size(), 2u);
  EXPECT_EQ(results.all()[0].code, kErrSendFailed);
  EXPECT_EQ(results.all()[1].code, kErrSendFailed);
  EXPECT_TRUE(WaitInFlightEmpty());
}

TEST_F(SenderLoopbackTest, InFlightSetHoldsRequestsUntilTheyEnd) {
  Json::Value c = Case("silence");
  c["delayMs"] = 400;
  // One scripted silence for each of the three requests; each is answered after 400 ms, well
  // inside the 5000 ms time-out, so all end with code 0.
  c["times"] = 3;
  Script(c);
  Results results;
  for (int i = 0; i < 3; ++i) {
    sender_->SendRequest("cirrola.disk_get.2201", kEnvelope.data(), static_cast<int32_t>(kEnvelope.size()),
                         results.Completion());
  }
  // All three are held by the service until it answers them.
  const size_t in_flight = sender_->InFlightCount();
  const size_t done = results.all().size();
  EXPECT_EQ(in_flight + done, 3u);
  ASSERT_TRUE(results.WaitFor(3));
  EXPECT_TRUE(WaitInFlightEmpty());
  for (const auto& r : results.all()) EXPECT_EQ(r.code, 0);
}

TEST_F(SenderLoopbackTest, CancelledRequestsReportAFailureAndLeaveTheSet) {
  Json::Value c = Case("silence");  // never answered
  c["times"] = 2;
  Script(c);
  Results results;
  for (int i = 0; i < 2; ++i) {
    sender_->SendRequest("cirrola.disk_get.2201", kEnvelope.data(), static_cast<int32_t>(kEnvelope.size()),
                         results.Completion());
  }
  // Both requests must have reached the service before the reset, so that it cancels requests
  // truly in flight and not ones still on their way out.
  service_->WaitReceived(2);
  sdk_->reset(false);
  // Waits here, unlike in the teardown test below, since the completions are not assumed to have
  // run when reset returns.
  ASSERT_TRUE(results.WaitFor(2));
  for (const auto& r : results.all()) EXPECT_EQ(r.code, kls::kSdkCancelled);
  EXPECT_EQ(TextOf(kls::kSdkCancelled), "request cancelled");
  EXPECT_TRUE(WaitInFlightEmpty());
}

TEST_F(SenderLoopbackTest, SdkTornDownWithRequestsInFlightReportsEachOnce) {
  Json::Value c = Case("silence");
  c["times"] = 2;
  Script(c);
  Results results;
  for (int i = 0; i < 2; ++i) {
    sender_->SendRequest("cirrola.disk_get.2201", kEnvelope.data(), static_cast<int32_t>(kEnvelope.size()),
                         results.Completion());
  }
  // The sender is detached first, so that dropping sdk_ on the next line really destroys the SDK.
  sender_->SetKlsSdk(nullptr);
  sdk_.reset();  // the last owner: its destructor ends what is in flight
  // No waiting is needed: the destructor has reported both requests by the time sdk_.reset()
  // returns.
  ASSERT_EQ(results.all().size(), 2u);
  for (const auto& r : results.all()) EXPECT_EQ(r.code, kls::kSdkCancelled);
  EXPECT_TRUE(WaitInFlightEmpty());
}

TEST_F(SenderLoopbackTest, ManyRequestsFromSeveralThreads) {
  constexpr int kThreads = 6;
  constexpr int kEach = 30;
  Results results;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The threads use the shared Results and the sender by reference, so they must be joined
    // before this scope ends.
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        sender_->SendRequest("cirrola.disk_get.2201", kEnvelope.data(), static_cast<int32_t>(kEnvelope.size()),
                             results.Completion());
      }
    });
  }
  for (auto& t : threads) t.join();
  // 6 threads with 30 requests each make 180 completions, hence the longer limit of 120 seconds.
  ASSERT_TRUE(results.WaitFor(kThreads * kEach, 120));
  const auto all = results.all();
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& r : all) {
    EXPECT_EQ(r.code, 0);
    // The bytes are the tag 12 with length 4, then ca8901, the varint of 2201 * 8 + 2 = 17610, and
    // a length of 0.
    EXPECT_EQ(r.bytes, HexToBytes("1204ca890100"));  // rspmsg_body { field 2201 {} }
  }
  EXPECT_TRUE(WaitInFlightEmpty());
  EXPECT_EQ(service_->Received().size(), static_cast<Json::ArrayIndex>(kThreads * kEach));
}

TEST_F(SenderLoopbackTest, IncompleteMessageFailsWithACodeAndIsNotSent) {
  // The message has a name but lacks its required id, so it cannot be serialised as complete.
  transport_probe::Probe incomplete;
  incomplete.set_name("no id");
  Results results;
  sender_->SendMessage("cirrola.disk_get.2201", incomplete, results.Completion());
  // The failure is reported inside SendMessage, before any request goes out, so there is nothing
  // to wait for.
  ASSERT_EQ(results.all().size(), 1u);
  EXPECT_EQ(results.all()[0].code, kErrSendFailed);

  transport_probe::Probe complete;
  complete.set_id(5);
  sender_->SendMessage("cirrola.disk_get.2201", complete, results.Completion());
  // The count of 2 includes the failure above, which went into the same Results.
  ASSERT_TRUE(results.WaitFor(2));
  Json::Value got = service_->WaitReceived(1);
  ASSERT_EQ(got.size(), 1u);  // only the complete one went out
  // 08 is the tag of field 1 as a varint, and 05 is the id.
  EXPECT_EQ(got[0]["hex"].asString(), "0805");
  EXPECT_TRUE(WaitInFlightEmpty());
}

// Runs without the fixture and needs no service. It expects that no process sender exists at the
// start, and releases its own at the end so that none is left behind.
TEST(SenderRegistry, EachReplacementGivesAFreshSenderWithoutSdk) {
  EXPECT_EQ(ProcessSender(), nullptr);
  auto first = ReplaceProcessSender();
  EXPECT_EQ(ProcessSender(), first);
  auto sdk = std::make_shared<KlsSDK>();
  first->SetKlsSdk(sdk);
  auto second = ReplaceProcessSender();
  EXPECT_NE(first, second);
  Results results;
  // The SDK was given to the first sender only. If the replacement had taken it over, this request
  // would not end at once with kErrCannotConnect.
  second->SendRequest("cirrola.disk_get.2201", nullptr, 0, results.Completion());
  ASSERT_EQ(results.all().size(), 1u);
  EXPECT_EQ(results.all()[0].code, kErrCannotConnect);
  ReleaseProcessSender();
  EXPECT_EQ(ProcessSender(), nullptr);
}

}  // namespace
}  // namespace cirrola
