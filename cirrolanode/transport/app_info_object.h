// AppInfoObject: the script class that gathers the application description
// handed to KlsSDK::init. Setters only; nothing here calls the SDK.
//
// Thread ownership: script thread only.
#ifndef CIRROLA_TRANSPORT_APP_INFO_OBJECT_H_
#define CIRROLA_TRANSPORT_APP_INFO_OBJECT_H_

#include <nan.h>

#include <cstdint>
#include <string>

#include "klssdk/kls_types.h"

namespace cirrola {

class AppInfoObject : public Nan::ObjectWrap {
 public:
  static void Init(v8::Local<v8::Object> exports);
  // The native object of |value| when it is an AppInfoObject, else null.
  static AppInfoObject* FromValue(v8::Local<v8::Value> value);

  // A fresh AppInfo holding the values the setters stored.
  AppInfo ToAppInfo() const;

 private:
  AppInfoObject() = default;
  ~AppInfoObject() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(SetAppId);
  static NAN_METHOD(SetAppType);
  static NAN_METHOD(SetAppKey);
  static NAN_METHOD(SetAppName);
  static NAN_METHOD(SetAppVersion);
  static NAN_METHOD(SetMua);
  static NAN_METHOD(SetReleaseVersion);
  static NAN_METHOD(SetBuildVersion);
  static NAN_METHOD(SetDeviceInfo);
  static NAN_METHOD(SetChannel);
  static NAN_METHOD(SetEnableAutoSaveBussinessConfig);
  static NAN_METHOD(SetDisableRunmodeSwitch);

  int32_t app_id_ = 0;
  int32_t app_type_ = 0;
  std::string app_key_;
  std::string app_name_;
  std::string app_version_;
  std::string mua_;
  std::string release_version_;
  std::string build_version_;
  std::string device_info_;
  std::string channel_;
  bool enable_auto_save_bussiness_config_ = false;
  bool disable_runmode_switch_ = false;
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_APP_INFO_OBJECT_H_
