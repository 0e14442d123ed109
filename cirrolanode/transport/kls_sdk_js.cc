/*
 * Gives scripts one object that owns an SDK, a request sender and a push callback, and turns
 * script calls into calls on them. Arguments are checked before the SDK is called, and a mismatch
 * throws. Requests take the longest path: SendRequest copies its input and holds the answer queue,
 * the sender's callback packs the answer, and DeliverAnswer calls the script function and releases
 * the hold. That balance needs exactly one answer for each request sent. Logins go through a
 * separate manager object that shares this SDK.
 */
#include "kls_sdk_js.h"

#include <node_buffer.h>

#include <string>
#include <utility>

#include "app_info_object.h"
#include "kls_login_manager_js.h"
#include "kls_loop_watch.h"
#include "kls_push_callback_js.h"
#include "kls_push_info_object.h"
#include "script_call.h"
#include "script_values.h"
#include "sender_context.h"
#include "task_services.h"
#include "transport_trace.h"

namespace cirrola {
namespace {

constexpr char kArgumentsError[] = "the arguments type don't match";
constexpr char kFunctionError[] = "the argument type must be a function";

using Class = ScriptClass<KlsSDKJS>;

KlsSDKJS* Self(Nan::NAN_METHOD_ARGS_TYPE info) { return Nan::ObjectWrap::Unwrap<KlsSDKJS>(info.Holder()); }

// One answer on its way to the script thread: copies only, never a pointer
// into the SDK's buffers.
struct RequestAnswer {
  int32_t code = 0;
  std::string bytes;
  CallbackPtr callback;
};

// Script thread.
void DeliverAnswer(const RequestAnswer& answer) {
  WriteTraceLine("defaultLoopAsync call back");
  {
    Nan::HandleScope scope;
    // Script gets a buffer with its own copy, since |answer| doesn't outlive the delivery. An
    // answer without data arrives as an empty buffer and length 0, not as null.
    v8::Local<v8::Object> buffer =
        Nan::CopyBuffer(answer.bytes.data(), static_cast<uint32_t>(answer.bytes.size())).ToLocalChecked();
    v8::Local<v8::Value> argv[] = {Nan::New<v8::Int32>(answer.code), buffer,
                                   Nan::New<v8::Int32>(static_cast<int32_t>(answer.bytes.size()))};
    CallScript(answer.callback, 3, argv);
  }
  // Only the address of the callback holder is traced, not the answer's content.
  TRANSPORT_TRACE("defaultLoopAsync call back end" << static_cast<const void*>(answer.callback.get()));
  // Comes after the script call, so a request sent from inside the function has taken its own hold
  // before this one goes.
  RequestAnswerQueue().Unhold();
}

bool FourFunctionsAt(Nan::NAN_METHOD_ARGS_TYPE info, int first) {
  for (int i = first; i < first + 4; ++i) {
    if (!info[i]->IsFunction()) return false;
  }
  return true;
}

// Relies on a passed FourFunctionsAt check, because the cast to a function doesn't test the value.
KlsJSPushCallback::Functions FunctionsAt(Nan::NAN_METHOD_ARGS_TYPE info, int first) {
  KlsJSPushCallback::Functions functions;
  for (int i = 0; i < 4; ++i) functions[i] = MakeSafePersistent(info[first + i].As<v8::Function>());
  return functions;
}

}  // namespace

// The loop watch is built from sdk_, so the class must declare sdk_ before loop_watch_: members
// are initialised in declaration order, not in the order listed here. Construction belongs on the
// script thread, as the watch attaches to the current event loop.
KlsSDKJS::KlsSDKJS()
    : sdk_(std::make_shared<KlsSDK>()),
      sender_(std::make_shared<CSenderContext>()),
      push_callback_(std::make_shared<KlsJSPushCallback>()),
      loop_watch_(std::make_unique<KlsLoopWatch>(sdk_)) {
  sender_->SetKlsSdk(sdk_);
}

// The watch holds the SDK only weakly and detaches it on closing if it still exists, hence the
// order. Login manager objects share the SDK, so it can live on after the last reset here.
KlsSDKJS::~KlsSDKJS() {
  loop_watch_.reset();  // before the SDK can go: the loop stops watching it
  push_callback_.reset();
  sender_.reset();
  sdk_.reset();
}

void KlsSDKJS::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Class::Define("KlsSDKJSObject", New);
  Nan::SetPrototypeMethod(tpl, "init", InitSdk);
  Nan::SetPrototypeMethod(tpl, "destroy", Destroy);
  Nan::SetPrototypeMethod(tpl, "reset", Reset);
  Nan::SetPrototypeMethod(tpl, "sendRequest", SendRequest);
  Nan::SetPrototypeMethod(tpl, "cancelRequest", CancelRequest);
  Nan::SetPrototypeMethod(tpl, "setPushCallback", SetPushCallback);
  Nan::SetPrototypeMethod(tpl, "registerPush", RegisterPush);
  Nan::SetPrototypeMethod(tpl, "getConfigFromLocal", GetConfigFromLocal);
  Nan::SetPrototypeMethod(tpl, "clearConfigCookie", ClearConfigCookie);
  Nan::SetPrototypeMethod(tpl, "setDebugIP", SetDebugIP);
  Nan::SetPrototypeMethod(tpl, "setHttpProxy", SetHttpProxy);
  Nan::SetPrototypeMethod(tpl, "setLoginType", SetLoginType);
  Nan::SetPrototypeMethod(tpl, "getLoginManager", GetLoginManager);
  Class::Export(exports, tpl, "KlsSDKJSObject");
}

