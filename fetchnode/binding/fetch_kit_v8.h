// FetchKitV8: the script class over the download engine. Each of its fifteen
// methods converts its arguments and calls one operation of the process-wide
// engine facade; every FetchKitV8 object drives the same engine.
// Thread: script thread only.
#ifndef FETCHNODE_BINDING_FETCH_KIT_V8_H_
#define FETCHNODE_BINDING_FETCH_KIT_V8_H_

#include <nan.h>

namespace fetchnode {

class FetchKitV8 : public Nan::ObjectWrap {
 public:
  static void Setup(v8::Local<v8::Object> exports);

 private:
  FetchKitV8() = default;

  static NAN_METHOD(New);
  static NAN_METHOD(InitSDK);
  static NAN_METHOD(Fini);
  static NAN_METHOD(CreateDownloadTask);
  static NAN_METHOD(SpeedUp);
  static NAN_METHOD(SpeedDown);
  static NAN_METHOD(TrialSpeedUp);
  static NAN_METHOD(SetProxy);
  static NAN_METHOD(StartTask);
  static NAN_METHOD(StopTask);
  static NAN_METHOD(SetNetType);
  static NAN_METHOD(SetIpConfig);
  static NAN_METHOD(GetFileCathePath);
  static NAN_METHOD(GetConfCachePath);
  static NAN_METHOD(RptErrMsg);
  static NAN_METHOD(ForceQuit);
};

}  // namespace fetchnode

#endif  // FETCHNODE_BINDING_FETCH_KIT_V8_H_
