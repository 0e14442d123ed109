#include "kls_push_info_object.h"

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

constexpr char kTextError[] = "the argument type must be a string";
constexpr char kBoolError[] = "the argument type must be a boolean";

bool ReadText(Nan::NAN_METHOD_ARGS_TYPE info, kx::strutf8* out) {
  std::string text;
  if (!ReadStringArg(info, kTextError, &text)) return false;
  *out = kx::strutf8(text);
  return true;
}

bool ReadBool(Nan::NAN_METHOD_ARGS_TYPE info, bool* out) { return ReadBoolArg(info, kBoolError, out); }

}  // namespace

void KlsPushInfoObject::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("KlsPushInfoObject").ToLocalChecked());
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  Nan::SetPrototypeMethod(tpl, "SetRegisterSence", SetRegisterSence);
  Nan::SetPrototypeMethod(tpl, "SetDeviceToken", SetDeviceToken);
  Nan::SetPrototypeMethod(tpl, "SetPushTemplate", SetPushTemplate);
  Nan::SetPrototypeMethod(tpl, "SetEnablePush", SetEnablePush);
  Nan::SetPrototypeMethod(tpl, "SetDisableDetail", SetDisableDetail);
  v8::Local<v8::Function> fn = Nan::GetFunction(tpl).ToLocalChecked();
  Template().Reset(tpl);
  Constructor().Reset(fn);
  Nan::Set(exports, Nan::New("KlsPushInfoObject").ToLocalChecked(), fn);
}

KlsPushInfoObject* KlsPushInfoObject::FromValue(v8::Local<v8::Value> value) {
  if (Template().IsEmpty() || !value->IsObject() || !Nan::New(Template())->HasInstance(value)) return nullptr;
  return Nan::ObjectWrap::Unwrap<KlsPushInfoObject>(value.As<v8::Object>());
}

NAN_METHOD(KlsPushInfoObject::New) {
  if (!info.IsConstructCall()) {
    v8::Local<v8::Object> instance;
    if (NewInstanceOf(Constructor()).ToLocal(&instance)) info.GetReturnValue().Set(instance);
    return;
  }
  auto* self = new KlsPushInfoObject();
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(KlsPushInfoObject::SetRegisterSence) {
  if (!info[0]->IsInt32()) {
    ThrowScriptError("the argument type must be a Int32");
    return;
  }
  Unwrap<KlsPushInfoObject>(info.Holder())->info_->registerSence = Nan::To<int32_t>(info[0]).FromJust();
}

NAN_METHOD(KlsPushInfoObject::SetDeviceToken) {
  ReadText(info, &Unwrap<KlsPushInfoObject>(info.Holder())->info_->deviceToken);
}

NAN_METHOD(KlsPushInfoObject::SetPushTemplate) {
  ReadText(info, &Unwrap<KlsPushInfoObject>(info.Holder())->info_->pushTemplate);
}

NAN_METHOD(KlsPushInfoObject::SetEnablePush) {
  ReadBool(info, &Unwrap<KlsPushInfoObject>(info.Holder())->info_->enablePush);
}

NAN_METHOD(KlsPushInfoObject::SetDisableDetail) {
  ReadBool(info, &Unwrap<KlsPushInfoObject>(info.Holder())->info_->disableDetail);
}

}  // namespace cirrola