KlsSDKJS* KlsSDKJS::FromValue(v8::Local<v8::Value> value) {
  return Class::FromValue(value);
}

NAN_METHOD(KlsSDKJS::New) {
  if (Class::ForwardedPlainCall(info)) return;
  auto* self = new KlsSDKJS();
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(KlsSDKJS::InitSdk) {
  AppInfoObject* description = AppInfoObject::FromValue(info[0]);
  if (description == nullptr) return ThrowScriptError("the argument type must be an AppInfoObject");
  const AppInfo app_info = description->ToAppInfo();
  Self(info)->sdk_->init(app_info);
}

NAN_METHOD(KlsSDKJS::Destroy) {
  // Kept for the front end: the object stays usable until it is collected.
}

NAN_METHOD(KlsSDKJS::Reset) {
  // No conversion is made: 1 or "true" is rejected, only a real boolean passes.
  if (!info[0]->IsBoolean()) return ThrowScriptError("the argument type must be a boolen");
  Self(info)->sdk_->reset(Nan::To<bool>(info[0]).FromJust());
}

NAN_METHOD(KlsSDKJS::SendRequest) {
  if (!info[0]->IsString() || !info[2]->IsFunction()) return ThrowScriptError(kArgumentsError);
  // Must precede the Data and Length calls below, which need a real buffer.
  if (!node::Buffer::HasInstance(info[1])) return ThrowScriptError(kArgumentsError);
  const std::string command = ScriptTextUpToNul(info[0]);
  // Copied so that later script writes to the buffer don't alter the request. The copy is local,
  // so the pointer passed to the sender is good only until this method returns.
  const std::string bytes(node::Buffer::Data(info[1]), node::Buffer::Length(info[1]));
  CallbackPtr callback = MakeSafePersistent(info[2].As<v8::Function>());
  // Taken before sending, so that an answer given during the SendRequest call already has a hold
  // to release.
  RequestAnswerQueue().Hold();
  Self(info)->sender_->SendRequest(
      command, bytes.data(), static_cast<int32_t>(bytes.size()),
      [callback](int32_t code, const char* data, int32_t length) {
        WriteTraceLine("defaultLoopAsync start call back");
        RequestAnswer answer;
        answer.code = code;
        // The SDK's data is copied inside its callback. A null pointer or a length of zero or less
        // leaves the bytes empty, and the code is still delivered.
        if (data != nullptr && length > 0) answer.bytes.assign(data, static_cast<size_t>(length));
        answer.callback = callback;
        // Answered on the script thread's loop: handed to script at once.
        RequestAnswerQueue().run([answer = std::move(answer)] { DeliverAnswer(answer); });
      });
}

NAN_METHOD(KlsSDKJS::CancelRequest) {
  // Identifiers from script are limited to the 32-bit range, then widened to the 64-bit type the
  // SDK takes.
  if (!info[0]->IsInt32()) return ThrowScriptError("the argument type must be a bit int");
  Self(info)->sdk_->cancelRequest(static_cast<int64_t>(Nan::To<int32_t>(info[0]).FromJust()));
}

NAN_METHOD(KlsSDKJS::SetPushCallback) {
  if (!FourFunctionsAt(info, 0)) return ThrowScriptError(kFunctionError);
  KlsSDKJS* self = Self(info);
  // RegisterPush fills the same callback object, so whichever ran last decides the functions. This
  // applies to events already queued too, because slots are read at delivery.
  self->push_callback_->SetFunctions(FunctionsAt(info, 0));
  std::shared_ptr<KlsPushCallback> callback = self->push_callback_;
  self->sdk_->setPushCallback(callback);
}

NAN_METHOD(KlsSDKJS::RegisterPush) {
  if (!info[0]->IsObject() || !FourFunctionsAt(info, 1)) return ThrowScriptError(kFunctionError);
  // An object of another class passes the check above and is caught here with a more exact
  // message, before the current push functions are replaced.
  KlsPushInfoObject* push_info = KlsPushInfoObject::FromValue(info[0]);
  if (push_info == nullptr) return ThrowScriptError("the argument type must be a KlsPushInfoObject");
  KlsSDKJS* self = Self(info);
  self->push_callback_->SetFunctions(FunctionsAt(info, 1));
  std::shared_ptr<KlsPushCallback> callback = self->push_callback_;
  self->sdk_->registerPush(push_info->CopyInfo(), callback);
}

NAN_METHOD(KlsSDKJS::GetConfigFromLocal) {
  // The SDK's map is copied into plain nested objects: a section "a" with the entry "x" = "1"
  // becomes {a: {x: "1"}}. A null map gives an empty object, so scripts always receive an object
  // to read from.
  const KlsConfigMap* config = Self(info)->sdk_->getConfigFromLocal();
  v8::Local<v8::Object> result = Nan::New<v8::Object>();
  if (config != nullptr) {
    for (const auto& section : *config) {
      v8::Local<v8::Object> values = Nan::New<v8::Object>();
      for (const auto& entry : section.second) {
        Nan::Set(values, ScriptString(entry.first), ScriptString(entry.second));
      }
      Nan::Set(result, ScriptString(section.first), values);
    }
  }
  info.GetReturnValue().Set(result);
}

NAN_METHOD(KlsSDKJS::ClearConfigCookie) { Self(info)->sdk_->clearConfigCookie(); }

NAN_METHOD(KlsSDKJS::SetDebugIP) {
  if (!info[0]->IsString() || !info[1]->IsInt32()) return ThrowScriptError(kArgumentsError);
  kx::strutf8 address(ScriptTextUpToNul(info[0]));
  // Keeps the low 16 bits: 8080 stays 8080, 65616 becomes 80 and -1 becomes 65535.
  const auto port = static_cast<uint16_t>(Nan::To<int32_t>(info[1]).FromJust() & 0xffff);
  Self(info)->sdk_->setDebugIP(address, port);
}

NAN_METHOD(KlsSDKJS::SetHttpProxy) {
  // All four arguments are required; a proxy without user or password still needs strings in those
  // places.
  if (!info[0]->IsString() || !info[1]->IsInt32() || !info[2]->IsString() || !info[3]->IsString()) {
    return ThrowScriptError(kArgumentsError);
  }
  kx::strutf8 address(ScriptTextUpToNul(info[0]));
  const auto port = static_cast<uint16_t>(Nan::To<int32_t>(info[1]).FromJust() & 0xffff);
  kx::strutf8 user(ScriptTextUpToNul(info[2]));
  kx::strutf8 password(ScriptTextUpToNul(info[3]));
  Self(info)->sdk_->setHttpProxy(address, port, user, password);
}

NAN_METHOD(KlsSDKJS::SetLoginType) {
  if (!info[0]->IsInt32()) return ThrowScriptError("the argument type must be int");
  Self(info)->sdk_->setLoginType(static_cast<KlsLoginType>(Nan::To<int32_t>(info[0]).FromJust()));
}

NAN_METHOD(KlsSDKJS::GetLoginManager) {
  v8::Local<v8::Object> manager;
  // Each call makes a new manager object with its own handler over the same SDK, so two of them
  // don't overwrite each other's login functions. If construction threw, no return value is set
  // and the exception goes to the script.
  if (KlsLoginManagerJS::NewInstanceFor(Self(info)->sdk_).ToLocal(&manager)) info.GetReturnValue().Set(manager);
}

}  // namespace cirrola
