/*
 * Pins the wire format of a frame, a 4-byte big-endian length followed by the payload, and the
 * behaviour of the reader that rebuilds frames from a byte stream. The tests append bytes in
 * pieces of chosen sizes and then pull frames until the reader has no complete one left or reports
 * an error. Length limits are judged from the header, and an error stays with the reader once it
 * has occurred. The UTF-8 check is tested separately, on plain strings.
 */
#include "frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duct {
namespace {

// Keeps calling Next because one Append can complete several frames. Frames read before an error
// are still returned, and the caller's error text is written only when the reader fails.
std::vector<std::string> Drain(FrameReader& reader, std::string* error = nullptr) {
  std::vector<std::string> frames;
  std::string payload, err;
  for (;;) {
    auto status = reader.Next(&payload, &err);
    if (status == FrameReader::Status::kFrame) {
      frames.push_back(payload);
      continue;
    }
    if (status == FrameReader::Status::kError && error) *error = err;
    return frames;
  }
}

TEST(FrameTest, HeaderIsBigEndianLength) {
  // The length 0x010203 (66051) has a different value in each byte, so a swapped byte order would
  // show. The expected header needs its explicit size of 4, since it starts with a null byte.
  std::string frame = EncodeFrame(std::string(0x010203, 'x'));
  ASSERT_EQ(frame.size(), 4u + 0x010203);
  EXPECT_EQ(frame.substr(0, 4), std::string("\x00\x01\x02\x03", 4));
}

TEST(FrameTest, FramesSurviveAnySplitOfTheStream) {
  // 70000 is above 65535, so this length fills three header bytes, and the last payload holds
  // bytes above 0x7f.
  std::vector<std::string> payloads = {"{\"a\":1}", std::string(70000, 'y'), "{}", "\xe4\xbd\xa0\xe5\xa5\xbd"};
  std::string stream;
  for (auto& p : payloads) stream += EncodeFrame(p);
  // Pieces of 1 and 3 bytes cut through headers, 4 equals the header size, and the whole stream
  // delivers four frames in one Append.
  for (size_t chunk : {size_t(1), size_t(3), size_t(4), size_t(4099), stream.size()}) {
    FrameReader reader(kFrameLimit);
    std::vector<std::string> got;
    for (size_t off = 0; off < stream.size(); off += chunk) {
      reader.Append(stream.data() + off, std::min(chunk, stream.size() - off));
      for (auto& f : Drain(reader)) got.push_back(f);
    }
    EXPECT_EQ(got, payloads) << "chunk " << chunk;
    EXPECT_FALSE(reader.InFrame());
  }
}

TEST(FrameTest, PartialFrameIsDescribed) {
  FrameReader reader(kFrameLimit);
  std::string frame = EncodeFrame(std::string(2000, 'z'));
  reader.Append(frame.data(), 3);
  EXPECT_TRUE(Drain(reader).empty());
  EXPECT_TRUE(reader.InFrame());
  EXPECT_EQ(reader.DescribePartial(), "3 of 4 header bytes");
  // Of these 101 bytes the first completes the header and the other 100 belong to the payload.
  reader.Append(frame.data() + 3, 101);
  EXPECT_TRUE(Drain(reader).empty());
  EXPECT_EQ(reader.DescribePartial(), "100 of 2000 payload bytes");
}

TEST(FrameTest, EmptyAndOversizedFramesAreErrorsThatStay) {
  struct Case {
    std::string header;
    size_t limit;
    std::string error;
  };
  // Headers are read big-endian: 00 10 00 01 is 1048577 and 00 00 10 01 is 4097, each one byte
  // over its limit. The explicit size of 4 keeps the null bytes in the string.
  std::vector<Case> cases = {
      {std::string("\0\0\0\0", 4), kFrameLimit, "empty frame (length 0)"},
      {std::string("\0\x10\0\x01", 4), kFrameLimit, "frame of 1048577 bytes exceeds the limit of 1048576 bytes"},
      {std::string("\xff\xff\xff\xff", 4), kFrameLimit, "frame of 4294967295 bytes exceeds the limit of 1048576 bytes"},
      {std::string("\0\0\x10\x01", 4), kHandshakeFrameLimit, "frame of 4097 bytes exceeds the limit of 4096 bytes"},
  };
  for (auto& c : cases) {
    FrameReader reader(c.limit);
    // Only the header is needed to judge the length; the payload never has to arrive.
    reader.Append(c.header.data(), c.header.size());
    std::string error;
    EXPECT_TRUE(Drain(reader, &error).empty());
    EXPECT_EQ(error, c.error);
    std::string more = EncodeFrame("{}");
    reader.Append(more.data(), more.size());
    // Clearing the text first proves that the reader reports the error again, even though a valid
    // frame has been appended since.
    error.clear();
    EXPECT_TRUE(Drain(reader, &error).empty()) << "a broken stream yields nothing more";
    EXPECT_EQ(error, c.error);
  }
}

TEST(FrameTest, LimitCanGrowAfterTheHandshake) {
  FrameReader reader(kHandshakeFrameLimit);
  std::string big = EncodeFrame(std::string(kHandshakeFrameLimit + 1, 'q'));
  // The limit is raised before the bytes arrive; this payload of 4097 bytes is one too long for
  // the handshake limit.
  reader.SetLimit(kFrameLimit);
  reader.Append(big.data(), big.size());
  auto frames = Drain(reader);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), kHandshakeFrameLimit + 1);
}

TEST(FrameTest, Utf8Validation) {
  struct Case {
    std::string text;
    bool valid;
  };
  std::vector<Case> cases = {
      {"", true},
      {"plain ascii {}", true},
      {"\xe4\xb8\xad\xe6\x96\x87", true},          // 中文
      {"\xf0\x9f\x98\x80", true},                  // U+1F600
      {"\xf4\x8f\xbf\xbf", true},                  // U+10FFFF
      {"\xc3", false},                             // cut sequence
      {"\xe4\xb8", false},                         // cut sequence
      {"\xc0\xaf", false},                         // overlong '/'
      {"\xe0\x80\xaf", false},                     // overlong
      {"\xed\xa0\x80", false},                     // surrogate U+D800
      {"\xf4\x90\x80\x80", false},                 // above U+10FFFF
      {"\x80", false},                             // stray continuation
      {"\xff", false},
      {std::string("a\0b", 3), true},
  };
  for (auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace duct
