// kxUploadSDKJS: the script class of the upload add-on. Its methods check
// their arguments and forward them to the upload engine's one kxRESTfulSDK;
// getVideoInfo reads video metadata instead, reportUploadData does nothing.
//
// Thread ownership: the script thread.
#ifndef LIFTNODE_BINDING_UPLOAD_SDK_JS_H_
#define LIFTNODE_BINDING_UPLOAD_SDK_JS_H_

#include <nan.h>

#include <memory>

#include "sendcore/kx_restful_delegate.h"

namespace liftnode {

class kxUploadSDKJS final : public Nan::ObjectWrap {
 public:
  // Builds the class and sets it on |exports| as "kxUploadSDKJS".
  static void Setup(v8::Local<v8::Object> exports);

  ~kxUploadSDKJS() override;

 private:
  kxUploadSDKJS() = default;

  static NAN_METHOD(New);
  static NAN_METHOD(Init);
  static NAN_METHOD(Fini);
  static NAN_METHOD(SetCallBack);
  static NAN_METHOD(CreateKxUploadTask);
  static NAN_METHOD(SetTestUploadEnv);
  static NAN_METHOD(IsTestUploadEnv);
  static NAN_METHOD(StartTask);
  static NAN_METHOD(StopTask);
  static NAN_METHOD(TrialSpeedup);
  static NAN_METHOD(VipSpeedup);
  static NAN_METHOD(SpeedDown);
  static NAN_METHOD(ResetConnection);
  static NAN_METHOD(SetIPConfig);
  static NAN_METHOD(CalcSHA);
  static NAN_METHOD(StartCalcSHA);
  static NAN_METHOD(StopCalcSHA);
  static NAN_METHOD(ReportUploadData);
  static NAN_METHOD(GetFileSize);
  static NAN_METHOD(SetHTTPProxy);
  static NAN_METHOD(SetNetType);
  static NAN_METHOD(GetVideoInfo);

  static Nan::Persistent<v8::Function>& Constructor();

  // Empty until init; typed as the engine's interface, always holding a
  // kxJSRESTfulDelegate.
  std::shared_ptr<kxRESTfulDelegate> delegate_;
};

}  // namespace liftnode

#endif  // LIFTNODE_BINDING_UPLOAD_SDK_JS_H_
