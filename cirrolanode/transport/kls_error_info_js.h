// KlsErrorInfoJS: the script's read-only view of a KlsErrorInfos record
// (script class name "AppInfo", exported as "KlsErrorInfoJS"). Each instance
// holds a private copy of its record.
//
// Thread ownership: script thread only.
#ifndef CIRROLA_TRANSPORT_KLS_ERROR_INFO_JS_H_
#define CIRROLA_TRANSPORT_KLS_ERROR_INFO_JS_H_

#include <nan.h>

#include <memory>

#include "klssdk/kls_types.h"

namespace cirrola {

class KlsErrorInfoJS : public Nan::ObjectWrap {
 public:
  static void Init(v8::Local<v8::Object> exports);

  // A new instance holding a copy of |record|; empty when construction threw.
  static v8::MaybeLocal<v8::Object> NewInstanceFor(const KlsErrorInfos& record);

 private:
  KlsErrorInfoJS() : record_(std::make_shared<KlsErrorInfos>()) {}
  ~KlsErrorInfoJS() override = default;

  static NAN_METHOD(New);
  static NAN_METHOD(GetSdkCode);
  static NAN_METHOD(GetKlsCode);
  static NAN_METHOD(GetBizCode);
  static NAN_METHOD(GetSdkDesc);
  static NAN_METHOD(GetKlsDesc);
  static NAN_METHOD(GetBizDesc);
  static NAN_METHOD(GetcloudKlsCode);
  static NAN_METHOD(GetcloudKlsSubCode);
  static NAN_METHOD(GetCloudKlsDesc);
  static NAN_METHOD(GetCloudKlsSubDesc);

  static const KlsErrorInfos& RecordOf(Nan::NAN_METHOD_ARGS_TYPE info);

  std::shared_ptr<const KlsErrorInfos> record_;
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_KLS_ERROR_INFO_JS_H_
