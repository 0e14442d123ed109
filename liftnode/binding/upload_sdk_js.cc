/*
 * Gives scripts the kxUploadSDKJS class, a thin layer over the one shared upload engine. A method
 * that takes arguments tests their kinds first, throws on a mismatch without calling the engine,
 * and otherwise converts them to C++ values and forwards them. Init creates the delegate that
 * carries engine events back, and SetCallBack gives it the script functions, so init has to come
 * first. The delegate belongs to the script object, while the engine is shared by all such
 * objects. GetVideoInfo bypasses the engine and reads through the media info library.
 */
#include "upload_sdk_js.h"
#include "upload_queue.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "hex.h"
#include "js_restful_delegate.h"
#include "media_info_library.h"
#include "sendcore/kx_restful_sdk.h"
#include "utf8.h"
#include "video_info.h"

namespace liftnode {
namespace {

const char kNoMatch[] = "the argument do not match";
// Thrown by init and createKxUploadTask; the other methods' mismatches use kNoMatch.
const char kNoMatchInit[] = "the argument donot match";
const char kInitFirst[] = "you must init before set CallBack";

kxRESTfulSDK* Engine() { return kxUploadSingleton<kxRESTfulSDK>::sharedInstance(); }

// Argument kinds, tested exactly; null, undefined and missing fail.
enum Kind { kString, kInt32, kNumber, kBoolean, kFunction, kArray };

bool Is(const Nan::FunctionCallbackInfo<v8::Value>& info, int i, Kind kind) {
  if (i >= info.Length()) return false;
  v8::Local<v8::Value> v = info[i];
  switch (kind) {
    case kString: return v->IsString();
    // Whole numbers in the signed 32-bit range only: 2147483647 passes, while 2147483648 and 1.5
    // fail.
    case kInt32: return v->IsInt32();
    case kNumber: return v->IsNumber();
    case kBoolean: return v->IsBoolean();
    case kFunction: return v->IsFunction();
    case kArray: return v->IsArray();
  }
  return false;
}

// Tests the leading arguments in order and stops at the first mismatch. Extra arguments are not
// looked at, so a call with more than the listed kinds still passes.
bool AllAre(const Nan::FunctionCallbackInfo<v8::Value>& info, std::initializer_list<Kind> kinds) {
  int i = 0;
  for (Kind k : kinds)
    if (!Is(info, i++, k)) return false;
  return true;
}

std::string Utf8(v8::Local<v8::Value> value) {
  Nan::Utf8String text(value);
  // Built with the explicit length, so a NUL inside the script string is kept; GetVideoInfo
  // depends on this to notice one.
  return std::string(*text ? *text : "", text.length());
}

// FromJust ends the process when there is no value, so the argument's kind must have been tested
// before this is called.
int32_t Int32(v8::Local<v8::Value> value) { return Nan::To<int32_t>(value).FromJust(); }
// Drops the fraction, so 3.7 gives 3; NaN, which passes as kNumber, gives 0.
int64_t Int64(v8::Local<v8::Value> value) { return Nan::To<int64_t>(value).FromMaybe(0); }
bool Bool(v8::Local<v8::Value> value) { return Nan::To<bool>(value).FromJust(); }

// The C++ object that New wrapped into the script object the method was called on.
kxUploadSDKJS* Self(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  return Nan::ObjectWrap::Unwrap<kxUploadSDKJS>(info.Holder());
}

// One string argument, else the mismatch error; the engine is not called.
bool OneString(const Nan::FunctionCallbackInfo<v8::Value>& info, std::string* out) {
  // On a mismatch the exception is left pending and false returned; the caller must then return
  // without touching the engine.
  if (!Is(info, 0, kString)) {
    Nan::ThrowError(kNoMatch);
    return false;
  }
  *out = Utf8(info[0]);
  return true;
}

}  // namespace

kxUploadSDKJS::~kxUploadSDKJS() = default;

// Filled by Setup and read by New when the class is called without new. A later Setup replaces the
// stored function.
Nan::Persistent<v8::Function>& kxUploadSDKJS::Constructor() {
  static Nan::Persistent<v8::Function> constructor;
  return constructor;
}

void kxUploadSDKJS::Setup(v8::Local<v8::Object> exports) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("kxUploadSDKJS").ToLocalChecked());
  // The one internal field is where ObjectWrap keeps its C++ pointer; Wrap and Unwrap fail without
  // it.
  tpl->InstanceTemplate()->SetInternalFieldCount(1);

  Nan::SetPrototypeMethod(tpl, "init", Init);
  Nan::SetPrototypeMethod(tpl, "fini", Fini);
  Nan::SetPrototypeMethod(tpl, "setCallBack", SetCallBack);
  Nan::SetPrototypeMethod(tpl, "createKxUploadTask", CreateKxUploadTask);
  Nan::SetPrototypeMethod(tpl, "setTestUploadEnv", SetTestUploadEnv);
  Nan::SetPrototypeMethod(tpl, "isTestUploadEnv", IsTestUploadEnv);
  Nan::SetPrototypeMethod(tpl, "startTask", StartTask);
  Nan::SetPrototypeMethod(tpl, "stopTask", StopTask);
  Nan::SetPrototypeMethod(tpl, "trialSpeedup", TrialSpeedup);
  Nan::SetPrototypeMethod(tpl, "vipSpeedup", VipSpeedup);
  Nan::SetPrototypeMethod(tpl, "speedDown", SpeedDown);
  Nan::SetPrototypeMethod(tpl, "resetConnection", ResetConnection);
  Nan::SetPrototypeMethod(tpl, "setIPConfig", SetIPConfig);
  Nan::SetPrototypeMethod(tpl, "calcSHA", CalcSHA);
  Nan::SetPrototypeMethod(tpl, "startCalcSHA", StartCalcSHA);
  Nan::SetPrototypeMethod(tpl, "stopCalcSHA", StopCalcSHA);
  Nan::SetPrototypeMethod(tpl, "reportUploadData", ReportUploadData);
  Nan::SetPrototypeMethod(tpl, "getFileSize", GetFileSize);
  Nan::SetPrototypeMethod(tpl, "setHTTPProxy", SetHTTPProxy);
  Nan::SetPrototypeMethod(tpl, "setNetType", SetNetType);
  Nan::SetPrototypeMethod(tpl, "getVideoInfo", GetVideoInfo);

  // Made after all methods are added, because a template must not be changed once a function has
  // been created from it.
  v8::Local<v8::Function> constructor = Nan::GetFunction(tpl).ToLocalChecked();
  Constructor().Reset(constructor);
  Nan::Set(exports, Nan::New("kxUploadSDKJS").ToLocalChecked(), constructor);
}

