#include "cirrola_global_context_v8.h"

#include "script_call.h"
#include "script_values.h"

namespace cirrola {
namespace {

Nan::Persistent<v8::Function>& Constructor() {
  static auto* handle = new Nan::Persistent<v8::Function>();
  return *handle;
}
Nan::Persistent<v8::FunctionTemplate>& Template() {
  static auto* handle = new Nan::Persistent<v8::FunctionTemplate>();
  return *handle;
}

}  // namespace

void CirrolaGlobalContextV8::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("CirrolaGlobalContextV8").ToLocalChecked());
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  Nan::SetPrototypeMethod(tpl, "traceLog", TraceLog);
  v8::Local<v8::Function> fn = Nan::GetFunction(tpl).ToLocalChecked();
  Template().Reset(tpl);
  Constructor().Reset(fn);
  Nan::Set(exports, Nan::New("CirrolaGlobalContextV8").ToLocalChecked(), fn);
}

void CirrolaGlobalContextV8::DeliverTraceLine(v8::Local<v8::Object> object, const std::string& text,
                                              int32_t level) {
  if (Template().IsEmpty() || !Nan::New(Template())->HasInstance(object)) return;
  CallbackPtr sink = Unwrap<CirrolaGlobalContextV8>(object)->sink_;  // read at delivery
  if (!sink) return;
  v8::Local<v8::String> line;
  if (!Nan::New<v8::String>(text.data(), static_cast<int>(text.size())).ToLocal(&line)) return;  // too long
  v8::Local<v8::Value> argv[] = {line, Nan::New<v8::Int32>(level)};
  CallScript(sink, 2, argv);
}

NAN_METHOD(CirrolaGlobalContextV8::New) {
  if (!info.IsConstructCall()) {
    v8::Local<v8::Object> instance;
    if (NewInstanceOf(Constructor()).ToLocal(&instance)) info.GetReturnValue().Set(instance);
    return;
  }
  auto* self = new CirrolaGlobalContextV8();
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(CirrolaGlobalContextV8::TraceLog) {
  if (!info[0]->IsFunction()) return ThrowScriptError("the arguments type don't match");
  Unwrap<CirrolaGlobalContextV8>(info.Holder())->sink_ = MakeSafePersistent(info[0].As<v8::Function>());
}

}  // namespace cirrola
