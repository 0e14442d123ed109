/*
 * Wraps a native error record in a script object whose prototype methods each return one of its
 * fields. Init defines and exports the class, while NewInstanceFor lets native code build an
 * instance and then replace its default record with a copy of the caller's. Every getter goes
 * through RecordOf, so it reads the holder's own record; numbers are returned as they are and text
 * passes through ScriptString.
 */
#include "kls_error_info_js.h"

#include "script_values.h"

namespace cirrola {
namespace {

using Class = ScriptClass<KlsErrorInfoJS>;

}  // namespace

void KlsErrorInfoJS::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Class::Define("AppInfo", New);
  Nan::SetPrototypeMethod(tpl, "GetSdkCode", GetSdkCode);
  Nan::SetPrototypeMethod(tpl, "GetKlsCode", GetKlsCode);
  Nan::SetPrototypeMethod(tpl, "GetBizCode", GetBizCode);
  Nan::SetPrototypeMethod(tpl, "GetSdkDesc", GetSdkDesc);
  Nan::SetPrototypeMethod(tpl, "GetKlsDesc", GetKlsDesc);
  Nan::SetPrototypeMethod(tpl, "GetBizDesc", GetBizDesc);
  // Script property names are case-sensitive, so the lower-case "c" in this name and the next is
  // part of what scripts must call.
  Nan::SetPrototypeMethod(tpl, "GetcloudKlsCode", GetcloudKlsCode);
  Nan::SetPrototypeMethod(tpl, "GetcloudKlsSubCode", GetcloudKlsSubCode);
  Nan::SetPrototypeMethod(tpl, "GetCloudKlsDesc", GetCloudKlsDesc);
  Nan::SetPrototypeMethod(tpl, "GetCloudKlsSubDesc", GetCloudKlsSubDesc);
  Class::Export(exports, tpl, "KlsErrorInfoJS");
}

v8::MaybeLocal<v8::Object> KlsErrorInfoJS::NewInstanceFor(const KlsErrorInfos& record) {
  v8::Local<v8::Object> instance;
  if (!Class::NewInstance().ToLocal(&instance)) return v8::MaybeLocal<v8::Object>();
  // The record is replaced whole because record_ points to const; the caller's |record| may go
  // away once this returns.
  Unwrap<KlsErrorInfoJS>(instance)->record_ = std::make_shared<KlsErrorInfos>(record);
  return instance;
}

NAN_METHOD(KlsErrorInfoJS::New) {
  if (Class::ForwardedPlainCall(info)) return;
  auto* self = new KlsErrorInfoJS();
  // Wrap ties the native object's life to the script object, which deletes it when collected.
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

// record_ is never null: the constructor allocates a default record, which is what an object made
// directly by a script reports. The reference is good only while the holder lives.
const KlsErrorInfos& KlsErrorInfoJS::RecordOf(Nan::NAN_METHOD_ARGS_TYPE info) {
  return *Unwrap<KlsErrorInfoJS>(info.Holder())->record_;
}

NAN_METHOD(KlsErrorInfoJS::GetSdkCode) { info.GetReturnValue().Set(RecordOf(info).sdkCode); }
NAN_METHOD(KlsErrorInfoJS::GetKlsCode) { info.GetReturnValue().Set(RecordOf(info).klsCode); }
NAN_METHOD(KlsErrorInfoJS::GetBizCode) { info.GetReturnValue().Set(RecordOf(info).bizCode); }
NAN_METHOD(KlsErrorInfoJS::GetSdkDesc) { info.GetReturnValue().Set(ScriptString(RecordOf(info).sdkDesc)); }
NAN_METHOD(KlsErrorInfoJS::GetKlsDesc) { info.GetReturnValue().Set(ScriptString(RecordOf(info).klsDesc)); }
NAN_METHOD(KlsErrorInfoJS::GetBizDesc) { info.GetReturnValue().Set(ScriptString(RecordOf(info).bizDesc)); }
NAN_METHOD(KlsErrorInfoJS::GetcloudKlsCode) { info.GetReturnValue().Set(RecordOf(info).cloudKlsCode); }
NAN_METHOD(KlsErrorInfoJS::GetcloudKlsSubCode) { info.GetReturnValue().Set(RecordOf(info).cloudKlsSubCode); }
NAN_METHOD(KlsErrorInfoJS::GetCloudKlsDesc) { info.GetReturnValue().Set(ScriptString(RecordOf(info).cloudKlsDesc)); }
NAN_METHOD(KlsErrorInfoJS::GetCloudKlsSubDesc) {
  info.GetReturnValue().Set(ScriptString(RecordOf(info).cloudKlsSubDesc));
}

}  // namespace cirrola