NAN_METHOD(kxUploadSDKJS::New) {
  if (info.IsConstructCall()) {
    auto* self = new kxUploadSDKJS();
    // Ties the C++ object's life to the script object: it is deleted once the script object has
    // been garbage collected.
    self->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
    return;
  }
  // Called as a plain function, the class builds an instance itself. That enters New again as a
  // construct call, and the arguments of the plain call are not passed on.
  v8::Local<v8::Function> constructor = Nan::New(Constructor());
  info.GetReturnValue().Set(Nan::NewInstance(constructor, 0, nullptr).ToLocalChecked());
}

NAN_METHOD(kxUploadSDKJS::Init) {
  if (!AllAre(info, {kString, kString, kString, kString, kString, kBoolean, kInt32}))
    return Nan::ThrowError(kNoMatchInit);
  kxUploadSDKJS* self = Self(info);
  // Each init makes a new delegate with no functions, so setCallBack has to be called after it,
  // again after a repeated init. Events that run before then are dropped.
  self->delegate_ = std::make_shared<kxJSRESTfulDelegate>();
  Engine()->init(Utf8(info[0]), Utf8(info[1]), Utf8(info[2]), Utf8(info[3]), Utf8(info[4]),
                 Bool(info[5]), static_cast<uint32_t>(Int32(info[6])), self->delegate_);
}

NAN_METHOD(kxUploadSDKJS::Fini) { Engine()->fini(); }

