/*
 * Moves text, booleans and new instances between scripts and native code. Text is cut at its first
 * NUL in both directions, so "ab\0cd" becomes "ab". The argument readers check the type before
 * converting, so nothing is coerced.
 */
#include "script_values.h"

#include <cstring>

namespace cirrola {

std::string ScriptTextUpToNul(v8::Local<v8::Value> value) {
  Nan::Utf8String utf8(value);
  // A null pointer must be caught before strnlen reads through it.
  if (*utf8 == nullptr) return std::string();
  return std::string(*utf8, strnlen(*utf8, static_cast<size_t>(utf8.length())));
}

v8::Local<v8::String> ScriptString(const std::string& text) {
  const size_t length = strnlen(text.c_str(), text.size());
  return Nan::New<v8::String>(text.c_str(), static_cast<int>(length)).ToLocalChecked();
}

v8::Local<v8::String> ScriptString(const kx::strutf8& text) { return ScriptString(text.str()); }

void ThrowScriptError(const char* text) { Nan::ThrowError(text); }

v8::MaybeLocal<v8::Object> NewInstanceOf(const Nan::Persistent<v8::Function>& constructor) {
  // Until ScriptClass::Export has filled the slot, the result is empty with no exception pending.
  if (constructor.IsEmpty()) return v8::MaybeLocal<v8::Object>();
  v8::Local<v8::Object> instance;
  if (!Nan::NewInstance(Nan::New(constructor)).ToLocal(&instance)) return v8::MaybeLocal<v8::Object>();
  return instance;
}

bool ReadStringArg(Nan::NAN_METHOD_ARGS_TYPE info, const char* error, std::string* out) {
  // A missing argument reads as undefined and is refused here too, leaving |*out| untouched.
  if (!info[0]->IsString()) {
    ThrowScriptError(error);
    return false;
  }
  *out = ScriptTextUpToNul(info[0]);
  return true;
}

bool ReadBoolArg(Nan::NAN_METHOD_ARGS_TYPE info, const char* error, bool* out) {
  if (!info[0]->IsBoolean()) {
    ThrowScriptError(error);
    return false;
  }
  *out = Nan::To<bool>(info[0]).FromJust();
  return true;
}

}  // namespace cirrola
