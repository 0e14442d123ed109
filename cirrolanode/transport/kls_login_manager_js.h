// KlsLoginManagerJS: the script class over the login manager of a KlsSDK.
// Objects made by KlsSDKJSObject.getLoginManager hold the SDK (so the manager
// stays valid) and a login event handler of their own; an object a script
// constructs itself has no manager and rejects every method.
//
// Thread ownership: script thread only.
#ifndef CIRROLA_TRANSPORT_KLS_LOGIN_MANAGER_JS_H_
#define CIRROLA_TRANSPORT_KLS_LOGIN_MANAGER_JS_H_

#include <nan.h>

#include <memory>

#include "kls_login_callback_js.h"
#include "klssdk/kls_sdk.h"

namespace cirrola {

class KlsLoginManagerJS : public Nan::ObjectWrap {
 public:
  static void Init(v8::Local<v8::Object> exports);

  // A new instance over the login manager of |sdk|; empty when construction threw.
  static v8::MaybeLocal<v8::Object> NewInstanceFor(const std::shared_ptr<KlsSDK>& sdk);

 private:
  KlsLoginManagerJS() : handler_(std::make_shared<KlsLoginCallbackJS>()) {}
  ~KlsLoginManagerJS() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(SetLoginInfoByType);
  static NAN_METHOD(Login);
  static NAN_METHOD(LoginMap);
  static NAN_METHOD(GetLoginInfoByType);

  // The object's manager, or null after throwing the script error.
  static KlsLoginManagerJS* WithManager(Nan::NAN_METHOD_ARGS_TYPE info);

  std::shared_ptr<KlsSDK> sdk_;          // keeps |manager_| valid
  KlsLoginManager* manager_ = nullptr;   // owned by |sdk_|
  const std::shared_ptr<KlsLoginCallbackJS> handler_;
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_KLS_LOGIN_MANAGER_JS_H_
