// How each notification of the network-service SDK ends a request: the table
// of outcomes, driven straight through the callback interface.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "error_text_table.h"
#include "protocol_v3.h"
#include "transport_codes.h"

namespace cirrola {
namespace {

// The code starts at -12345, which no case expects, so a closure that never ran cannot pass for a
// success with code 0.
struct Outcome {
  int calls = 0;
  int32_t code = -12345;
  std::string answer;
};

// A request with no SDK behind it, whose finished closure records the outcome.
std::shared_ptr<CProtocolV3> MakeRequest(int32_t number, Outcome* out) {
  auto request = std::make_shared<CProtocolV3>(number, std::shared_ptr<KlsSDK>());
  // The closure is handed to the request itself, so capturing a shared_ptr there would tie the
  // request to its own closure. The weak pointer locks because each test holds the returned
  // request while it drives the callbacks.
  std::weak_ptr<CProtocolV3> weak = request;
  request->SetFinished([weak, out] {
    auto self = weak.lock();
    ++out->calls;
    out->code = self->code();
    out->answer = self->answer();
  });
  return request;
}

// The codes go in the order SDK, Kls, business, while the descriptions start with the Kls one; a
// case with only a business text must therefore pass "" first.
KlsErrorInfos Record(int32_t sdk, int32_t kls, int32_t biz, const char* kls_desc = "",
                     const char* biz_desc = "") {
  KlsErrorInfos e;
  e.sdkCode = sdk;
  e.klsCode = kls;
  e.bizCode = biz;
  e.klsDesc = kls_desc;
  e.bizDesc = biz_desc;
  return e;
}

std::shared_ptr<KlsData> Data(const std::string& bytes) {
  auto d = std::make_shared<KlsData>();
  d->data = kx::strutf8(bytes);
  return d;
}

std::string TextOf(int32_t code) {
  std::string text;
  lookupErrorText(code, &text);
  return text;
}

TEST(CProtocolV3, ReceivedDataOutcomes) {
  // With a business code set, the text before the bar replaces it: 77 with "1010|text of 1010"
  // ends as 1010. Without a bar the record's own code stands and the whole description becomes its
  // text. A code part that is no number, or is 0, ends as kErrUnpack.
  const struct {
    const char* name;
    int32_t number;
    KlsErrorInfos record;
    std::string bytes;
    int32_t code;
    std::string answer;
  } cases[] = {
      {"success", 2201, Record(0, 0, 0), "hello", 0, "hello"},
      {"success with an empty answer", 2201, Record(0, 0, 0), "", 0, ""},
      {"number 0", 0, Record(0, 0, 0), "hello", kErrUnpack, ""},
      {"business code|text", 2201, Record(0, 0, 77, "", "1010|text of 1010"), "x", 1010, ""},
      {"business without bar", 2201, Record(0, 0, 7, "", "whole seven"), "", 7, ""},
      {"business, code not a number", 2201, Record(0, 0, 9, "", "abc|x"), "", kErrUnpack, ""},
      {"business, code 0", 2201, Record(0, 0, 9, "", "0|x"), "", kErrUnpack, ""},
      {"business on number 0", 0, Record(0, 0, 5, "", "5|five"), "", 5, ""},
  };
  // A fresh request for each case keeps the count of calls at exactly 1, since a request reports
  // one ending.
  for (const auto& c : cases) {
    Outcome out;
    auto request = MakeRequest(c.number, &out);
    request->didReceivedData(Data(c.bytes), c.record);
    EXPECT_EQ(out.calls, 1) << c.name;
    EXPECT_EQ(out.code, c.code) << c.name;
    EXPECT_EQ(out.answer, c.answer) << c.name;
  }
  EXPECT_EQ(TextOf(1010), "text of 1010");
  EXPECT_EQ(TextOf(7), "whole seven");
}

TEST(CProtocolV3, SendFailureOutcomes) {
  // The built-in texts must be in the table first, because the end of this test checks that two of
  // them are still unchanged.
  fillErrorTexts();
  // The first case sets all three codes and ends as 1012, so the business code wins over the SDK
  // code, and -3 beside 44 shows that the SDK code wins over the Kls code. Code -807 counts as a
  // success with an empty answer, except on number 0.
  const struct {
    const char* name;
    int32_t number;
    KlsErrorInfos record;
    int32_t code;
  } cases[] = {
      {"business first", 2201, Record(-602, 3, 1012, "k", "1012|biz"), 1012},
      {"-807 empty answer", 2201, Record(-807, 0, 0), 0},
      {"-807 on number 0", 0, Record(-807, 0, 0), kErrUnpack},
      {"-602", 2201, Record(-602, 0, 0), kErrCannotConnect},
      {"-605", 2201, Record(-605, 0, 0), kErrCannotConnect},
      {"-620", 2201, Record(-620, 0, 0), kErrCannotConnect},
      {"-621", 2201, Record(-621, 0, 0), kErrCannotConnect},
      {"-808", 2201, Record(-808, 0, 0), kErrCannotConnect},
      {"other SDK code", 2201, Record(-1, 0, 0, "minus one"), -1},
      {"SDK code before Kls code", 2201, Record(-3, 44, 0, "d"), -3},
      {"Kls code", 2201, Record(0, 44, 0, "forty-four"), 44},
      {"all codes 0", 2201, Record(0, 0, 0), kErrSendFailed},
  };
  for (const auto& c : cases) {
    Outcome out;
    auto request = MakeRequest(c.number, &out);
    request->didSendDataFail(c.record);
    EXPECT_EQ(out.calls, 1) << c.name;
    EXPECT_EQ(out.code, c.code) << c.name;
    EXPECT_EQ(out.answer, "") << c.name;
  }
  EXPECT_EQ(TextOf(-1), "minus one");
  EXPECT_EQ(TextOf(44), "forty-four");
  EXPECT_EQ(TextOf(1012), "biz");
  EXPECT_EQ(TextOf(kErrCannotConnect), "无法连接服务器");  // no description recorded over it
  EXPECT_EQ(TextOf(kErrSendFailed), "发包出错");
}

TEST(CProtocolV3, TimeOutEndsWith510004AndItsText) {
  fillErrorTexts();
  Outcome out;
  auto request = MakeRequest(2201, &out);
  request->didSendDataTimeout();
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.code, kErrTimeout);
  EXPECT_EQ(TextOf(kErrTimeout), "传输超时");
}

TEST(CProtocolV3, OnlyTheFirstEndingCounts) {
  Outcome out;
  auto request = MakeRequest(2201, &out);
  request->didRequestTimeout();         // not an ending
  request->didSendDataStatusChanged(1); // not an ending
  EXPECT_EQ(out.calls, 0);
  EXPECT_TRUE(request->wantsStatusChanges());
  request->didReceivedData(Data("first"), Record(0, 0, 0));
  // The three endings from here on differ in kind from each other or in answer, yet the outcome
  // stays at one call, code 0 and "first".
  request->didSendDataTimeout();
  request->didSendDataFail(Record(-602, 0, 0));
  request->didReceivedData(Data("second"), Record(0, 0, 0));
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, "first");
}

TEST(CProtocolV3, WithoutSdkSendEndsAtOnceWith510005) {
  Outcome out;
  auto request = MakeRequest(2201, &out);
  request->SetRequestData("abc");
  // With a null SDK the closure runs before Send returns, so the checks need no waiting.
  request->Send("cirrola.disk_get.2201", kRequestTimeoutMs);
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.code, kErrCannotConnect);
}

}  // namespace
}  // namespace cirrola
