/*
 * Checks the conversion of login results, proxy settings and play requests to and from JSON, and
 * the strictness of the parser beneath it. The conversion tests pass through real text, from
 * struct to JSON value to string and back through ParseObject, so writer and parser are tested
 * together. Account numbers travel as decimal text to keep all 64 bits. The refusal tests expect
 * false together with an error text that gives the reason.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duct {
namespace {

// Uses EXPECT because gtest's ASSERT macros can return only from void functions. After a failed
// parse the test is marked as failed but goes on with whatever value was left.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::string error;
  EXPECT_TRUE(ParseObject(text, &v, &error)) << error;
  return v;
}

TEST(MessagesTest, LoginResultKeepsEveryTextAndTheFullAccountNumber) {
  CJosnProtocolFactory::CZLoginMsg msg;
  // This is 2^64 - 1; stored as a double, it would be rounded and lose its last digits.
  msg.m_strUin = u"18446744073709551615";
  msg.m_strST = u"0A1B2C";
  msg.m_strSTKey = u"00112233445566778899AABBCCDDEEFF";
  msg.m_strWebST = u"";
  // Combines what can break on the way: characters beyond ASCII, a quote and a backslash that JSON
  // must escape, and U+1F600, which takes two units in UTF-16.
  msg.m_strCode = u"\u4ee3\u7801 \"quoted\" \\ \U0001F600";
  msg.m_nLoginType = 1;
  Json::Value v = Parse(WriteJson(LoginMsgToJson(msg)));
  EXPECT_EQ(v["uin"].asString(), "18446744073709551615");
  EXPECT_EQ(v["st"].asString(), "0A1B2C");
  EXPECT_EQ(v["stKey"].asString(), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(v["webSt"].asString(), "");
  // The JSON text is UTF-8 and the message field is UTF-16, so the value is converted back before
  // the two are compared.
  EXPECT_EQ(COVStringW(UTF8, v["code"].asString().c_str()), msg.m_strCode);
  EXPECT_EQ(v["loginType"].asInt(), 1);
}

TEST(MessagesTest, ProxySettingsRoundTrip) {
  _STPROXYOPTION o;
  // The option's own type and the kind passed beside it are separate values. They are given as 7
  // and -3, so a mix-up between them would show.
  o.type = static_cast<ProxyType>(7);  // kinds beyond 0 and 1 are handed on unchanged
  o.address = u"proxy.example";
  // The leading zero survives only if the port is handled as text throughout.
  o.port = u"08080";
  o.account = u"\u7528\u6237";
  o.password = u"p\"w\\d";
  ProxyType kind;
  _STPROXYOPTION back;
  std::string error;
  ASSERT_TRUE(ProxyFromJson(Parse(WriteJson(ProxyToJson(static_cast<ProxyType>(-3), o))), &kind, &back, &error))
      << error;
  EXPECT_EQ(kind, static_cast<ProxyType>(-3));
  EXPECT_EQ(back.type, o.type);
  EXPECT_EQ(back.address, o.address);
  EXPECT_EQ(back.port, o.port);
  EXPECT_EQ(back.account, o.account);
  EXPECT_EQ(back.password, o.password);

  // Missing members are not errors. The struct still holds the values of the first round trip, so
  // the empty texts prove that the call resets them.
  ASSERT_TRUE(ProxyFromJson(Parse("{}"), &kind, &back, &error));
  EXPECT_EQ(kind, PROXY_TYPE_NONE);
  EXPECT_TRUE(back.address.IsEmpty() && back.password.IsEmpty());
}

TEST(MessagesTest, PlayRequestRoundTripsWithExtremeNumbers) {
  VideoPlayRequest r;
  r.fileId = "f-1";
  r.reservedText = "r";
  r.title = "\xe8\xa7\x86\xe9\xa2\x91.mp4";
  r.sourceUrl = "https://h/a?sig=1&x=2";
  r.hdUrl = "https://h/hd";
  r.cookie = "k=v; k2=v2";
  // Both ends of the 32-bit range and the values around zero; all six differ, so a changed order
  // would be noticed.
  r.reservedInts = {INT32_MIN, -1, 0, 1, 2, INT32_MAX};
  r.vipLevel = 2;
  r.uin = UINT64_MAX;
  VideoPlayRequest back;
  std::string error;
  ASSERT_TRUE(PlayRequestFromJson(Parse(WriteJson(PlayRequestToJson(r))), &back, &error)) << error;
  EXPECT_EQ(back.fileId, r.fileId);
  EXPECT_EQ(back.reservedText, r.reservedText);
  EXPECT_EQ(back.title, r.title);
  EXPECT_EQ(back.sourceUrl, r.sourceUrl);
  EXPECT_EQ(back.hdUrl, r.hdUrl);
  EXPECT_EQ(back.cookie, r.cookie);
  EXPECT_EQ(back.reservedInts, r.reservedInts);
  EXPECT_EQ(back.vipLevel, 2);
  EXPECT_EQ(back.uin, UINT64_MAX);

  // The struct is used again while full, so stale values would show if absent members were merely
  // skipped.
  ASSERT_TRUE(PlayRequestFromJson(Parse("{}"), &back, &error));
  EXPECT_EQ(back.uin, 0u);
  EXPECT_TRUE(back.fileId.empty());
  EXPECT_EQ(back.reservedInts, (std::array<int32_t, 6>{}));
}

TEST(MessagesTest, PlayRequestWithMembersOfTheWrongKindIsRefused) {
  struct Case {
    const char* json;
    const char* error;
  };
  const char* kUin = "\"uin\" is not an unsigned 64-bit number in decimal text";
  // Each text is a valid JSON object, so the refusal comes from the conversion and not from the
  // parser. 2147483648 is one above the largest 32-bit integer. The arrays fail once by count,
  // with five entries, and once by kind, with a text as the sixth.
  std::vector<Case> cases = {
      {R"({"uin":12345})", kUin},                     // a number could lose digits: text only
      {R"({"uin":"18446744073709551616"})", kUin},    // 2^64
      {R"({"uin":"-1"})", kUin},
      {R"({"uin":"+1"})", kUin},
      {R"({"uin":""})", kUin},
      {R"({"uin":"12 "})", kUin},
      {R"({"uin":"000000000000000000001"})", kUin},   // 21 digits
      {R"({"vipLevel":"1"})", "\"vipLevel\" is not a 32-bit integer"},
      {R"({"vipLevel":2147483648})", "\"vipLevel\" is not a 32-bit integer"},
      {R"({"vipLevel":1.5})", "\"vipLevel\" is not a 32-bit integer"},
      {R"({"title":7})", "\"title\" is not a text"},
      {R"({"cookie":["a"]})", "\"cookie\" is not a text"},
      {R"({"reservedInts":[1,2,3,4,5]})", "\"reservedInts\" is not an array of 6 integers"},
      {R"({"reservedInts":[1,2,3,4,5,"6"]})", "\"reservedInts\" is not an array of 6 integers"},
  };
  for (auto& c : cases) {
    VideoPlayRequest r;
    std::string error;
    EXPECT_FALSE(PlayRequestFromJson(Parse(c.json), &r, &error)) << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
}

TEST(MessagesTest, StrictParsingRefusesWhatIsNotOneJsonObject) {
  struct Case {
    std::string text;
    std::string error_part;
  };
  // An empty error_part is found in any string, so those rows require only that the parse fails
  // with some message.
  std::vector<Case> cases = {
      {"not json", "Syntax error"},
      {"[1,2]", "the frame is not a JSON object"},
      {"\"text\"", "must be either an array or an object"},
      {"{\"a\":1} {}", "Extra non-whitespace"},
      {"{\"a\":1, // c\n}", ""},
      {"{\"secret-key\":1,\"secret-key\":2}", "Duplicate key"},
      {std::string(200, '[') + std::string(200, ']'), ""},
      {"{\"a\":", ""},
  };
  for (auto& c : cases) {
    Json::Value v;
    std::string error;
    EXPECT_FALSE(ParseObject(c.text, &v, &error)) << c.text;
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    // The row with the duplicate key is the one that tests this: its message must report the
    // duplicate without naming the key.
    EXPECT_EQ(error.find("secret-key"), std::string::npos) << "input must not reach the log: " << error;
  }
}

// jsoncpp would read a lone low surrogate as bytes that are not UTF-8 and
// pair a high surrogate with any escape after it ("\ud800\u0041" as
// U+10041): such texts are refused, well-formed pairs and look-alikes that
// are not escapes are read as sent.
TEST(MessagesTest, SurrogateEscapesMustFormPairs) {
  struct Case {
    std::string text;
    std::string value;  // empty when the text is refused
  };
  // In raw strings the escapes reach the parser as written. A valid pair such as d83d de00 gives
  // 0x10000 + (0x3d << 10) + 0x200 = U+1F600. Backslashes must be read in pairs from the left: two
  // before "udc00" are one escaped backslash and plain letters, while with three the last one
  // starts a real escape.
  std::vector<Case> cases = {
      {R"({"a":"\ud83d\ude00"})", "\xf0\x9f\x98\x80"},
      {R"({"a":"\uD83D\uDE00 \u00e9"})", "\xf0\x9f\x98\x80 \xc3\xa9"},
      {R"({"a":"\\udc00"})", "\\udc00"},          // an escaped backslash, then plain letters
      {R"({"a":"\\\ud83d\ude00"})", "\\\xf0\x9f\x98\x80"},
      {R"({"a":"\ud800\u0041"})", ""},            // high surrogate before a letter
      {R"({"a":"\ud800\ud800"})", ""},            // two high surrogates
      {R"({"a":"\ud800x"})", ""},
      {R"({"a":"\ud800"})", ""},
      {R"({"a":"\udc00"})", ""},                  // lone low surrogate
      {R"({"a":"\ude00\ud83d"})", ""},            // a pair in the wrong order
      {R"({"\udfff":1})", ""},                    // in a key too
      {R"({"a":"\\\udc00"})", ""},
  };
  for (auto& c : cases) {
    Json::Value v;
    std::string error;
    bool ok = ParseObject(c.text, &v, &error);
    // An empty value can stand for refusal because no accepted row expects an empty text.
    EXPECT_EQ(ok, !c.value.empty()) << c.text << ": " << error;
    if (ok) {
      EXPECT_EQ(v["a"].asString(), c.value) << c.text;
    } else {
      EXPECT_NE(error.find("unpaired UTF-16 surrogate"), std::string::npos) << c.text << ": " << error;
    }
  }
}

}  // namespace
}  // namespace duct
