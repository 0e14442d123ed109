/*
 * Collects application settings from script, one setter per field, and copies them out as an
 * AppInfo on request. Each setter unwraps the native object behind the script receiver, hands the
 * address of one field to a typed reader, and the reader throws a script error when the argument
 * has the wrong type. Init must run first, because it puts the setters on the class template that
 * makes these objects. ToAppInfo can be called after any number of setters, since every field
 * starts with a default.
 */
#include "app_info_object.h"

#include "script_values.h"

namespace cirrola {
namespace {

using Class = ScriptClass<AppInfoObject>;

constexpr char kNumberError[] = "the argument type must be a number";
constexpr char kTextError[] = "the argument type must be a hex string";
constexpr char kBoolError[] = "the argument type must be a boolen";

// The object a setter was called on (the receiver signature guarantees the class).
AppInfoObject* Self(Nan::NAN_METHOD_ARGS_TYPE info) {
  // Unwrap reads back the pointer that New stored with Wrap, so this holds only for an object
  // whose constructor got as far as Wrap.
  return Nan::ObjectWrap::Unwrap<AppInfoObject>(info.Holder());
}

// A missing argument reads as undefined, so it throws like any other non-number and leaves *out as
// it was. Numbers are converted rather than range-checked: 1.9 becomes 1, NaN becomes 0 and
// 2147483648 wraps to -2147483648.
bool ReadInt(Nan::NAN_METHOD_ARGS_TYPE info, int32_t* out) {
  if (!info[0]->IsNumber()) {
    ThrowScriptError(kNumberError);
    return false;
  }
  *out = Nan::To<int32_t>(info[0]).FromMaybe(0);  // the script ToInt32 rules
  return true;
}

bool ReadText(Nan::NAN_METHOD_ARGS_TYPE info, std::string* out) { return ReadStringArg(info, kTextError, out); }

bool ReadBool(Nan::NAN_METHOD_ARGS_TYPE info, bool* out) { return ReadBoolArg(info, kBoolError, out); }

}  // namespace

void AppInfoObject::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  // The methods go on the template before Export, because V8 does not carry later template changes
  // over to a function already made from it. SetPrototypeMethod gives each one a signature of this
  // template, which is what Self relies on.
  v8::Local<v8::FunctionTemplate> tpl = Class::Define("AppInfoObject", New);
  Nan::SetPrototypeMethod(tpl, "SetAppId", SetAppId);
  Nan::SetPrototypeMethod(tpl, "SetAppType", SetAppType);
  Nan::SetPrototypeMethod(tpl, "SetAppKey", SetAppKey);
  Nan::SetPrototypeMethod(tpl, "SetAppName", SetAppName);
  Nan::SetPrototypeMethod(tpl, "SetAppVersion", SetAppVersion);
  Nan::SetPrototypeMethod(tpl, "SetMua", SetMua);
  Nan::SetPrototypeMethod(tpl, "SetReleaseVersion", SetReleaseVersion);
  Nan::SetPrototypeMethod(tpl, "SetBuildVersion", SetBuildVersion);
  Nan::SetPrototypeMethod(tpl, "SetDeviceInfo", SetDeviceInfo);
  Nan::SetPrototypeMethod(tpl, "SetChannel", SetChannel);
  Nan::SetPrototypeMethod(tpl, "SetEnableAutoSaveBussinessConfig", SetEnableAutoSaveBussinessConfig);
  Nan::SetPrototypeMethod(tpl, "SetDisableRunmodeSwitch", SetDisableRunmodeSwitch);
  Class::Export(exports, tpl, "AppInfoObject");
}

AppInfoObject* AppInfoObject::FromValue(v8::Local<v8::Value> value) {
  return Class::FromValue(value);
}

// A field whose setter never stored anything goes out as 0, empty text or false. Texts are passed
// as C strings, so one with an embedded NUL is seen only up to that NUL.
AppInfo AppInfoObject::ToAppInfo() const {
  AppInfo info;
  info.appId = app_id_;
  info.appType = app_type_;
  info.appKey = app_key_.c_str();
  info.appName = app_name_.c_str();
  info.appVersion = app_version_.c_str();
  info.mua = mua_.c_str();
  info.releaseVersion = release_version_.c_str();
  info.buildVersion = build_version_.c_str();
  info.deviceInfo = device_info_.c_str();
  info.channel = channel_.c_str();
  info.enableAutoSaveBussinessConfig = enable_auto_save_bussiness_config_;
  info.disableRunmodeSwitch = disable_runmode_switch_;
  return info;
}

NAN_METHOD(AppInfoObject::New) {
  // A true result ends the constructor before a native object is made, so that path wraps nothing.
  if (Class::ForwardedPlainCall(info)) return;
  auto* self = new AppInfoObject();
  // Wrap ties the native object's lifetime to the script object: it is deleted when the script
  // object is garbage collected, so no code here deletes it.
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

// The reader's result can be ignored here and in the setters below: there is nothing left to do
// after a failed read, because the script error is already pending when the setter returns.
NAN_METHOD(AppInfoObject::SetAppId) { ReadInt(info, &Self(info)->app_id_); }
NAN_METHOD(AppInfoObject::SetAppType) { ReadInt(info, &Self(info)->app_type_); }
NAN_METHOD(AppInfoObject::SetAppKey) { ReadText(info, &Self(info)->app_key_); }
NAN_METHOD(AppInfoObject::SetAppName) { ReadText(info, &Self(info)->app_name_); }
NAN_METHOD(AppInfoObject::SetAppVersion) { ReadText(info, &Self(info)->app_version_); }
NAN_METHOD(AppInfoObject::SetMua) { ReadText(info, &Self(info)->mua_); }
NAN_METHOD(AppInfoObject::SetReleaseVersion) { ReadText(info, &Self(info)->release_version_); }
NAN_METHOD(AppInfoObject::SetBuildVersion) { ReadText(info, &Self(info)->build_version_); }
NAN_METHOD(AppInfoObject::SetDeviceInfo) { ReadText(info, &Self(info)->device_info_); }
NAN_METHOD(AppInfoObject::SetChannel) { ReadText(info, &Self(info)->channel_); }
NAN_METHOD(AppInfoObject::SetEnableAutoSaveBussinessConfig) {
  ReadBool(info, &Self(info)->enable_auto_save_bussiness_config_);
}
NAN_METHOD(AppInfoObject::SetDisableRunmodeSwitch) { ReadBool(info, &Self(info)->disable_runmode_switch_); }

}  // namespace cirrola
