/*
 * Checks FileDigests against published SHA-1 and MD5 results, and LowerHex on a few edge bytes and
 * an empty string.
 */
#include "digests.h"

#include <gtest/gtest.h>

#include <string>

namespace sendcore {
namespace {

struct Case {
  std::string input;
  const char* sha1;
  const char* md5;
};

TEST(FileDigestsTest, KnownVectors) {
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Case& c : cases) {
    // The empty input never reaches Update, so Finish alone must give its digests. The million
    // bytes arrive as 244 pieces of 4093 and one of 1308.
    FileDigests digests;
    // Fed in uneven pieces: the result must not depend on them.
    for (size_t at = 0; at < c.input.size(); at += 4093)
      digests.Update(c.input.data() + at, std::min<size_t>(4093, c.input.size() - at));
    std::vector<std::string> out = digests.Finish();
    // ASSERT leaves the test here on a wrong count, before out[0] and out[1] are read.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 20u);
    EXPECT_EQ(out[1].size(), 16u);
    EXPECT_EQ(LowerHex(out[0]), c.sha1);
    EXPECT_EQ(LowerHex(out[1]), c.md5);
  }
}

TEST(FileDigestsTest, LowerHexOfEveryByte) {
  // The explicit length is needed because the leading zero byte would end a C string.
  EXPECT_EQ(LowerHex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
  EXPECT_EQ(LowerHex(""), "");
}

}  // namespace
}  // namespace sendcore
