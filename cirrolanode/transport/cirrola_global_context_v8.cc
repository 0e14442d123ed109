/*
 * Connects a script function to the trace lines of a global context. TraceLog stores the function
 * in the native object, and DeliverTraceLine later finds it again through the script object, so
 * lines delivered before the first traceLog call are dropped.
 */
#include "cirrola_global_context_v8.h"

#include "script_call.h"
#include "script_values.h"

namespace cirrola {
namespace {

using Class = ScriptClass<CirrolaGlobalContextV8>;

}  // namespace

void CirrolaGlobalContextV8::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Class::Define("CirrolaGlobalContextV8", New);
  Nan::SetPrototypeMethod(tpl, "traceLog", TraceLog);
  Class::Export(exports, tpl, "CirrolaGlobalContextV8");
}

void CirrolaGlobalContextV8::DeliverTraceLine(v8::Local<v8::Object> object, const std::string& text,
                                              int32_t level) {
  if (!Class::IsInstance(object)) return;
  // The copy keeps the function alive during the call, even if the script calls traceLog from
  // inside it and replaces sink_.
  CallbackPtr sink = Unwrap<CirrolaGlobalContextV8>(object)->sink_;  // read at delivery
  if (!sink) return;
  v8::Local<v8::String> line;
  if (!Nan::New<v8::String>(text.data(), static_cast<int>(text.size())).ToLocal(&line)) return;  // too long
  v8::Local<v8::Value> argv[] = {line, Nan::New<v8::Int32>(level)};
  CallScript(sink, 2, argv);
}

NAN_METHOD(CirrolaGlobalContextV8::New) {
  if (Class::ForwardedPlainCall(info)) return;
  auto* self = new CirrolaGlobalContextV8();
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(CirrolaGlobalContextV8::TraceLog) {
  if (!info[0]->IsFunction()) return ThrowScriptError("the arguments type don't match");
  // A later call replaces the earlier function, and lines still queued then go to the new one.
  Unwrap<CirrolaGlobalContextV8>(info.Holder())->sink_ = MakeSafePersistent(info[0].As<v8::Function>());
}

}  // namespace cirrola
