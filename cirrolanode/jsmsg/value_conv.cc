#include "value_conv.h"

#include <cmath>
#include <cstring>

namespace czv8 {
namespace jsmsg {

const char kNeedNumber[] = "the argument type must be a number";
const char kNeedEnumNumber[] = "the argument type must be an number";
const char kNeedBoolean[] = "the argument type must be a boolean";
const char kNeedString[] = "the argument type must be a string";
const char kNeedHexString[] = "the argument type must be a hex string";
const char kNeedObject[] = "the argument type must be an object";
const char kNeedArray[] = "the argument type must be an array";
const char kIndexOutOfRange[] = "required index is out of range";
const char kBadEnumValue[] = "the value is not one of the enumeration's values";
const char kObjectTooDeep[] = "the object is nested too deeply";
const char kMessageTooDeep[] = "the message is nested too deeply";
const char kNotAMessage[] = "the object is not a message of this class";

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

bool ToNumber(v8::Local<v8::Value> v, double* out) {
  if (v->IsNumber()) {
    *out = v.As<v8::Number>()->Value();
    return true;
  }
  v8::Maybe<double> d = v->NumberValue(Nan::GetCurrentContext());
  *out = d.FromMaybe(0.0);
  return d.IsJust();
}

bool ToInt32(v8::Local<v8::Value> v, int32_t* out) {
  v8::Maybe<int32_t> i = v->Int32Value(Nan::GetCurrentContext());
  *out = i.FromMaybe(0);
  return i.IsJust();
}

bool ToText(v8::Local<v8::Value> v, std::string* out) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::String> s;
  if (v->IsString()) {
    s = v.As<v8::String>();
  } else if (!v->ToString(isolate->GetCurrentContext()).ToLocal(&s)) {
    out->clear();
    return false;
  }
  const int len = s->Utf8Length(isolate);
  out->resize(static_cast<size_t>(len));
  if (len > 0) {
    s->WriteUtf8(isolate, &(*out)[0], len, nullptr,
                 v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
  }
  const size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
  return true;
}

v8::Local<v8::Value> StringOf(const std::string& bytes) {
  v8::Local<v8::String> s;
  if (v8::String::NewFromUtf8(v8::Isolate::GetCurrent(), bytes.data(), v8::NewStringType::kNormal,
                              static_cast<int>(bytes.size()))
          .ToLocal(&s)) {
    return s;
  }
  // Longer than the engine's longest string: no value can show it.
  return Nan::EmptyString();
}

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
  return out;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string BinaryOf(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

}  // namespace jsmsg
}  // namespace czv8
