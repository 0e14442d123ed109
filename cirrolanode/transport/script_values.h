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

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_SCRIPT_VALUES_H_
