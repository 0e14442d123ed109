/*
 * Converts login results, proxy settings and play requests to JSON, reads the latter two back, and
 * parses and writes the JSON text itself. ParseObject checks the raw text before jsoncpp sees it;
 * the FromJson functions then take members through ReadText, ReadInt32 and ReadUint64Text, which
 * share MemberOrNull for absent and null ones. ParseObject and the FromJson functions build their
 * result in a local and hand it over only at the end, so a refused message leaves the caller's
 * object as it was.
 */
#include "messages.h"

#include <json/reader.h>
#include <json/writer.h>
#include <openssl/crypto.h>

#include <memory>
#include <sstream>

#include "bedrock/json_field.h"

namespace duct {
namespace {

std::string Utf8(const COVStringW& text) { return text.ToUtf8(); }
COVStringW Wide(const std::string& text) {
  return COVStringW(UTF8, text.data(), static_cast<int>(text.size()));
}

// The code unit of the \uXXXX escape at text[at], or -1 when there is none.
long EscapedUnit(const std::string& text, size_t at) {
  // Also covers a position past the end, which happens when the caller looks for a second escape
  // after the last one in the text.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = OPENSSL_hexchar2int(static_cast<unsigned char>(text[i]));
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// True when every \u escape that names a UTF-16 surrogate is a high one
// directly followed by a low one. jsoncpp turns a lone low surrogate into
// bytes that are not UTF-8 and pairs a high surrogate with whatever escape
// follows it (so "\ud800\u0041" reads as U+10041): texts of such frames
// would not be what the peer sent. A backslash only occurs inside a string
// of a well-formed text, so each one starts an escape.
bool SurrogateEscapesPaired(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    long unit = EscapedUnit(text, i);
    if (unit < 0) {
      ++i;  // a two-character escape such as \\ or \"
      continue;
    }
    // A low surrogate that belongs to a pair is skipped together with its high one, so one met
    // here stands alone.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = EscapedUnit(text, i + 6);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      i += 6;
    }
    // With a pair starting at 0, i goes to 6, then 11, and the loop's own step makes it 12, the
    // first character after the pair. A single escape moves on by 6.
    i += 5;
  }
  return true;
}

bool ReadWide(const Json::Value& object, const char* key, COVStringW* out, std::string* error) {
  std::string text;
  if (!ReadText(object, key, &text, error)) return false;
  *out = Wide(text);
  return true;
}

}  // namespace

namespace {
// Absent and null members read as empty or 0; any other type is an error.
const Json::Value& MemberOrNull(const Json::Value& object, const char* key) {
  // The reference points into object or to jsoncpp's shared null value, so it must not be used
  // after object is gone.
  const Json::Value* v = kx::json::Find(object, key);
  return v ? *v : Json::Value::nullSingleton();
}
}  // namespace

bool ReadText(const Json::Value& object, const char* key, std::string* out, std::string* error) {
  const Json::Value& v = MemberOrNull(object, key);
  if (v.isNull()) {
    out->clear();
    return true;
  }
  if (!kx::json::As(v, out)) {
    *error = std::string("\"") + key + "\" is not a text";
    return false;
  }
  return true;
}

bool ReadInt32(const Json::Value& object, const char* key, int32_t* out, std::string* error) {
  const Json::Value& v = MemberOrNull(object, key);
  if (v.isNull()) {
    *out = 0;
    return true;
  }
  if (!kx::json::As(v, out)) {
    *error = std::string("\"") + key + "\" is not a 32-bit integer";
    return false;
  }
  return true;
}

bool ReadUint64Text(const Json::Value& object, const char* key, uint64_t* out, std::string* error) {
  const Json::Value& v = MemberOrNull(object, key);
  if (v.isNull()) {
    *out = 0;
    return true;
  }
  std::string bad = std::string("\"") + key + "\" is not an unsigned 64-bit number in decimal text";
  std::string text;
  if (!kx::json::As(v, &text)) {
    *error = bad;
    return false;
  }
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Signs and spaces are refused by
  // the digit check below.
  if (text.empty() || text.size() > 20) {
    *error = bad;
    return false;
  }
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      *error = bad;
      return false;
    }
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap without notice. At
    // 1844674407370955161 a next digit of 5 still passes, while 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      *error = bad;
      return false;
    }
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

Json::Value LoginMsgToJson(const CJosnProtocolFactory::CZLoginMsg& msg) {
  Json::Value v(Json::objectValue);
  v["uin"] = Utf8(msg.m_strUin);
  v["st"] = Utf8(msg.m_strST);
  v["stKey"] = Utf8(msg.m_strSTKey);
  v["webSt"] = Utf8(msg.m_strWebST);
  v["code"] = Utf8(msg.m_strCode);
  v["loginType"] = msg.m_nLoginType;
  return v;
}

Json::Value ProxyToJson(ProxyType kind, const _STPROXYOPTION& options) {
  Json::Value o(Json::objectValue);
  o["type"] = static_cast<int>(options.type);
  o["address"] = Utf8(options.address);
  o["port"] = Utf8(options.port);
  o["account"] = Utf8(options.account);
  o["password"] = Utf8(options.password);
  Json::Value v(Json::objectValue);
  v["kind"] = static_cast<int>(kind);
  v["options"] = o;
  return v;
}

