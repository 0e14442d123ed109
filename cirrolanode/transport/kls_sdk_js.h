// KlsSDKJS, the script class "KlsSDKJSObject": one client of the
// network-service SDK for the scripts (initialise, raw requests, push,
// configuration, server and proxy, login type, login manager). Its KlsSDK is
// also what CirrolaContextV8.SetKlsSDK binds the process-wide sender to.
//
// Thread ownership: script thread only. The answers of requests sent from the
// script thread (its own and the drive's through the bound sender) are read
// by the script thread's loop (KlsLoopWatch) and handed on from there; push
// events and login results come on KlsSDK's worker and reach the script
// thread through queued closures.
#ifndef CIRROLA_TRANSPORT_KLS_SDK_JS_H_
#define CIRROLA_TRANSPORT_KLS_SDK_JS_H_

#include <nan.h>

#include <memory>

#include "klssdk/kls_sdk.h"

namespace cirrola {

class CSenderContext;
class KlsJSPushCallback;
class KlsLoopWatch;

class KlsSDKJS : public Nan::ObjectWrap {
 public:
  static void Init(v8::Local<v8::Object> exports);
  // The native object of |value| when it is a KlsSDKJSObject, else null.
  static KlsSDKJS* FromValue(v8::Local<v8::Value> value);

  const std::shared_ptr<KlsSDK>& GetKlsSDK() const { return sdk_; }

 private:
  KlsSDKJS();
  ~KlsSDKJS() override;

  static NAN_METHOD(New);
  static NAN_METHOD(InitSdk);
  static NAN_METHOD(Destroy);
  static NAN_METHOD(Reset);
  static NAN_METHOD(SendRequest);
  static NAN_METHOD(CancelRequest);
  static NAN_METHOD(SetPushCallback);
  static NAN_METHOD(RegisterPush);
  static NAN_METHOD(GetConfigFromLocal);
  static NAN_METHOD(ClearConfigCookie);
  static NAN_METHOD(SetDebugIP);
  static NAN_METHOD(SetHttpProxy);
  static NAN_METHOD(SetLoginType);
  static NAN_METHOD(GetLoginManager);

  // Released in the reverse order: loop watch, push handler, sender, SDK.
  std::shared_ptr<KlsSDK> sdk_;
  std::shared_ptr<CSenderContext> sender_;
  std::shared_ptr<KlsJSPushCallback> push_callback_;
  std::unique_ptr<KlsLoopWatch> loop_watch_;
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_KLS_SDK_JS_H_
