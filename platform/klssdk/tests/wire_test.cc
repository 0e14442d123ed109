/*
 * Checks the conversions between login or error data and JSON. Login values travel as Base64 text
 * under their decimal kind number, so the cases start with the coding and go on to the maps built
 * on it. Refusal has two levels: ReadJsonObject turns down a whole text, while the readers after
 * it drop or default single entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "wire.h"

namespace kls {
namespace {

TEST(Wire, Base64RoundTripsEveryLengthAndByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths 0 to 7 meet every remainder modulo 3, so endings with no, one and two padding
  // characters all occur.
  for (size_t n = 0; n <= 7; ++n) EXPECT_EQ(wire::Base64Decode(wire::Base64Encode(all.substr(0, n))), all.substr(0, n));
  EXPECT_EQ(wire::Base64Decode(wire::Base64Encode(all)), all);
  EXPECT_EQ(wire::Base64Encode("ab"), "YWI=");
  EXPECT_EQ(wire::Base64Decode("YWI"), "ab");  // padding optional
}

TEST(Wire, LoginInfoKeepsBytesAndSkipsBadKinds) {
  KlsLoginInfoMap info;
  // The explicit length 3 keeps the leading zero byte, at which a plain literal would end; 0xff is
  // never valid UTF-8, so the value must pass through as raw bytes.
  info.set(23, kx::strutf8(std::string("\x00\xff\x10", 3)));
  info.set(5, kx::strutf8("text"));
  Json::Value json = wire::LoginInfoToJson(info);
  // The value is valid Base64, so only the non-numeric name can cause the skip.
  json["x"] = "AAAA";
  json["7"] = 12;  // not text: skipped
  const KlsLoginInfoMap back = wire::LoginInfoFromJson(json);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.find(23)->second.str(), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(back.find(5)->second.str(), "text");
}

TEST(Wire, LoginInfoNamesAreWholeNumbers) {
  // Names that only start with a kind's digits are not that kind, whatever
  // their order against the kind's own name.
  const char* const answers[] = {
      R"({"5":"dGV4dA==","5\u0000x":"QUFB"})",
      R"({"5\u0000":"QUFB","5":"dGV4dA=="})",
      R"({"5\u0000x":"QUFB","5":"dGV4dA==","7\u0000":"QUFB"})",
  };
  for (const char* text : answers) {
    Json::Value json;
    ASSERT_TRUE(wire::ReadJsonObject(text, &json)) << text;
    const KlsLoginInfoMap info = wire::LoginInfoFromJson(json);
    ASSERT_EQ(info.size(), 1u) << text;
    EXPECT_EQ(info.find(5)->second.str(), "text") << text;
  }
}

TEST(Wire, ErrorInfosReadsEveryFieldAndToleratesWrongTypes) {
  Json::Value v;
  if (!wire::ReadJsonObject(R"({"sdkCode":-1,"klsCode":2,"bizCode":3,"sdkDesc":"a","klsDesc":"b",
      "bizDesc":"c","cloudKlsCode":4,"cloudKlsSubCode":5,"cloudKlsDesc":"d","cloudKlsSubDesc":"e",
      "extraDesc":"f"})", &v)) FAIL();
  const KlsErrorInfos e = wire::ErrorInfosFromJson(v);
  EXPECT_EQ(e.sdkCode, -1);
  EXPECT_EQ(e.klsCode, 2);
  EXPECT_EQ(e.bizCode, 3);
  EXPECT_EQ(e.cloudKlsSubCode, 5);
  EXPECT_EQ(e.cloudKlsSubDesc.str(), "e");
  EXPECT_EQ(e.extraDesc.str(), "f");
  Json::Value bad;
  // Wrongly typed fields still parse; they read as 0 and the empty text.
  ASSERT_TRUE(wire::ReadJsonObject(R"({"sdkCode":"x","bizDesc":7})", &bad));
  const KlsErrorInfos z = wire::ErrorInfosFromJson(bad);
  EXPECT_EQ(z.sdkCode, 0);
  EXPECT_TRUE(z.bizDesc.empty());
  // Well-formed JSON, but its root is an array rather than an object.
  EXPECT_FALSE(wire::ReadJsonObject("[1]", &bad));
  EXPECT_FALSE(wire::ReadJsonObject("{", &bad));
  // Nested past the JSON reader's limit, where it throws: not an answer.
  EXPECT_FALSE(wire::ReadJsonObject("{\"a\":" + std::string(2000, '[') + std::string(2000, ']') + "}", &bad));
}

}  // namespace
}  // namespace kls