bool ProxyFromJson(const Json::Value& value, ProxyType* kind, _STPROXYOPTION* options, std::string* error) {
  int32_t k = 0, type = 0;
  if (!value.isObject()) {
    *error = "the proxy settings are not an object";
    return false;
  }
  if (!ReadInt32(value, "kind", &k, error)) return false;
  // Without options, or with null, the type becomes 0 and the texts stay as _STPROXYOPTION
  // constructs them.
  const Json::Value& o = MemberOrNull(value, "options");
  _STPROXYOPTION read;
  if (!o.isNull()) {
    if (!o.isObject()) {
      *error = "\"options\" is not an object";
      return false;
    }
    if (!ReadInt32(o, "type", &type, error) || !ReadWide(o, "address", &read.address, error) ||
        !ReadWide(o, "port", &read.port, error) || !ReadWide(o, "account", &read.account, error) ||
        !ReadWide(o, "password", &read.password, error)) {
      return false;
    }
  }
  read.type = static_cast<ProxyType>(type);
  *kind = static_cast<ProxyType>(k);
  *options = std::move(read);
  return true;
}

Json::Value PlayRequestToJson(const VideoPlayRequest& request) {
  Json::Value v(Json::objectValue);
  v["fileId"] = request.fileId;
  v["reservedText"] = request.reservedText;
  v["title"] = request.title;
  v["sourceUrl"] = request.sourceUrl;
  v["hdUrl"] = request.hdUrl;
  v["cookie"] = request.cookie;
  Json::Value ints(Json::arrayValue);
  for (int32_t n : request.reservedInts) ints.append(n);
  v["reservedInts"] = ints;
  v["vipLevel"] = request.vipLevel;
  // Sent as text because a JSON reader that keeps numbers as doubles would round values above
  // 2^53.
  v["uin"] = std::to_string(request.uin);
  return v;
}

bool PlayRequestFromJson(const Json::Value& value, VideoPlayRequest* request, std::string* error) {
  if (!value.isObject()) {
    *error = "the play request is not an object";
    return false;
  }
  VideoPlayRequest r;
  if (!ReadText(value, "fileId", &r.fileId, error) || !ReadText(value, "reservedText", &r.reservedText, error) ||
      !ReadText(value, "title", &r.title, error) || !ReadText(value, "sourceUrl", &r.sourceUrl, error) ||
      !ReadText(value, "hdUrl", &r.hdUrl, error) || !ReadText(value, "cookie", &r.cookie, error) ||
      !ReadInt32(value, "vipLevel", &r.vipLevel, error) || !ReadUint64Text(value, "uin", &r.uin, error)) {
    return false;
  }
  const Json::Value& ints = MemberOrNull(value, "reservedInts");
  if (!ints.isNull()) {
    // A shorter or longer array is refused, not padded or cut, so the indexing below stays within
    // reservedInts. An absent or null member leaves the values VideoPlayRequest was constructed
    // with.
    if (!ints.isArray() || ints.size() != r.reservedInts.size()) {
      *error = "\"reservedInts\" is not an array of 6 integers";
      return false;
    }
    for (Json::ArrayIndex i = 0; i < ints.size(); ++i) {
      if (!kx::json::As(ints[i], &r.reservedInts[i])) {
        *error = "\"reservedInts\" is not an array of 6 integers";
        return false;
      }
    }
  }
  *request = std::move(r);
  return true;
}

bool ParseObject(const std::string& text, Json::Value* out, std::string* error) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Set after strictMode, which writes a stackLimit of its own and would otherwise replace this
  // one.
  builder["stackLimit"] = 64;
  if (!SurrogateEscapesPaired(text)) {
    *error = "a \\u escape names an unpaired UTF-16 surrogate";
    return false;
  }
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value value;
  bool ok = false;
  // jsoncpp reports passing the stack limit by throwing, not by returning false; the exception is
  // turned into an ordinary parse error here.
  try {
    ok = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const std::exception&) {
    errors = "nested too deeply";
  }
  if (!ok) {
    // jsoncpp names the place and the rule; a duplicate key's message quotes
    // the key, so everything from the first quote on is left out.
    size_t quote = errors.find('\'');
    if (quote != std::string::npos) errors.resize(quote);
    for (char& c : errors) {
      if (c == '\n' || c == '*') c = ' ';
    }
    size_t b = errors.find_first_not_of(' ');
    size_t e = errors.find_last_not_of(' ');
    errors = b == std::string::npos ? std::string() : errors.substr(b, e - b + 1);
    std::string collapsed;
    for (char c : errors) {
      if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
      collapsed += c;
    }
    *error = collapsed.empty() ? std::string("not JSON") : collapsed;
    return false;
  }
  // Strict mode already refuses a bare number or text at the top level but lets an array through,
  // which is refused here.
  if (!value.isObject()) {
    *error = "the frame is not a JSON object";
    return false;
  }
  *out = std::move(value);
  return true;
}

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace duct
