// CirrolaSDKV8: the script class through which scripts reach the cloud-drive
// SDK. An object stands for the SDK instance of its id; its methods are the
// rows of the drive method table, registered in their fixed order. Each
// object owns its list cache (CirrolaV8Biz), shared with the answers under way.
//
// Thread ownership: the script thread. Operations never capture the object.
#ifndef CIRROLANODE_BINDING_DRIVE_CIRROLA_SDK_V8_H_
#define CIRROLANODE_BINDING_DRIVE_CIRROLA_SDK_V8_H_

#include <nan.h>

#include <cstdint>
#include <memory>

#include "cirrola_v8_biz.h"

namespace cirrola {

class CirrolaSDKV8 : public Nan::ObjectWrap {
 public:
  static void Init(v8::Local<v8::Object> exports);

  int32_t id() const { return id_; }
  const std::shared_ptr<CirrolaV8Biz>& biz() const { return biz_; }
  bool destroyed() const { return destroyed_; }
  void MarkDestroyed() { destroyed_ = true; }

 private:
  explicit CirrolaSDKV8(int32_t id) : biz_(std::make_shared<CirrolaV8Biz>(id)), id_(id) {}
  ~CirrolaSDKV8() override;
  static void New(const Nan::FunctionCallbackInfo<v8::Value>& info);
  static Nan::Persistent<v8::Function>& constructor();

  const std::shared_ptr<CirrolaV8Biz> biz_;
  const int32_t id_;
  bool destroyed_ = false;
};

}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_DRIVE_CIRROLA_SDK_V8_H_
