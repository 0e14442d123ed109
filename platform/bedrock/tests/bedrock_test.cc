/*
 * Checks the contract of the byte string kx::strutf8 and the ordered map kxstl::map: string
 * lengths count bytes, failed searches give -1 or end(), and a copy keeps its contents when the
 * other object changes.
 */
#include <gtest/gtest.h>

#include <string>

#include "bedrock/kxstl_map.h"
#include "bedrock/strutf8.h"

namespace {

TEST(StrUtf8, KeepsBytesWithNulAndLength) {
  const char raw[] = {'a', '\0', 'b'};
  kx::strutf8 s(raw, 3);
  EXPECT_EQ(s.length(), 3);
  EXPECT_EQ(std::string(s.data(), 3), std::string(raw, 3));
  EXPECT_STREQ(s.c_str(), "a");  // read as text it stops at the NUL
}

TEST(StrUtf8, EmptyFromNullAndNegativeLength) {
  EXPECT_TRUE(kx::strutf8(static_cast<const char*>(nullptr)).empty());
  EXPECT_TRUE(kx::strutf8("abc", -1).empty());
  EXPECT_TRUE(kx::strutf8().empty());
}

TEST(StrUtf8, FormatFindSubstr) {
  kx::strutf8 s;
  s.format("%s.%s.%d", "cirrola", "disk_get", 2201);
  EXPECT_EQ(s.str(), "cirrola.disk_get.2201");
  EXPECT_EQ(s.find("."), 7);
  // The search starts past the dot at 7; "disk_get" fills bytes 8 to 15, so the next dot is at 16.
  EXPECT_EQ(s.find('.', 8), 16);
  EXPECT_EQ(s.find("zz"), -1);
  EXPECT_EQ(s.substr(8, 8).str(), "disk_get");
  EXPECT_EQ(s.substr(17).str(), "2201");
  EXPECT_TRUE(s.substr(99).empty());
  s.format("%s", std::string(5000, 'x').c_str());  // longer than any small buffer
  EXPECT_EQ(s.length(), 5000);
}

TEST(StrUtf8, CopyAndAssignAreIndependent) {
  kx::strutf8 a("one");
  kx::strutf8 b = a;
  b = "two";
  EXPECT_EQ(a.str(), "one");
  EXPECT_EQ(b.str(), "two");
  EXPECT_TRUE(a < b);
}

TEST(KxstlMap, InsertKeepsExistingValueAndWalksInOrder) {
  kxstl::map<int, kx::strutf8> m;
  EXPECT_TRUE(m.insert(27, "z"));
  EXPECT_TRUE(m.insert(5, "a"));
  // On a key already present insert returns false and keeps "a"; set replaces the value.
  EXPECT_FALSE(m.insert(5, "b"));
  EXPECT_EQ(m.find(5)->second.str(), "a");
  m.set(5, "c");
  EXPECT_EQ(m[5].str(), "c");
  std::string keys;
  for (const auto& kv : m) keys += std::to_string(kv.first) + ",";
  // 27 went in before 5, so this proves key order, not insertion order.
  EXPECT_EQ(keys, "5,27,");
  kxstl::map<int, kx::strutf8> copy = m;
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_TRUE(copy.find(99) == copy.end());
}

}  // namespace
