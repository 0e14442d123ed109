// The checked reads of outside JSON: each type read from a value of every
// other type fails with a message naming the field, and nothing throws.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "bedrock/json_field.h"

namespace {

// One document holding a member of every JSON type.
Json::Value Sample() {
  Json::Value v(Json::objectValue);
  v["null"] = Json::Value(Json::nullValue);
  v["bool"] = true;
  v["int"] = -7;
  // 2^40 fits neither 32-bit type, so this member tests the range checks of the narrow reads.
  v["big"] = Json::UInt64(1) << 40;
  v["real"] = 2.5;
  v["string"] = "x";
  v["array"] = Json::Value(Json::arrayValue);
  v["object"] = Json::Value(Json::objectValue);
  return v;
}

// Takes reports names in this order, so expected lists such as "int,big,real" depend on it.
const char* const kMembers[] = {"null", "bool", "int", "big", "real", "string", "array", "object"};

// Which members each type takes.
template <class T>
std::string Takes() {
  const Json::Value doc = Sample();
  std::string taken;
  for (const char* m : kMembers) {
    // Each member needs its own reader: a failure sticks, so a shared one would keep ok() false
    // after the first mismatch and break the comparison with Read's result.
    kx::json::Fields f(doc, "the sample");
    T out{};
    const bool ok = f.Read(m, &out);
    EXPECT_EQ(ok, f.ok()) << m;
    if (ok) {
      taken += std::string(taken.empty() ? "" : ",") + m;
    } else {
      // rfind from position 0 can match only at the start, making this a prefix test; the rest of
      // the message varies with the types.
      EXPECT_EQ(f.error().rfind(std::string("field \"") + m + "\" of the sample is ", 0), 0u) << f.error();
    }
  }
  return taken;
}

TEST(JsonField, EachTypeTakesOnlyItsOwnValues) {
  EXPECT_EQ(Takes<bool>(), "bool");
  EXPECT_EQ(Takes<std::string>(), "string");
  EXPECT_EQ(Takes<int32_t>(), "int");
  // Nothing fits: -7 is negative and 2^40 is too large.
  EXPECT_EQ(Takes<uint32_t>(), "");
  EXPECT_EQ(Takes<int64_t>(), "int,big");
  EXPECT_EQ(Takes<uint64_t>(), "big");
  EXPECT_EQ(Takes<double>(), "int,big,real");
  EXPECT_EQ(Takes<kx::json::Object>(), "object");
  EXPECT_EQ(Takes<kx::json::Array>(), "array");
}

TEST(JsonField, MessagesNameTheFieldAndWhatWasThere) {
  const Json::Value doc = Sample();
  kx::json::Fields f(doc, "the answer");
  bool b = false;
  std::string s;
  EXPECT_FALSE(f.Read("string", &b));
  EXPECT_FALSE(f.Read("int", &s));  // the first failure is kept
  EXPECT_EQ(f.error(), "field \"string\" of the answer is a string, not a boolean");

  // Without a document name the message drops its "of ..." part.
  kx::json::Fields g(doc);
  EXPECT_FALSE(g.Read("absent", &s));
  EXPECT_EQ(g.error(), "field \"absent\" is missing");
}

TEST(JsonField, OptionalMembersMayBeAbsentButNeverOfAnotherType) {
  const Json::Value doc = Sample();
  kx::json::Fields f(doc);
  int32_t n = 5;
  EXPECT_TRUE(f.Read("absent", &n, kx::json::Need::kOptional));
  // An absent optional member counts as success and leaves the output alone, while ReadOr writes
  // its fallback.
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(f.ReadOr("absent", &n, 9));
  EXPECT_EQ(n, 9);
  EXPECT_TRUE(f.ok());
  EXPECT_FALSE(f.Read("null", &n, kx::json::Need::kOptional));  // null is not absence
  EXPECT_FALSE(f.ok());
}

TEST(JsonField, AValueThatIsNoObjectFailsEveryRead) {
  for (const Json::Value& v : {Json::Value("x"), Json::Value(3), Json::Value(Json::arrayValue),
                               Json::Value(Json::nullValue), Json::Value(false)}) {
    kx::json::Fields f(v, "the answer");
    bool b = false;
    // The reader has failed before any read, so even an optional member is refused here, and the
    // error names the document instead of a field.
    EXPECT_FALSE(f.ok());
    EXPECT_FALSE(f.Read("ok", &b, kx::json::Need::kOptional));
    EXPECT_FALSE(f.Has("ok"));
    EXPECT_EQ(f.error().rfind("the answer is ", 0), 0u) << f.error();
    EXPECT_EQ(kx::json::Find(v, "ok"), nullptr);
  }
}

TEST(JsonField, ObjectsAndArraysPointIntoTheDocument) {
  const Json::Value doc = Sample();
  kx::json::Fields f(doc);
  kx::json::Object o;
  kx::json::Array a;
  ASSERT_TRUE(f.Read("object", &o));
  ASSERT_TRUE(f.Read("array", &a));
  // Comparing addresses shows that nothing was copied, so doc must outlive o and a.
  EXPECT_EQ(o.value, &doc["object"]);
  EXPECT_EQ(a.value, &doc["array"]);
  std::string s;
  EXPECT_TRUE(kx::json::As(doc["string"], &s));
  EXPECT_EQ(s, "x");
  EXPECT_FALSE(kx::json::As(doc["array"], &s));
}

}  // namespace
