/*
 * Converts between the SDK's values and the JSON text it exchanges with the server. Login
 * information is an object whose member names are decimal kind numbers and whose values are
 * base64, so writing it goes through Base64Encode and reading it through KindOfName and
 * Base64Decode. Of its two readers, one drops members it cannot read and the other fails the whole
 * object. Nothing is kept between calls.
 */
#include "wire.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>

#include "bedrock/json_field.h"

namespace kls {
namespace wire {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes the standard and the URL-safe alphabet alike; -1 marks every other character, the padding
// '=' included.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// A failure record's fields: one of another type counts as absent (the
// answer fails either way, and the caller gives it a code when none is left).
int32_t IntField(const Json::Value& v, const char* name) {
  int32_t n = 0;
  const Json::Value* f = kx::json::Find(v, name);
  return f && kx::json::As(*f, &n) ? n : 0;
}

kx::strutf8 TextField(const Json::Value& v, const char* name) {
  std::string text;
  const Json::Value* f = kx::json::Find(v, name);
  return f && kx::json::As(*f, &text) ? kx::strutf8(text) : kx::strutf8();
}

// The kind a member name stands for: the whole name is the number. A name
// with a zero byte after its digits ("5\u0000x") is no kind's name and must
// not overwrite kind 5.
bool KindOfName(const std::string& name, int32_t* kind) {
  char* end = nullptr;
  const long n = std::strtol(name.c_str(), &end, 10);
  // Where long has 64 bits, strtol reads 4294967301 in full, and without the range check the cast
  // would turn it into kind 5.
  if (end == name.c_str() || end != name.c_str() + name.size() || n < INT32_MIN || n > INT32_MAX) return false;
  *kind = static_cast<int32_t>(n);
  return true;
}

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left. They fill the top of the 24 bits, with zeros below, and '=' stands
  // for each missing byte: "M" is 0x4D0000, sextets 19 and 16, hence "TQ==".
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    const bool two = i + 1 < bytes.size();
    if (two) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += two ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    const int s = Sextet(c);
    if (s < 0) continue;
    // |bits| counts the low bits of |acc| not yet written; older ones may shift out at the top.
    // For "TQ==", 19 and 16 make 12 bits, 0x4D goes out, and the 4 left over are dropped.
    acc = (acc << 6) | static_cast<unsigned>(s);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

bool ReadJsonObject(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value value;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
  } catch (const std::exception&) {
    return false;  // nested deeper than the reader's limit: it throws
  }
  // The parser can also accept an array or a bare value. |*out| is assigned only after this check,
  // so a failure leaves it as it was.
  if (!value.isObject()) return false;
  *out = std::move(value);
  return true;
}

Json::Value LoginInfoToJson(const KlsLoginInfoMap& info) {
  Json::Value out(Json::objectValue);
  // Base64 carries values that hold arbitrary bytes, which a JSON string could not.
  for (const auto& kv : info) out[std::to_string(kv.first)] = Base64Encode(kv.second.str());
  return out;
}

KlsLoginInfoMap LoginInfoFromJson(const Json::Value& value) {
  KlsLoginInfoMap info;
  if (!value.isObject()) return info;
  for (const auto& name : value.getMemberNames()) {
    int32_t kind = 0;
    std::string text;
    if (!KindOfName(name, &kind) || !kx::json::As(*kx::json::Find(value, name), &text)) continue;
    info.set(kind, kx::strutf8(Base64Decode(text)));
  }
  return info;
}

bool ReadLoginInfo(const Json::Value& value, KlsLoginInfoMap* out, std::string* why) {
  kx::json::Fields fields(value, "the login information");
  if (!fields.ok()) {
    if (why) *why = fields.error();
    return false;
  }
  // Collected apart, so |*out| keeps its contents when a later member fails.
  KlsLoginInfoMap info;
  for (const auto& name : value.getMemberNames()) {
    int32_t kind = 0;
    if (!KindOfName(name, &kind)) continue;  // no kind's name: not ours to read
    std::string text;
    if (!fields.Read(name, &text)) {
      if (why) *why = fields.error();
      return false;
    }
    info.set(kind, kx::strutf8(Base64Decode(text)));
  }
  *out = std::move(info);
  return true;
}

KlsErrorInfos ErrorInfosFromJson(const Json::Value& v) {
  KlsErrorInfos e;
  if (!v.isObject()) return e;
  e.sdkCode = IntField(v, "sdkCode");
  e.klsCode = IntField(v, "klsCode");
  e.bizCode = IntField(v, "bizCode");
  e.sdkDesc = TextField(v, "sdkDesc");
  e.klsDesc = TextField(v, "klsDesc");
  e.bizDesc = TextField(v, "bizDesc");
  e.cloudKlsCode = IntField(v, "cloudKlsCode");
  e.cloudKlsSubCode = IntField(v, "cloudKlsSubCode");
  e.cloudKlsDesc = TextField(v, "cloudKlsDesc");
  e.cloudKlsSubDesc = TextField(v, "cloudKlsSubDesc");
  e.extraDesc = TextField(v, "extraDesc");
  return e;
}

}  // namespace wire
}  // namespace kls
