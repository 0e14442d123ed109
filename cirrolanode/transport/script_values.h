// Small conversions between script values and the texts of the network-service
// classes. Script thread only.
#ifndef CIRROLA_TRANSPORT_SCRIPT_VALUES_H_
#define CIRROLA_TRANSPORT_SCRIPT_VALUES_H_

#include <nan.h>

#include <string>

#include "bedrock/strutf8.h"

namespace cirrola {

// The value's UTF-8 text up to its first NUL character.
std::string ScriptTextUpToNul(v8::Local<v8::Value> value);

// A script string of |text| read as UTF-8 up to its first zero byte; a string
// without text gives the empty string.
v8::Local<v8::String> ScriptString(const kx::strutf8& text);
v8::Local<v8::String> ScriptString(const std::string& text);

// Throws a script Error with |text|.
void ThrowScriptError(const char* text);

// Reads argument 0 of a setter as a string (up to its first NUL) or a
// boolean; when it is not of that kind, throws |error| and gives false.
bool ReadStringArg(Nan::NAN_METHOD_ARGS_TYPE info, const char* error, std::string* out);
bool ReadBoolArg(Nan::NAN_METHOD_ARGS_TYPE info, const char* error, bool* out);

// Creates a new instance through |constructor| with no arguments; empty when
// the construction threw (the exception is left pending).
v8::MaybeLocal<v8::Object> NewInstanceOf(const Nan::Persistent<v8::Function>& constructor);

// The process-wide slots of one wrapped script class T and the steps every
// such class repeats: its template, its exported constructor, telling its
// instances apart, and a plain call that constructs.
template <class T>
struct ScriptClass {
  static Nan::Persistent<v8::Function>& Constructor() {
    static auto* handle = new Nan::Persistent<v8::Function>();
    return *handle;
  }
  static Nan::Persistent<v8::FunctionTemplate>& Template() {
    static auto* handle = new Nan::Persistent<v8::FunctionTemplate>();
    return *handle;
  }

  // A class template named |name| with one internal field per instance.
  static v8::Local<v8::FunctionTemplate> Define(const char* name, Nan::FunctionCallback construct) {
    v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(construct);
    tpl->SetClassName(Nan::New(name).ToLocalChecked());
    tpl->InstanceTemplate()->SetInternalFieldCount(1);
    return tpl;
  }

  // Keeps |tpl| and its constructor, and sets the constructor on |exports|.
  static void Export(v8::Local<v8::Object> exports, v8::Local<v8::FunctionTemplate> tpl, const char* name) {
    v8::Local<v8::Function> fn = Nan::GetFunction(tpl).ToLocalChecked();
    Template().Reset(tpl);
    Constructor().Reset(fn);
    Nan::Set(exports, Nan::New(name).ToLocalChecked(), fn);
  }

  static bool IsInstance(v8::Local<v8::Value> value) {
    return !Template().IsEmpty() && value->IsObject() && Nan::New(Template())->HasInstance(value);
  }

  // The object behind |value|, or null when it is not an instance of T.
  static T* FromValue(v8::Local<v8::Value> value) {
    return IsInstance(value) ? Nan::ObjectWrap::Unwrap<T>(value.As<v8::Object>()) : nullptr;
  }

  // A new instance made by the constructor with no arguments; empty when the
  // construction threw (the exception is left pending).
  static v8::MaybeLocal<v8::Object> NewInstance() { return NewInstanceOf(Constructor()); }

  // The start of New: a call without `new` constructs through the kept
  // constructor and gives that instance; true when it did so.
  static bool ForwardedPlainCall(const Nan::FunctionCallbackInfo<v8::Value>& info) {
    if (info.IsConstructCall()) return false;
    v8::Local<v8::Object> instance;
    if (NewInstance().ToLocal(&instance)) info.GetReturnValue().Set(instance);
    return true;
  }
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_SCRIPT_VALUES_H_
