// Checked reads of JSON that came from outside (server answers, files,
// channel frames). jsoncpp's as*() and operator[] throw Json::LogicError for a
// value of another type, and nothing on a worker thread catches that: every
// read of outside JSON goes through these instead. A value of the wrong type
// is a malformed answer: the read says false and names the field and what it
// found, for the caller's failure code and log line. Header-only; the user
// links jsoncpp (the bedrock_json target). Any thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kx {
namespace json {

// Whether a member may be absent. A member that is present must have its type
// in both cases; null is a type of its own, never taken for "absent".
enum class Need { kRequired, kOptional };

// "a string", "a number", ... for messages.
inline const char* TypeName(const Json::Value& v) {
  switch (v.type()) {
    case Json::nullValue: return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: return "a number";
    case Json::stringValue: return "a string";
    case Json::booleanValue: return "a boolean";
    case Json::arrayValue: return "an array";
    case Json::objectValue: return "an object";
  }
  return "a value of unknown type";
}

// The object and the array members, read as a pointer into the document
// (valid while the document lives).
struct Object {
  const Json::Value* value = nullptr;
};
struct Array {
  const Json::Value* value = nullptr;
};

// The value types a field can be read as, each with its check and its name.
// Integers are numbers whose value is whole and within the type's range
// (jsoncpp's isInt() and kin take 3.0, never 3.5 nor "3").
template <class T>
struct Type;

#define KX_JSON_TYPE(T, NAME, CHECK, TAKE)                   \
  template <>                                                \
  struct Type<T> {                                           \
    static constexpr const char* kName = NAME;               \
    static bool Take(const Json::Value& v, T* out) {         \
      if (!v.CHECK()) return false;                          \
      *out = v.TAKE();                                       \
      return true;                                           \
    }                                                        \
  };
KX_JSON_TYPE(bool, "a boolean", isBool, asBool)
KX_JSON_TYPE(std::string, "a string", isString, asString)
KX_JSON_TYPE(int32_t, "a 32-bit integer", isInt, asInt)
KX_JSON_TYPE(uint32_t, "an unsigned 32-bit integer", isUInt, asUInt)
KX_JSON_TYPE(int64_t, "a 64-bit integer", isInt64, asInt64)
KX_JSON_TYPE(uint64_t, "an unsigned 64-bit integer", isUInt64, asUInt64)
KX_JSON_TYPE(double, "a number", isDouble, asDouble)  // any number, booleans excluded
#undef KX_JSON_TYPE

template <>
struct Type<Object> {
  static constexpr const char* kName = "an object";
  static bool Take(const Json::Value& v, Object* out) {
    if (!v.isObject()) return false;
    out->value = &v;
    return true;
  }
};

template <>
struct Type<Array> {
  static constexpr const char* kName = "an array";
  static bool Take(const Json::Value& v, Array* out) {
    if (!v.isArray()) return false;
    out->value = &v;
    return true;
  }
};

// The member key of object; null when object is no object or lacks it
// (operator[] throws for a key of anything but an object or null).
inline const Json::Value* Find(const Json::Value& object, const std::string& key) {
  if (!object.isObject()) return nullptr;
  return object.find(key.data(), key.data() + key.size());
}

// The value itself as T: true and *out set when it has T's type.
template <class T>
bool As(const Json::Value& v, T* out) {
  return Type<T>::Take(v, out);
}

// The fields of one object, read one by one; the first failure is kept for
// the caller's message. A value that is no object fails every read.
//   kx::json::Fields f(answer, "the registration answer");
//   bool ok = false;
//   if (!f.Read("ok", &ok)) return Fail(f.error());
class Fields {
 public:
  explicit Fields(const Json::Value& object, std::string what = std::string())
      : object_(object), what_(std::move(what)) {
    if (!object_.isObject()) {
      Note((what_.empty() ? std::string("the value") : what_) + " is " + TypeName(object_) + ", not an object");
    }
  }

  // Member key as T. Required: true with *out set when present with T's
  // type. Optional: also true, *out untouched, when absent. False otherwise.
  template <class T>
  bool Read(const std::string& key, T* out, Need need = Need::kRequired) {
    if (!object_.isObject()) return false;
    const Json::Value* v = Find(object_, key);
    if (!v) {
      if (need == Need::kOptional) return true;
      Note(Where(key) + " is missing");
      return false;
    }
    if (Type<T>::Take(*v, out)) return true;
    Note(Where(key) + " is " + TypeName(*v) + ", not " + Type<T>::kName);
    return false;
  }

  // An optional member: fallback when absent.
  template <class T>
  bool ReadOr(const std::string& key, T* out, const T& fallback) {
    *out = fallback;
    return Read(key, out, Need::kOptional);
  }

  // Whether the member is there at all (of any type, null included).
  bool Has(const std::string& key) const { return Find(object_, key) != nullptr; }

  // Records a failure found by the caller (a value of the right type that
  // is out of its range, say), in the same form.
  bool Fail(const std::string& key, const std::string& problem) {
    Note(Where(key) + " " + problem);
    return false;
  }

  // True while no read has failed.
  bool ok() const { return error_.empty(); }
  // The first failure: "field \"ok\" of the registration answer is a string,
  // not a boolean".
  const std::string& error() const { return error_; }

 private:
  std::string Where(const std::string& key) const {
    std::string w = "field \"" + key + "\"";
    if (!what_.empty()) w += " of " + what_;
    return w;
  }
  void Note(const std::string& text) {
    if (error_.empty()) error_ = text;
  }

  const Json::Value& object_;
  std::string what_;
  std::string error_;
};

}  // namespace json
}  // namespace kx
