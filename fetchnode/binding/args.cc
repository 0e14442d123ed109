/*
 * Turns the positional arguments of a script call into C++ values, so a native method need not
 * check after each one. A converter that meets a wrong kind records a message and still returns a
 * value, which means the method runs on to its end before the destructor raises the error.
 * Arguments beyond the given count read as undefined and so take the same silent path as null.
 */
#include "args.h"

namespace fetchnode {

Args::~Args() {
  if (!m_error.empty()) Nan::ThrowError(m_error.c_str());
}

v8::Local<v8::Value> Args::At(int i) const { if (i < m_info.Length()) return m_info[i];
  return Nan::Undefined(); }

bool Args::Missing(int i) const { return At(i)->IsNullOrUndefined(); }

void Args::Fail(const char* message) {
  if (m_error.empty()) m_error = message;
}

std::string Args::String(int i) {
  v8::Local<v8::Value> v = At(i);
  if (v->IsNullOrUndefined()) return std::string();
  if (!v->IsString()) {
    Fail("invalid param.param must be string");
    return std::string();
  }
  Nan::Utf8String text(v);
  return std::string(*text, text.length());
}

int64_t Args::Int64(int i) {
  v8::Local<v8::Value> v = At(i);
  if (v->IsNullOrUndefined()) return 0;
  // Any number passes, so a fraction is cut: 3.7 gives 3.
  if (!v->IsNumber()) {
    Fail("invalid param.param must be int64_t");
    return 0;
  }
  return Nan::To<int64_t>(v).FromMaybe(0);
}

uint32_t Args::Uint32(int i) {
  v8::Local<v8::Value> v = At(i);
  if (v->IsNullOrUndefined()) return 0;
  // Checks range as well as kind: -1, 1.5 and 4294967296 are all refused.
  if (!v->IsUint32()) {
    Fail("invalid param.param must be uint32");
    return 0;
  }
  return Nan::To<uint32_t>(v).FromMaybe(0);
}

int32_t Args::Int32(int i) {
  v8::Local<v8::Value> v = At(i);
  if (v->IsNullOrUndefined()) return 0;
  if (!v->IsInt32()) {
    Fail("invalid param.param must be int32");
    return 0;
  }
  return Nan::To<int32_t>(v).FromMaybe(0);
}

bool Args::Bool(int i) {
  v8::Local<v8::Value> v = At(i);
  if (v->IsNullOrUndefined()) return false;
  if (!v->IsBoolean()) {
    Fail("invalid param.param must be bool");
    return false;
  }
  return Nan::To<bool>(v).FromMaybe(false);
}

v8::Local<v8::Object> Args::Object(int i) {
  v8::Local<v8::Value> v = At(i);
  if (v->IsNullOrUndefined()) return v8::Local<v8::Object>();
  if (!v->IsObject()) {
    Fail("invalid param.param must be object");
    // Boxes the primitive, so 5 comes back as a Number object and the handle is not empty, as it
    // is for null.
    return Nan::To<v8::Object>(v).ToLocalChecked();
  }
  return v.As<v8::Object>();
}

}  // namespace fetchnode
