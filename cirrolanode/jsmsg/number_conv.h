// How a script Number becomes the stored value of a number field, and how a
// stored value becomes the Number a script sees. Pure C++: the generated field
// tables use it without the script engine's headers.
#ifndef CIRROLANODE_JSMSG_NUMBER_CONV_H_
#define CIRROLANODE_JSMSG_NUMBER_CONV_H_

#include <cstdint>

namespace czv8 {
namespace jsmsg {

// Truncated toward zero; values outside the conversion's range give what the
// processor's conversion gives (int32 -2147483648, int64 and the step of uint32
// through int64 -2^63, uint64 2^63).
int32_t StoredInt32(double d);
uint32_t StoredUint32(double d);
int64_t StoredInt64(double d);
uint64_t StoredUint64(double d);

template <typename T>
T Stored(double d);
template <> inline int32_t Stored<int32_t>(double d) { return StoredInt32(d); }
template <> inline uint32_t Stored<uint32_t>(double d) { return StoredUint32(d); }
template <> inline int64_t Stored<int64_t>(double d) { return StoredInt64(d); }
template <> inline uint64_t Stored<uint64_t>(double d) { return StoredUint64(d); }
// Rounded to single precision (a magnitude beyond its range gives an infinity).
template <> inline float Stored<float>(double d) { return static_cast<float>(d); }
template <> inline double Stored<double>(double d) { return d; }

// The script Number of a stored value (always made from a double).
inline double ScriptDouble(int32_t v) { return v; }
inline double ScriptDouble(uint32_t v) { return v; }
inline double ScriptDouble(int64_t v) { return static_cast<double>(v); }
// Below 2^63 the nearest double; from 2^63 up the signed reading rounded, then
// 2^64 added in double arithmetic (never negative).
double ScriptDouble(uint64_t v);
inline double ScriptDouble(float v) { return v; }
inline double ScriptDouble(double v) { return v; }

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_NUMBER_CONV_H_
