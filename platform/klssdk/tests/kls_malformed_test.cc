// Answers of the JSON paths whose fields have the wrong type, from a loopback
// server: every field the SDK reads, with each wrong type, fails the call it
// belongs to with the SDK's transfer failure code (a push error for push)
// and keeps nothing; the process goes on (jsoncpp's as*() would throw on the
// SDK's thread, which ends it).
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "klssdk/kls_sdk.h"
#include "kls_test_support.h"
#include "testing/net/canned_http.h"

namespace {

using cirrola_testing::CannedHttp;
using kls_test::Events;

// The end pointer comes from the text's length, so the text must be null-terminated. A text that
// does not parse marks the test failed and prints itself, but the function still returns and the
// case runs on with whatever was read.
Json::Value Parse(const char* text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errors;
  EXPECT_TRUE(r->parse(text, text + std::char_traits<char>::length(text), &v, &errors)) << text;
  return v;
}

// An empty indentation makes jsoncpp write the value on one line, which serves both as the HTTP
// body and as part of the trace message of a failing case.
std::string Write(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Turns each push callback into one line of text, so the test can compare what was reported and in
// which order. The Events object is borrowed and must outlive the SDK that holds this callback.
class Push : public KlsPushCallback {
 public:
  explicit Push(Events* events) : events_(events) {}
  void didRequestTimeout() override { events_->Add("timeout"); }
  void onPushTexts(const kx::strutf8& a, const kx::strutf8& b) override { events_->Add("texts " + a.str() + "," + b.str()); }
  void onPushNotice() override { events_->Add("notice"); }
  void onPushError(const KlsErrorInfos& e) override { events_->Add("error " + std::to_string(e.sdkCode)); }

 private:
  Events* events_;
};

// Both end callbacks write the size of the info map after the code, so a comparison with "fail
// -809 0" also checks that no login info was handed over with the failure. Notices get lines of
// their own and would show up beside the end.
class Login : public KlsLoginCallback {
 public:
  explicit Login(Events* events) : events_(events) {}
  void loginSucceed(int32_t value, const KlsLoginInfoMap& info) override {
    events_->Add("succeed " + std::to_string(value) + " " + std::to_string(info.size()));
  }
  void loginFail(const KlsErrorInfos& e, const KlsLoginInfoMap& info) override {
    events_->Add("fail " + std::to_string(e.sdkCode) + " " + std::to_string(info.size()));
  }
  void loginNotice(const kx::strutf8& text) override { events_->Add("notice " + text.str()); }
  void loginNoticeValue(const kx::strutf8& text, int64_t) override { events_->Add("notice " + text.str()); }

 private:
  Events* events_;
};

// Where a field sits: the answer of one path, well-formed, and a function
// that puts a value in the field's place.
struct Place {
  const char* name;
  const char* path;  // "/kls/login", "/kls/push/register", "/kls/push/poll", "/kls/config"
  const char* answer;
  // Returns a reference into the document passed in, so assigning to it replaces the field in
  // place. jsoncpp's operator[] adds a missing member as null, so a misspelt key here would add a
  // stray field instead of failing.
  Json::Value& (*field)(Json::Value&);
  Json::ValueType own;  // the field's own type, left out of the wrong ones
};

// The lambdas capture nothing and so convert to the plain function pointer; each spells out its
// reference return type, since a deduced one would be a copy and would not convert. The two
// innermost configuration places spoil section "b" and leave "a" well-formed, so they also show
// that the good section of a bad answer is not kept.
const Place kPlaces[] = {
    {"registration ok", "/kls/push/register", R"({"ok":true})",
     [](Json::Value& a) -> Json::Value& { return a["ok"]; }, Json::booleanValue},
    {"registration error", "/kls/push/register", R"({"ok":false,"error":{"klsCode":5}})",
     [](Json::Value& a) -> Json::Value& { return a["error"]; }, Json::objectValue},
    {"poll events", "/kls/push/poll", R"({"events":[]})",
     [](Json::Value& a) -> Json::Value& { return a["events"]; }, Json::arrayValue},
    {"poll event", "/kls/push/poll", R"({"events":[{"kind":"notice"}]})",
     [](Json::Value& a) -> Json::Value& { return a["events"][0]; }, Json::objectValue},
    {"poll kind", "/kls/push/poll", R"({"events":[{"kind":"notice"}]})",
     [](Json::Value& a) -> Json::Value& { return a["events"][0]["kind"]; }, Json::stringValue},
    {"poll first", "/kls/push/poll", R"({"events":[{"kind":"texts","first":"a","second":"b"}]})",
     [](Json::Value& a) -> Json::Value& { return a["events"][0]["first"]; }, Json::stringValue},
    {"poll second", "/kls/push/poll", R"({"events":[{"kind":"texts","first":"a","second":"b"}]})",
     [](Json::Value& a) -> Json::Value& { return a["events"][0]["second"]; }, Json::stringValue},
    {"poll error", "/kls/push/poll", R"({"events":[{"kind":"error","error":{"klsCode":5}}]})",
     [](Json::Value& a) -> Json::Value& { return a["events"][0]["error"]; }, Json::objectValue},
    {"login result", "/kls/login", R"({"result":"succeed","value":1,"info":{"5":"YQ=="}})",
     [](Json::Value& a) -> Json::Value& { return a["result"]; }, Json::stringValue},
    {"login value", "/kls/login", R"({"result":"succeed","value":1,"info":{"5":"YQ=="}})",
     [](Json::Value& a) -> Json::Value& { return a["value"]; }, Json::intValue},
    {"login info", "/kls/login", R"({"result":"succeed","value":1,"info":{"5":"YQ=="}})",
     [](Json::Value& a) -> Json::Value& { return a["info"]; }, Json::objectValue},
    {"login info kind", "/kls/login", R"({"result":"succeed","value":1,"info":{"5":"YQ=="}})",
     [](Json::Value& a) -> Json::Value& { return a["info"]["5"]; }, Json::stringValue},
    {"login notices", "/kls/login", R"({"result":"succeed","notices":[{"text":"n"}]})",
     [](Json::Value& a) -> Json::Value& { return a["notices"]; }, Json::arrayValue},
    {"login notice text", "/kls/login", R"({"result":"succeed","notices":[{"text":"n","value":2}]})",
     [](Json::Value& a) -> Json::Value& { return a["notices"][0]["text"]; }, Json::stringValue},
    {"login notice value", "/kls/login", R"({"result":"succeed","notices":[{"text":"n","value":2}]})",
     [](Json::Value& a) -> Json::Value& { return a["notices"][0]["value"]; }, Json::intValue},
    {"login error", "/kls/login", R"({"result":"fail","error":{"klsCode":5}})",
     [](Json::Value& a) -> Json::Value& { return a["error"]; }, Json::objectValue},
    {"config cookie", "/kls/config", R"({"cookie":"c9","config":{"a":{"k":"v"},"b":{"k":"v"}}})",
     [](Json::Value& a) -> Json::Value& { return a["cookie"]; }, Json::stringValue},
    {"config sections", "/kls/config", R"({"cookie":"c9","config":{"a":{"k":"v"},"b":{"k":"v"}}})",
     [](Json::Value& a) -> Json::Value& { return a["config"]; }, Json::objectValue},
    {"config section", "/kls/config", R"({"cookie":"c9","config":{"a":{"k":"v"},"b":{"k":"v"}}})",
     [](Json::Value& a) -> Json::Value& { return a["config"]["b"]; }, Json::objectValue},
    {"config entry", "/kls/config", R"({"cookie":"c9","config":{"a":{"k":"v"},"b":{"k":"v"}}})",
     [](Json::Value& a) -> Json::Value& { return a["config"]["b"]["k"]; }, Json::stringValue},
};

// The wrong values: a string, a number, an array, an object and null.
std::vector<Json::Value> WrongValues(Json::ValueType own) {
  std::vector<Json::Value> out;
  if (own != Json::stringValue) out.emplace_back("x");
  if (own != Json::intValue) out.emplace_back(7);
  // 7 would be right for a whole-number field, so a fraction takes its place. Such a field gets
  // five wrong values ("x", 2.5, [], {} and null), a string field four (7, [], {} and null).
  if (own == Json::intValue) out.emplace_back(2.5);  // a number, but no whole one
  if (own != Json::arrayValue) out.emplace_back(Json::arrayValue);
  if (own != Json::objectValue) out.emplace_back(Json::objectValue);
  out.emplace_back(Json::nullValue);
  return out;
}

// Runs every place with every wrong value, each pair with a server and an SDK of its own, so
// nothing kept from one case can hide or cause a failure in the next.
TEST(KlsMalformedAnswers, EveryFieldOfTheWrongTypeFailsItsCallWithACode) {
  for (const Place& place : kPlaces) {
    for (const Json::Value& wrong : WrongValues(place.own)) {
      Json::Value answer = Parse(place.answer);
      // For "poll kind" and the value 7, the body becomes {"events":[{"kind":7}]}; everything
      // around the field stays well-formed.
      place.field(answer) = wrong;
      const std::string body = Write(answer);
      const std::string path = place.path;
      SCOPED_TRACE(std::string(place.name) + ": " + body);
      // The server's handler refers to the lock, the counter, the path and the body, so all of
      // them are declared before the server and outlive it.
      std::mutex lock;
      int polls = 0;
      CannedHttp server([&](const std::string& target, const std::string&) -> CannedHttp::Reply {
        std::lock_guard<std::mutex> hold(lock);
        // The path is compared as a prefix, so a query after it does not matter. The count goes up
        // only for polls in a poll case: the first gets the malformed body, later ones fall
        // through to the 503. This test comes before the well-formed answers below, which would
        // otherwise hide a malformed registration or login.
        if (target.rfind(path, 0) == 0 && (path != "/kls/push/poll" || polls++ == 0)) return {200, body};
        // A poll case needs a registration that succeeds before the SDK polls.
        if (target.rfind("/kls/push/register", 0) == 0) return {200, R"({"ok":true})"};
        // Used by the configuration cases, whose login has to end normally.
        if (target.rfind("/kls/login", 0) == 0) return {200, R"({"result":"succeed","value":0})"};
        return {503, "{}"};  // later polls: asked again after a pause
      });
      ASSERT_FALSE(server.url().empty());
      // The port follows the last colon; the first one belongs to the scheme.
      const uint16_t port = static_cast<uint16_t>(std::stoi(server.url().substr(server.url().rfind(':') + 1)));
      Events events;
      {
        // Lives in an inner block so that it is destroyed before the events and the server:
        // requests still open at teardown may report to callbacks that write into the events.
        KlsSDK sdk;
        kx::strutf8 host("127.0.0.1");
        sdk.setDebugIP(host, port);
        if (path == "/kls/push/register" || path == "/kls/push/poll") {
          sdk.registerPush(KlsPushInfo(), std::make_shared<Push>(&events));
          ASSERT_TRUE(events.WaitFor(1));
          // Only the first line is compared, because the SDK may go on polling and report more
          // after it.
          EXPECT_EQ(events.lines()[0], "error -809");
        } else if (path == "/kls/login") {
          sdk.getLoginManager()->login(kx::strutf8("t"), std::make_shared<Login>(&events));
          ASSERT_TRUE(events.WaitFor(1));
          // The whole list is compared, so a success or a notice reported beside the failure fails
          // the case too.
          EXPECT_EQ(events.lines(), std::vector<std::string>{"fail -809 0"});
          // 5 is the key the login info answers in the table use.
          EXPECT_TRUE(sdk.getLoginManager()->getLoginInfoByType(5).empty());  // nothing kept
        } else {
          sdk.init(AppInfo());
          // A login answered after the configuration: by its end the
          // configuration answer has been read.
          for (int i = 0; i < 3000 && server.requests().empty(); ++i) {
            // At most 3000 rounds of 10 ms, about 30 seconds; the check after the loop tells a
            // request that came from a wait that ran out.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          ASSERT_FALSE(server.requests().empty());
          sdk.getLoginManager()->login(kx::strutf8("t"), std::make_shared<Login>(&events));
          // The login only marks the point in time, so its result is not looked at.
          ASSERT_TRUE(events.WaitFor(1));
          EXPECT_TRUE(sdk.getConfigFromLocal()->empty());  // a malformed answer changes nothing
        }
      }
    }
  }
}

}  // namespace
