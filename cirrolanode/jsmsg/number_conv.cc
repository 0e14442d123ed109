#include "number_conv.h"

namespace czv8 {
namespace jsmsg {

namespace {
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;
}  // namespace

int32_t StoredInt32(double d) {
  // Range test on the untruncated value: (-2^31-1, 2^31) truncates into range.
  if (!(d > -kTwo31 - 1.0 && d < kTwo31)) return INT32_MIN;
  return static_cast<int32_t>(d);
}

int64_t StoredInt64(double d) {
  if (!(d >= -kTwo63 && d < kTwo63)) return INT64_MIN;
  return static_cast<int64_t>(d);
}

uint32_t StoredUint32(double d) {
  return static_cast<uint32_t>(static_cast<uint64_t>(StoredInt64(d)));
}

uint64_t StoredUint64(double d) {
  if (d >= -kTwo63 && d < kTwo63) return static_cast<uint64_t>(static_cast<int64_t>(d));
  if (d >= kTwo63 && d < kTwo64) return static_cast<uint64_t>(d);
  return 9223372036854775808ULL;
}

double ScriptDouble(uint64_t v) {
  if (v < 9223372036854775808ULL) return static_cast<double>(v);
  // From 2^63 up: the signed reading, rounded, plus 2^64 in double arithmetic.
  return static_cast<double>(static_cast<int64_t>(v)) + kTwo64;
}

}  // namespace jsmsg
}  // namespace czv8