NAN_METHOD(kxUploadSDKJS::SetCallBack) {
  if (!AllAre(info, {kFunction, kFunction, kFunction, kFunction, kFunction, kFunction}))
    return Nan::ThrowError(kNoMatch);
  kxUploadSDKJS* self = Self(info);
  if (!self->delegate_) return Nan::ThrowError(kInitFirst);
  std::array<v8::Local<v8::Function>, kxJSRESTfulDelegate::kFunctions> functions;
  // The argument position becomes the index the delegate posts to: 0 notifyFirst, 1 notifySecond,
  // 2 notifyThird, 3 log, 4 notifyFifth, 5 notifySixth.
  for (size_t i = 0; i < functions.size(); ++i) functions[i] = info[static_cast<int>(i)].As<v8::Function>();
  // The cast holds because Init stores a kxJSRESTfulDelegate here.
  static_cast<kxJSRESTfulDelegate*>(self->delegate_.get())->SetCallbacks(functions);
}

NAN_METHOD(kxUploadSDKJS::CreateKxUploadTask) {
  static const Kind kKinds[] = {kNumber, kString, kString, kArray,  kString, kString,
                                kInt32,  kBoolean, kString, kNumber, kNumber, kNumber};
  std::string tests = "createKxUploadTask";
  bool all = true;
  // All twelve are tested even after a failure, so that the printed line shows every mismatch:
  // with only the third wrong it reads createKxUploadTask110111111111.
  for (int i = 0; i < 12; ++i) {
    bool ok = Is(info, i, kKinds[i]);
    tests += ok ? '1' : '0';
    all = all && ok;
  }
  if (!all) {
    std::printf("%s\n", tests.c_str());
    std::fflush(stdout);
    return Nan::ThrowError(kNoMatchInit);
  }
  v8::Local<v8::Array> array = info[3].As<v8::Array>();
  std::vector<std::string> list;
  list.reserve(array->Length());
  // The length is read again on each turn, since converting an element can run its toString, and
  // that script may change the array.
  for (uint32_t i = 0; i < array->Length(); ++i) {
    // The string form of each element; one without any (a symbol) leaves its
    // exception to the script and the engine is not called.
    v8::Local<v8::Value> element;
    v8::Local<v8::String> text;
    if (!Nan::Get(array, i).ToLocal(&element) || !Nan::To<v8::String>(element).ToLocal(&text)) return;
    list.push_back(Utf8(text));
  }
  // The last three go through Int64 because they may exceed the signed 32-bit range: 3000000000
  // would fail kInt32, but fits in uint32_t and arrives unchanged.
  std::string id = Engine()->createKxUploadTask(
      Int64(info[0]), Utf8(info[1]), Utf8(info[2]), list, Utf8(info[4]), Utf8(info[5]),
      Int32(info[6]), Bool(info[7]), Utf8(info[8]), static_cast<uint32_t>(Int64(info[9])),
      static_cast<uint32_t>(Int64(info[10])), static_cast<uint32_t>(Int64(info[11])));
  info.GetReturnValue().Set(Nan::New(id).ToLocalChecked());
}

NAN_METHOD(kxUploadSDKJS::SetTestUploadEnv) {
  if (!Is(info, 0, kBoolean)) return Nan::ThrowError(kNoMatch);
  Engine()->setTestUploadEnv(Bool(info[0]));
}

NAN_METHOD(kxUploadSDKJS::IsTestUploadEnv) { info.GetReturnValue().Set(Engine()->isTestUploadEnv()); }

// Without an init on this object the start is still forwarded but takes no hold, as its release is
// posted by a delegate.
NAN_METHOD(kxUploadSDKJS::StartTask) {
  std::string id;
  if (!OneString(info, &id)) return;
  // The engine reports every start of an initialised engine with an end or a
  // stop event, which lets the hold go again.
  if (Self(info)->delegate_) KeepAliveUntilSettled(id);
  Engine()->startTask(id);
}

// Leaves the hold taken by StartTask in place; the delegate releases it when the engine reports
// the task's end or stop.
NAN_METHOD(kxUploadSDKJS::StopTask) {
  std::string id;
  if (OneString(info, &id)) Engine()->stopTask(id);
}

