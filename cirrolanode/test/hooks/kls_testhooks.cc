// Test-only add-on: the SDK contexts and network-service classes, plus hooks
// that play the cloud-drive SDK's part: they register a context and a global
// context the way the drive binding does, and call them from threads of
// their own as the SDK does. Never shipped.
#include <nan.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_info_object.h"
#include "cirrola_context.h"
#include "cirrola_context_v8.h"
#include "cirrola_global_context.h"
#include "cirrola_global_context_v8.h"
#include "cirrolasdk/kx_cirrola_sdk.h"
#include "drive/drive_context.h"
#include "kls_error_info_js.h"
#include "kls_login_manager_js.h"
#include "kls_push_info_object.h"
#include "kls_sdk_js.h"
#include "safe_destroy_persistent.h"
#include "script_call.h"
#include "v8_task_service.h"

namespace cirrola {
namespace {

// The context the hooks hand to the SDK. Guarded because the hooks' threads read it.
std::mutex& Lock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::shared_ptr<CirrolaContext>& Context() {
  static auto* context = new std::shared_ptr<CirrolaContext>();
  return *context;
}
std::shared_ptr<CirrolaContext> CurrentContext() {
  std::lock_guard<std::mutex> hold(Lock());
  return Context();
}

CirrolaV8TaskService& Answers() {
  static auto* queue = new CirrolaV8TaskService();
  return *queue;
}

// registerContext(object): a new context over the object replaces the held one.
NAN_METHOD(RegisterContext) {
  if (!info[0]->IsObject()) return Nan::ThrowTypeError("registerContext(object)");
  std::shared_ptr<CirrolaContext> context = CirrolaContext::Create(info[0].As<v8::Object>());
  std::lock_guard<std::mutex> hold(Lock());
  Context() = context;
}

// releaseContext(): the held context is let go on another thread, as the SDK may.
NAN_METHOD(ReleaseContext) {
  std::shared_ptr<CirrolaContext> context;
  {
    std::lock_guard<std::mutex> hold(Lock());
    context.swap(Context());
  }
  std::thread([context]() mutable { context.reset(); }).join();
}

// registerGlobalContext(object | undefined): registers with the cloud-drive
// SDK a context over the object, or the empty form for undefined.
NAN_METHOD(RegisterGlobalContext) {
  if (info[0]->IsObject()) {
    kxCirrolaSDK::registerGlobalContext(CirrolaGlobalContext::Create(info[0].As<v8::Object>()));
  } else {
    kxCirrolaSDK::registerGlobalContext(std::make_shared<CirrolaGlobalContext>());
  }
}

// traceFromThreads(threads, lines, level): each thread writes |lines| lines
// "t<thread> <i>" through the SDK's global context.
NAN_METHOD(TraceFromThreads) {
  const int threads = Nan::To<int32_t>(info[0]).FromJust();
  const int lines = Nan::To<int32_t>(info[1]).FromJust();
  const int32_t level = Nan::To<int32_t>(info[2]).FromJust();
  std::shared_ptr<kxCirrolaSDKGlobalContext> context = kxCirrolaSDK::getGlobalContext();
  if (!context) return;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([context, t, lines, level] {
      for (int i = 0; i < lines; ++i) context->traceLog("t" + std::to_string(t) + " " + std::to_string(i), level);
    });
  }
  for (auto& w : workers) w.join();
}

// contextValues(): what the held context answers, asked from another thread.
NAN_METHOD(ContextValues) {
  std::shared_ptr<CirrolaContext> context = CurrentContext();
  if (!context) return;
  struct Answers {
    int64_t uin, team, width = -1, height = -1;
    int32_t buzz, network, login;
    std::string cache, document, token, note;
  } a;
  std::thread([&] {
    a.uin = context->getUin();
    a.team = context->getTeamUin();
    a.buzz = context->getBuzzType();
    a.cache = context->getCachePath();
    a.document = context->getDocumentPath();
    a.token = context->getAccessToken();
    a.network = context->getNetworkType();
    a.login = context->getLoginType();
    a.note = context->parseNoteContent("note text");
    context->getScreenSize(&a.width, &a.height);
    context->cancelAllRequest();
    context->netServiceCrashReport("crash text");
  }).join();
  v8::Local<v8::Object> out = Nan::New<v8::Object>();
  Nan::Set(out, Nan::New("uin").ToLocalChecked(), Nan::New<v8::Number>(static_cast<double>(a.uin)));
  Nan::Set(out, Nan::New("teamUin").ToLocalChecked(), Nan::New<v8::Number>(static_cast<double>(a.team)));
  Nan::Set(out, Nan::New("buzzType").ToLocalChecked(), Nan::New<v8::Int32>(a.buzz));
  Nan::Set(out, Nan::New("cachePath").ToLocalChecked(), Nan::New(a.cache).ToLocalChecked());
  Nan::Set(out, Nan::New("documentPath").ToLocalChecked(), Nan::New(a.document).ToLocalChecked());
  Nan::Set(out, Nan::New("accessToken").ToLocalChecked(), Nan::New(a.token).ToLocalChecked());
  Nan::Set(out, Nan::New("networkType").ToLocalChecked(), Nan::New<v8::Int32>(a.network));
  Nan::Set(out, Nan::New("loginType").ToLocalChecked(), Nan::New<v8::Int32>(a.login));
  Nan::Set(out, Nan::New("note").ToLocalChecked(), Nan::New(a.note).ToLocalChecked());
  Nan::Set(out, Nan::New("screen").ToLocalChecked(),
           Nan::New(std::to_string(a.width) + "x" + std::to_string(a.height)).ToLocalChecked());
  info.GetReturnValue().Set(out);
}

// setContextValues({uin, teamUin, buzzType, cachePath}), written from another
// thread as the drive binding's team worker does, through the values
// interface the binding finds on the SDK's context.
NAN_METHOD(SetContextValues) {
  std::shared_ptr<kxCirrolaSDKContext> registered = CurrentContext();
  std::shared_ptr<CirrolaContextValues> context = std::dynamic_pointer_cast<CirrolaContextValues>(registered);
  if (!context || !info[0]->IsObject()) return;
  v8::Local<v8::Object> in = info[0].As<v8::Object>();
  auto number = [&](const char* key) {
    return Nan::To<double>(Nan::Get(in, Nan::New(key).ToLocalChecked()).ToLocalChecked()).FromMaybe(0);
  };
  const int64_t uin = static_cast<int64_t>(number("uin"));
  const int64_t team = static_cast<int64_t>(number("teamUin"));
  const int32_t buzz = static_cast<int32_t>(number("buzzType"));
  Nan::Utf8String path(Nan::Get(in, Nan::New("cachePath").ToLocalChecked()).ToLocalChecked());
  const std::string cache(*path, path.length());
  std::thread([=] {
    context->setAccountNumber(uin);
    context->setTeamNumber(team);
    context->setBusinessType(buzz);
    context->setCachePathValue(cache);
  }).join();
}

// contextSendRequest(command, bytes, fn): the SDK's request from one of its
// threads; fn(code, Buffer) on the script thread once the completion ran.
NAN_METHOD(ContextSendRequest) {
  std::shared_ptr<CirrolaContext> context = CurrentContext();
  if (!context || !info[0]->IsString() || !node::Buffer::HasInstance(info[1]) || !info[2]->IsFunction()) {
    return Nan::ThrowTypeError("contextSendRequest(command, Buffer, fn) after registerContext");
  }
  const std::string command = *Nan::Utf8String(info[0]);
  const std::string bytes(node::Buffer::Data(info[1]), node::Buffer::Length(info[1]));
  CallbackPtr fn = MakeSafePersistent(info[2].As<v8::Function>());
  Answers().Hold();
  std::thread([context, command, bytes, fn] {
    context->sendRequest(command, bytes.data(), static_cast<int32_t>(bytes.size()),
                         [fn](int32_t code, const char* data, int32_t length) {
                           std::string answer = data ? std::string(data, static_cast<size_t>(length)) : std::string();
                           Answers().post([fn, code, answer] {
                             Nan::HandleScope scope;
                             v8::Local<v8::Value> argv[] = {
                                 Nan::New<v8::Int32>(code),
                                 Nan::CopyBuffer(answer.data(), static_cast<uint32_t>(answer.size())).ToLocalChecked()};
                             CallScript(fn, 2, argv);
                             Answers().Unhold();
                           });
                         });
  }).detach();
}

// sdkSubItemCount(id, dirKey, fn): the held context is registered with the
// cloud-drive SDK instance |id|, which then counts the directory's items over
// it; fn(code, count) on the script thread.
NAN_METHOD(SdkSubItemCount) {
  if (!info[0]->IsInt32() || !info[1]->IsString() || !info[2]->IsFunction()) {
    return Nan::ThrowTypeError("sdkSubItemCount(id, dirKey, fn)");
  }
  kxCirrolaSDK* sdk = kxCirrolaSDKRegistry::getInstance(Nan::To<int32_t>(info[0]).FromJust());
  sdk->registerContext(CurrentContext());
  CallbackPtr fn = MakeSafePersistent(info[2].As<v8::Function>());
  Answers().Hold();
  sdk->fetchDirSubItemCount(*Nan::Utf8String(info[1]), [fn](uint32_t count, int32_t code) {
    Answers().post([fn, count, code] {
      Nan::HandleScope scope;
      v8::Local<v8::Value> argv[] = {Nan::New<v8::Int32>(code), Nan::New<v8::Uint32>(count)};
      CallScript(fn, 2, argv);
      Answers().Unhold();
    });
  });
}

NAN_MODULE_INIT(InitHooks) {
  v8::Local<v8::Object> exports = target;
  CirrolaContextV8::Init(exports);
  CirrolaGlobalContextV8::Init(exports);
  KlsSDKJS::Init(exports);
  AppInfoObject::Init(exports);
  KlsPushInfoObject::Init(exports);
  KlsErrorInfoJS::Init(exports);
  KlsLoginManagerJS::Init(exports);
  Nan::SetMethod(target, "registerContext", RegisterContext);
  Nan::SetMethod(target, "releaseContext", ReleaseContext);
  Nan::SetMethod(target, "registerGlobalContext", RegisterGlobalContext);
  Nan::SetMethod(target, "traceFromThreads", TraceFromThreads);
  Nan::SetMethod(target, "contextValues", ContextValues);
  Nan::SetMethod(target, "setContextValues", SetContextValues);
  Nan::SetMethod(target, "contextSendRequest", ContextSendRequest);
  Nan::SetMethod(target, "sdkSubItemCount", SdkSubItemCount);
}

}  // namespace
}  // namespace cirrola

NODE_MODULE(kls_testhooks, cirrola::InitHooks)
