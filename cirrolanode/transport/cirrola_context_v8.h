// CirrolaContextV8: the script class that scripts make and pass to
// CirrolaSDKV8.registerContext. Making one gives the process a new request
// sender; SetKlsSDK binds that sender to the KlsSDK of a KlsSDKJSObject. The
// getter methods only keep the functions they are given (one process-wide
// slot each): the context answers from its own values.
//
// Thread ownership: script thread only.
#ifndef CIRROLA_TRANSPORT_CIRROLA_CONTEXT_V8_H_
#define CIRROLA_TRANSPORT_CIRROLA_CONTEXT_V8_H_

#include <nan.h>

namespace cirrola {

class CirrolaContextV8 : public Nan::ObjectWrap {
 public:
  static void Init(v8::Local<v8::Object> exports);
  // True when |value| is a CirrolaContextV8 object.
  static bool IsInstance(v8::Local<v8::Value> value);

 private:
  CirrolaContextV8() = default;
  ~CirrolaContextV8() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(KeepFunction);  // the seventeen getter methods
  static NAN_METHOD(SetKlsSDK);
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_CIRROLA_CONTEXT_V8_H_