NAN_METHOD(kxUploadSDKJS::TrialSpeedup) {
  if (!Is(info, 0, kInt32)) return Nan::ThrowError(kNoMatch);
  Engine()->trialSpeedup(static_cast<uint32_t>(Int32(info[0])));
}

NAN_METHOD(kxUploadSDKJS::VipSpeedup) { Engine()->vipSpeedup(); }
NAN_METHOD(kxUploadSDKJS::SpeedDown) { Engine()->speedDown(); }
NAN_METHOD(kxUploadSDKJS::ResetConnection) { Engine()->resetConnection(); }

NAN_METHOD(kxUploadSDKJS::SetIPConfig) {
  if (!AllAre(info, {kString, kString})) return Nan::ThrowError(kNoMatch);
  Engine()->setIPConfig(Utf8(info[0]), Utf8(info[1]));
}

// Computes on the script thread and returns the digests directly, so the script waits for the
// result. They have the same upper-case hex form as those notifySixth delivers.
NAN_METHOD(kxUploadSDKJS::CalcSHA) {
  std::string path;
  if (!OneString(info, &path)) return;
  std::vector<std::string> digests = Engine()->calcSHA(path);
  v8::Local<v8::Array> out = Nan::New<v8::Array>(static_cast<int>(digests.size()));
  for (size_t i = 0; i < digests.size(); ++i)
    Nan::Set(out, static_cast<uint32_t>(i), Nan::New(UpperHex(digests[i])).ToLocalChecked());
  info.GetReturnValue().Set(out);
}

NAN_METHOD(kxUploadSDKJS::StartCalcSHA) {
  std::string path;
  if (OneString(info, &path)) Engine()->startCalcSHA(path);
}

NAN_METHOD(kxUploadSDKJS::StopCalcSHA) {
  std::string path;
  if (OneString(info, &path)) Engine()->stopCalcSHA(path);
}

NAN_METHOD(kxUploadSDKJS::ReportUploadData) {}

NAN_METHOD(kxUploadSDKJS::GetFileSize) {
  std::string path;
  if (!OneString(info, &path)) return;
  // Returned as a double, since a size may exceed 32 bits; exact up to 2^53 bytes.
  info.GetReturnValue().Set(Nan::New<v8::Number>(static_cast<double>(Engine()->getFileSize(path))));
}

NAN_METHOD(kxUploadSDKJS::SetHTTPProxy) {
  if (!AllAre(info, {kString, kInt32, kString, kString})) return Nan::ThrowError(kNoMatch);
  Engine()->setHTTPProxy(Utf8(info[0]), static_cast<uint32_t>(Int32(info[1])), Utf8(info[2]), Utf8(info[3]));
}

NAN_METHOD(kxUploadSDKJS::SetNetType) {
  if (!Is(info, 0, kInt32)) return Nan::ThrowError(kNoMatch);
  Engine()->setNetType(static_cast<RESTful::uploadNetType>(Int32(info[0])));
}

NAN_METHOD(kxUploadSDKJS::GetVideoInfo) {
  std::string path;
  if (!OneString(info, &path)) return;
  // Created before the path is examined, so that a path with a NUL gets an empty object and not an
  // exception.
  v8::Local<v8::Object> out = Nan::New<v8::Object>();
  // A path holding a NUL names no file (opened, it would be the one before
  // the NUL): nothing is known of it.
  if (path.find('\0') != std::string::npos) return info.GetReturnValue().Set(out);
  MediaInfoLibrary& library = MediaInfoLibrary::Get();
  library.Load();
  VideoInfo video;
  {
    // The source lives only in this block and is gone before the script values are built; video is
    // declared outside to outlast it.
    MediaInfoSource source(library);
    video = ReadVideoInfo(source, WideFromUtf8(path));
  }
  for (const auto& property : VideoInfoProperties(video))
    Nan::Set(out, Nan::New(property.first).ToLocalChecked(), Nan::New(property.second).ToLocalChecked());
  info.GetReturnValue().Set(out);
}

}  // namespace liftnode
