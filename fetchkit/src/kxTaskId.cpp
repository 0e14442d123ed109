/*
 * Turns a key and sequence number into id text and back. Writing is done by hand, with
 * json11Quote() escaping the strings, so spacing and member order are fixed here; reading goes
 * through JsonCpp and so accepts other layouts too. Reading reports no failure: the outputs just
 * keep their defaults.
 */
#include "kxTaskId.h"

#include <json/json.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <memory>

#include "bedrock/json_field.h"

namespace fetchkit {

std::string json11Quote(const std::string& value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size(); ++i) {
    const char ch = value[i];
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // below without this cast.
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '"') {
      out += "\\\"";
    } else if (ch == '\b') {
      out += "\\b";
    } else if (ch == '\f') {
      out += "\\f";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (u <= 0x1f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else if (u == 0xe2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
               static_cast<unsigned char>(value[i + 2]) == 0xa8) {
      out += "\\u2028";
      // Together with the loop's own increment this skips the whole three-byte UTF-8 sequence.
      i += 2;
    } else if (u == 0xe2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
               static_cast<unsigned char>(value[i + 2]) == 0xa9) {
      out += "\\u2029";
      i += 2;
    } else {
      // Other bytes, multi-byte UTF-8 included, pass through unchanged and unchecked.
      out += ch;
    }
  }
  out += "\"";
  return out;
}

std::string makeTaskId(const std::string& key, int taskSeq) {
  return "{" + json11Quote("key") + ": " + json11Quote(key) + ", " + json11Quote("taskSeq") + ": " +
         std::to_string(taskSeq) + "}";
}

void readTaskId(const std::string& id, std::string& key, int& taskSeq) {
  // Both outputs are reset before parsing, so every early return leaves them defined.
  key.clear();
  taskSeq = 0;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(id.data(), id.data() + id.size(), &root, &errors) || !root.isObject()) return;
  } catch (const std::exception&) {
    return;  // nested deeper than the reader's limit: it throws
  }
  kx::json::Fields fields(root);
  fields.Read("key", &key, kx::json::Need::kOptional);  // of another type: no key
  // Read as a double so the range can be tested before narrowing; the cast drops any fraction.
  double seq = 0;
  // A number beyond int is no sequence number of ours (and converting it
  // would be undefined): it reads as 0 like any other unusable value.
  if (fields.Read("taskSeq", &seq, kx::json::Need::kOptional) && seq >= INT_MIN && seq <= INT_MAX) {
    taskSeq = static_cast<int>(seq);
  }
}

}  // namespace fetchkit
