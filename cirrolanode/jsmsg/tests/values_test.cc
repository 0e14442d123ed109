// How script Numbers become stored field values and back, and the hexadecimal
// text of bytes: the edges where a plain cast would be undefined behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cirrolasdk/kx_toolkit.h"
#include "hex_text.h"
#include "number_conv.h"

namespace czv8 {
namespace jsmsg {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// One input with the value expected from Stored for each integer width.
struct StoreCase {
  double in;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
};

// Fractions are cut toward zero first. Out of range, the widths differ: int32_t gives INT32_MIN,
// so 2147483648.0 does not wrap, while uint32_t keeps the low 32 bits, so -12.9 becomes -12 and
// then 4294967296 - 12 = 4294967284. For uint64_t, negatives wrap modulo 2^64, and 2^64, NaN and
// both infinities give 2^63.
TEST(StoredValues, TruncateAndWrapLikeTheProcessor) {
  const StoreCase cases[] = {
      {12.9, 12, 12, 12, 12},
      {-12.9, -12, 4294967284u, -12, 18446744073709551604ull},
      {-1, -1, 4294967295u, -1, 18446744073709551615ull},
      {4294967296.0, INT32_MIN, 0, 4294967296LL, 4294967296ull},
      {2147483647.9, 2147483647, 2147483647u, 2147483647, 2147483647u},
      {-2147483648.9, INT32_MIN, 2147483648u, -2147483648LL, 18446744071562067968ull},
      {2147483648.0, INT32_MIN, 2147483648u, 2147483648LL, 2147483648ull},
      {9223372036854775808.0, INT32_MIN, 0, INT64_MIN, 9223372036854775808ull},
      {18446744073709549568.0, INT32_MIN, 0, INT64_MIN, 18446744073709549568ull},
      {18446744073709551616.0, INT32_MIN, 0, INT64_MIN, 9223372036854775808ull},
      {kNaN, INT32_MIN, 0, INT64_MIN, 9223372036854775808ull},
      {kInf, INT32_MIN, 0, INT64_MIN, 9223372036854775808ull},
      {-kInf, INT32_MIN, 0, INT64_MIN, 9223372036854775808ull},
  };
  for (const StoreCase& c : cases) {
    // The checks below don't stop the loop, so the trace tells which input failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Stored<int32_t>(c.in), c.i32);
    EXPECT_EQ(Stored<uint32_t>(c.in), c.u32);
    EXPECT_EQ(Stored<int64_t>(c.in), c.i64);
    EXPECT_EQ(Stored<uint64_t>(c.in), c.u64);
  }
  EXPECT_EQ(Stored<float>(0.1), 0.1f);
  // 1e300 is beyond the largest float, about 3.4e38.
  EXPECT_TRUE(std::isinf(Stored<float>(1e300)));
}

TEST(StoredValues, ScriptNumbersOfUnsigned64NeverNegative) {
  EXPECT_EQ(ScriptDouble(uint64_t{0}), 0.0);
  // 2^53 + 1 has no double of its own; the tie rounds to the even neighbour, 2^53.
  EXPECT_EQ(ScriptDouble(uint64_t{9007199254740993ull}), 9007199254740992.0);
  // The top bit is set here, so a conversion by way of int64_t would give -2^63.
  EXPECT_EQ(ScriptDouble(uint64_t{9223372036854775808ull}), 9223372036854775808.0);
  // Rounds up to 2^64, which Stored<uint64_t> turns into 2^63: the largest value does not survive
  // a round trip.
  EXPECT_EQ(ScriptDouble(uint64_t{18446744073709551615ull}), 18446744073709551616.0);
  EXPECT_EQ(ScriptDouble(uint32_t{4294967295u}), 4294967295.0);
  EXPECT_EQ(ScriptDouble(int64_t{-1}), -1.0);
}

TEST(HexText, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string hex = HexOf(all);
  // Fatal on mismatch, because substr(506) below throws on a shorter text.
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 6), "000102");
  // Byte 253 starts at digit 2 * 253 = 506.
  EXPECT_EQ(hex.substr(506), "fdfeff");
  EXPECT_EQ(BinaryOf(hex), all);
  EXPECT_EQ(HexOf(""), "");
  // The same text as the drive methods make for keys and tokens.
  EXPECT_EQ(hex, kxToolkit::hex(all));
  EXPECT_EQ(BinaryOf("A0b1C2d3"), kxToolkit::binary("A0b1C2d3"));
}

TEST(HexText, ReadingStopsAtTheFirstPairThatIsNotHex) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"0a0B", std::string("\x0a\x0b", 2)},
      {"FF", "\xff"},
      {"", ""},
      {"0a0", "\x0a"},       // odd last digit dropped
      {"0azz0b", "\x0a"},    // stops before "zz"
      {"zz", ""},
      {"00", std::string(1, '\0')},
      {" 0a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BinaryOf(c.text), c.bytes);
    EXPECT_EQ(kxToolkit::binary(c.text), c.bytes);
    std::string in_place = c.text;  // decoded over its own digits
    // Byte i lands on digit i, at or before its own pair at 2i and 2i + 1, so unread digits stay
    // intact. The returned length then cuts off leftover digits: "0a0B" shrinks from 4 characters
    // to 2.
    in_place.resize(BinaryInto(reinterpret_cast<const unsigned char*>(in_place.data()), in_place.size(),
                               &in_place[0]));
    EXPECT_EQ(in_place, c.bytes);
  }
}

}  // namespace
}  // namespace jsmsg
}  // namespace czv8
