// KlsPushInfoObject: the script class holding one push registration record,
// copied by registerPush of the network-service object. Setters only.
//
// Thread ownership: script thread only.
#ifndef CIRROLA_TRANSPORT_KLS_PUSH_INFO_OBJECT_H_
#define CIRROLA_TRANSPORT_KLS_PUSH_INFO_OBJECT_H_

#include <nan.h>

#include <memory>

#include "klssdk/kls_types.h"

namespace cirrola {

class KlsPushInfoObject : public Nan::ObjectWrap {
 public:
  static void Init(v8::Local<v8::Object> exports);
  // The native object of |value| when it is a KlsPushInfoObject, else null.
  static KlsPushInfoObject* FromValue(v8::Local<v8::Value> value);

  // A copy of the record as it stands now.
  KlsPushInfo CopyInfo() const { return *info_; }

 private:
  KlsPushInfoObject() : info_(std::make_shared<KlsPushInfo>()) {}
  ~KlsPushInfoObject() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(SetRegisterSence);
  static NAN_METHOD(SetDeviceToken);
  static NAN_METHOD(SetPushTemplate);
  static NAN_METHOD(SetEnablePush);
  static NAN_METHOD(SetDisableDetail);

  const std::shared_ptr<KlsPushInfo> info_;  // shared with no one
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_KLS_PUSH_INFO_OBJECT_H_
