/*
 * Lets a script fill in a push registration record one field at a time. Each setter checks its
 * argument and writes into the holder's own record; nothing reaches the SDK from here. Native code
 * finds the object with FromValue and takes a copy, so setters called after that don't change a
 * registration already made.
 */
#include "kls_push_info_object.h"

#include "script_values.h"

namespace cirrola {
namespace {

using Class = ScriptClass<KlsPushInfoObject>;

constexpr char kTextError[] = "the argument type must be a string";
constexpr char kBoolError[] = "the argument type must be a boolean";

bool ReadText(Nan::NAN_METHOD_ARGS_TYPE info, kx::strutf8* out) {
  std::string text;
  // |out| is written only after a successful read, so a rejected argument leaves the field's
  // earlier value in place.
  if (!ReadStringArg(info, kTextError, &text)) return false;
  *out = kx::strutf8(text);
  return true;
}

bool ReadBool(Nan::NAN_METHOD_ARGS_TYPE info, bool* out) { return ReadBoolArg(info, kBoolError, out); }

}  // namespace

void KlsPushInfoObject::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Class::Define("KlsPushInfoObject", New);
  Nan::SetPrototypeMethod(tpl, "SetRegisterSence", SetRegisterSence);
  Nan::SetPrototypeMethod(tpl, "SetDeviceToken", SetDeviceToken);
  Nan::SetPrototypeMethod(tpl, "SetPushTemplate", SetPushTemplate);
  Nan::SetPrototypeMethod(tpl, "SetEnablePush", SetEnablePush);
  Nan::SetPrototypeMethod(tpl, "SetDisableDetail", SetDisableDetail);
  Class::Export(exports, tpl, "KlsPushInfoObject");
}

KlsPushInfoObject* KlsPushInfoObject::FromValue(v8::Local<v8::Value> value) {
  return Class::FromValue(value);
}

NAN_METHOD(KlsPushInfoObject::New) {
  if (Class::ForwardedPlainCall(info)) return;
  auto* self = new KlsPushInfoObject();
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(KlsPushInfoObject::SetRegisterSence) {
  // Only whole numbers in the 32-bit range pass: 3 is accepted, 3.5 and "3" are not. After this
  // check FromJust below can't fail.
  if (!info[0]->IsInt32()) {
    ThrowScriptError("the argument type must be a Int32");
    return;
  }
  Unwrap<KlsPushInfoObject>(info.Holder())->info_->registerSence = Nan::To<int32_t>(info[0]).FromJust();
}

NAN_METHOD(KlsPushInfoObject::SetDeviceToken) {
  // The result is not needed, as nothing follows a failed read. The field's address stays valid
  // during the call because the holder keeps its one record for life.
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
