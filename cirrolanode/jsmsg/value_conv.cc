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
const char kObjectCycle[] = "the object contains itself";
const char kMessageTooDeep[] = "the message is nested too deeply";
const char kNotAMessage[] = "the object is not a message of this class";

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

namespace {

bool AllAscii(const char* text, size_t n) {
  unsigned char any = 0;
  for (size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(text[i]);
  return any < 0x80;
}

void EndAtNul(std::string* out) {
  const size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
}

}  // namespace

bool ToText(v8::Local<v8::Value> v, std::string* out) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::String> s;
  if (v->IsString()) {
    s = v.As<v8::String>();
  } else if (!v->ToString(isolate->GetCurrentContext()).ToLocal(&s)) {
    out->clear();
    return false;
  }
  if (s->IsOneByte()) {
    // Latin-1 text that is all ASCII is its own UTF-8: no measuring. A short
    // one goes through the stack (the field's string is not filled twice).
    const int length = s->Length();
    uint8_t local[256];
    if (static_cast<size_t>(length) <= sizeof local) {
      if (length > 0) s->WriteOneByte(isolate, local, 0, length, v8::String::NO_NULL_TERMINATION);
      const char* text = reinterpret_cast<const char*>(local);
      const size_t n = static_cast<size_t>(length);
      if (AllAscii(text, n)) {
        const void* nul = std::memchr(text, '\0', n);
        out->assign(text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : n);
        return true;
      }
    } else {
      out->resize(static_cast<size_t>(length));
      s->WriteOneByte(isolate, reinterpret_cast<uint8_t*>(&(*out)[0]), 0, length, v8::String::NO_NULL_TERMINATION);
      if (AllAscii(out->data(), out->size())) {
        EndAtNul(out);
        return true;
      }
    }
  }
  const int len = s->Utf8Length(isolate);
  out->resize(static_cast<size_t>(len));
  if (len > 0) {
    s->WriteUtf8(isolate, &(*out)[0], len, nullptr,
                 v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
  }
  EndAtNul(out);
  return true;
}

// Texts up to this many bytes are made as the engine's shared (internalized)
// strings, as its own JSON reader does with short values: the names, folders
// and devices that repeat through a listing are then one string each instead
// of one per record, which the young-generation collector would copy twice.
constexpr size_t kShortText = 10;

v8::Local<v8::Value> StringOf(const std::string& bytes) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  const v8::NewStringType type =
      bytes.size() <= kShortText ? v8::NewStringType::kInternalized : v8::NewStringType::kNormal;
  v8::Local<v8::String> s;
  // ASCII is its own Latin-1: made without the UTF-8 decoder.
  const bool made = AllAscii(bytes.data(), bytes.size())
                        ? v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(bytes.data()), type,
                                                     static_cast<int>(bytes.size()))
                              .ToLocal(&s)
                        : v8::String::NewFromUtf8(isolate, bytes.data(), type, static_cast<int>(bytes.size()))
                              .ToLocal(&s);
  // Longer than the engine's longest string: no value can show it.
  return made ? v8::Local<v8::Value>(s) : v8::Local<v8::Value>(Nan::EmptyString());
}

v8::Local<v8::Value> ShowText(Kind k, const std::string& stored) {
  if (!IsBytes(k)) return StringOf(stored);
  // The digits go straight from a buffer on the stack (a key or a hash) or
  // one kept for reuse into the script string.
  constexpr size_t kOnStack = 256;
  char local[2 * kOnStack];
  static std::string spare;
  char* digits = local;
  if (stored.size() > kOnStack) {
    if (stored.size() > (static_cast<size_t>(v8::String::kMaxLength) / 2)) return Nan::EmptyString();
    spare.resize(2 * stored.size());
    digits = &spare[0];
  }
  HexInto(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(), digits);
  v8::Local<v8::String> s;
  const bool made = v8::String::NewFromOneByte(v8::Isolate::GetCurrent(), reinterpret_cast<const uint8_t*>(digits),
                                               v8::NewStringType::kNormal, static_cast<int>(2 * stored.size()))
                        .ToLocal(&s);
  if (spare.capacity() > 65536) std::string().swap(spare);  // keeps no large text
  return made ? v8::Local<v8::Value>(s) : v8::Local<v8::Value>(Nan::EmptyString());
}

std::string StoreText(Kind k, std::string text) { return IsBytes(k) ? BinaryOf(text) : text; }

}  // namespace jsmsg
}  // namespace czv8
