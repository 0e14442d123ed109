// CirrolaGlobalContextV8: the script class behind a registered global
// context. traceLog keeps the script function that receives the SDK's trace
// lines (the sink).
//
// Thread ownership: script thread only.
#ifndef CIRROLA_TRANSPORT_CIRROLA_GLOBAL_CONTEXT_V8_H_
#define CIRROLA_TRANSPORT_CIRROLA_GLOBAL_CONTEXT_V8_H_

#include <nan.h>

#include <cstdint>
#include <string>

#include "safe_destroy_persistent.h"

namespace cirrola {

class CirrolaGlobalContextV8 : public Nan::ObjectWrap {
 public:
  static void Init(v8::Local<v8::Object> exports);

  // Script thread, inside a handle scope: hands one trace line to the sink of
  // |object| when it is a CirrolaGlobalContextV8 that has one; else nothing.
  static void DeliverTraceLine(v8::Local<v8::Object> object, const std::string& text, int32_t level);

 private:
  CirrolaGlobalContextV8() = default;
  ~CirrolaGlobalContextV8() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(TraceLog);

  CallbackPtr sink_;  // empty until traceLog
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_CIRROLA_GLOBAL_CONTEXT_V8_H_
