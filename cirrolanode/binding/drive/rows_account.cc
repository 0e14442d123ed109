// Account, team and context methods: synchronous calls on the instance, the
// context setters and the two worker-thread methods.
#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cirrola_sdk_v8.h"
#include "drive_context.h"
#include "drive_method.h"
#ifdef CIRROLA_HAVE_TRANSPORT
#include "error_text_table.h"
#endif
#ifdef CIRROLA_HAVE_SCRIPT_CONTEXTS
#include "cirrola_context.h"
#include "cirrola_global_context.h"
#endif

namespace cirrola {
namespace drive {
namespace {

// One line in one write of the stream, so lines of other threads never
// split it.
void Trace(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void Destroy(const Info& info) { Nan::ObjectWrap::Unwrap<CirrolaSDKV8>(info.Holder())->MarkDestroyed(); }
void Version(const Info& info) { info.GetReturnValue().Set(Nan::New("1.0.1").ToLocalChecked()); }
void Reset(const Info& info) { SdkOf(info)->reset(); }
void PresetLocalServices(const Info& info) { SdkOf(info)->presetLocalServices(); }
void Nothing(const Info&) {}

#ifdef CIRROLA_HAVE_SCRIPT_CONTEXTS
// registerContext(contextObject): the instance sends through a new context
// around the script's CirrolaContextV8 object.
void RegisterContext(const Info& info) {
  Trace("registerContext is ");
  if (info.Length() < 1 || !Frame::Present(info[0])) return;
  v8::Local<v8::Object> object;
  if (!Nan::To<v8::Object>(info[0]).ToLocal(&object)) return;
  SdkOf(info)->registerContext(CirrolaContext::Create(object));
}

// registerGlobalContext(globalContextObject): trace lines go to that object,
// for every instance.
void RegisterGlobalContext(const Info& info) {
  if (info.Length() < 1 || !Frame::Present(info[0])) return;
  v8::Local<v8::Object> object;
  if (!Nan::To<v8::Object>(info[0]).ToLocal(&object)) return;
  kxCirrolaSDK::registerGlobalContext(CirrolaGlobalContext::Create(object));
}
#endif

void SetUin(const Info& info) {
  int64_t uin = 0;
  {
    Frame frame(info);
    I64::Read(frame, 0, &uin);
  }
  std::shared_ptr<CirrolaContextValues> context = ContextValuesOf(SdkOf(info));
  std::printf("the context is %p\n", static_cast<void*>(context.get()));
  if (context) std::printf("%" PRId64 "\n", context->accountNumber());
  std::fflush(stdout);
  if (context) context->setAccountNumber(uin);
}

void SetBuzzType(const Info& info) {
  int32_t type = 0;
  {
    Frame frame(info);
    I32::Read(frame, 0, &type);
  }
  if (auto context = ContextValuesOf(SdkOf(info))) context->setBusinessType(type);
}

void SetCachePath(const Info& info) {
  std::string path;
  {
    Frame frame(info);
    Str::Read(frame, 0, &path);
  }
  if (auto context = ContextValuesOf(SdkOf(info))) context->setCachePathValue(path);
}

void SetCurrentTeam(const Info& info) {
  int64_t team = 0;
  {
    Frame frame(info);
    I64::Read(frame, 0, &team);
  }
  SdkOf(info)->setCurrentTeam(static_cast<uint64_t>(team));
}

// One team switch at a time per instance. A switch is a bracket: door
// closed, reset, new team number, door open. Two overlapping switches would
// let one reopen the door while the other is still between reset and its
// store, and the older number could be stored last; so the script thread's
// form and the worker's form both run the bracket under this lock. Nothing
// in the bracket waits for the script thread.
std::mutex& TeamSwitchLock(kxCirrolaSDK* sdk) {
  static auto* guard = new std::mutex();
  static auto* locks = new std::map<kxCirrolaSDK*, std::unique_ptr<std::mutex>>();  // instances never go
  std::lock_guard<std::mutex> hold(*guard);
  std::unique_ptr<std::mutex>& lock = (*locks)[sdk];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

void TraceDoor(kxCirrolaSDK* sdk, const char* after) {
  std::printf("CirrolaSDKV8::setTeamUin isDoorClose:%d%s\n", sdk->isDoorClose() ? 1 : 0, after);
  std::fflush(stdout);
}

// setTeamUin(team): the switch on the script thread, returning 0.
// setTeamUin(team, fn): the switch on a worker thread, then fn(0).
void SetTeamUin(const Info& info) {
  Frame frame(info);
  int64_t team = 0;
  I64::Read(frame, 0, &team);
  kxCirrolaSDK* sdk = SdkOf(info);
  if (info.Length() < 2) {
    {
      std::lock_guard<std::mutex> hold(TeamSwitchLock(sdk));
      std::shared_ptr<CirrolaContextValues> context = ContextValuesOf(sdk);
      Trace("CirrolaSDKV8::setTeamUin before door close");
      sdk->doorClose();
      Trace("CirrolaSDKV8::setTeamUin before reset");
      sdk->reset();
      Trace("CirrolaSDKV8::setTeamUin before set team uin");
      if (context) context->setTeamNumber(team);
      sdk->doorOpen();
    }
    Trace("CirrolaSDKV8::setTeamUin before return");
    info.GetReturnValue().Set(Nan::New<v8::Int32>(0));
    return;
  }
  auto pending = std::make_shared<Pending>(ReadFunction(frame, 1));
  std::thread([sdk, team, pending] {
    std::shared_ptr<CirrolaContextValues> context;
    {
      std::lock_guard<std::mutex> hold(TeamSwitchLock(sdk));
      context = ContextValuesOf(sdk);
      Trace("CirrolaSDKV8::setTeamUin before door close");
      sdk->doorClose();
      TraceDoor(sdk, "before reset");
      sdk->reset();
      Trace("CirrolaSDKV8::setTeamUin before set team uin");
      if (context) context->setTeamNumber(team);  // no context: nowhere to store it; the switch goes on
      sdk->doorOpen();
    }
    DriveResultsQueue()->post([pending] { Results<Code>::Deliver(pending, std::make_tuple(0)); });
    TraceDoor(sdk, "at last");
  }).detach();
}

// callback(value): a worker thread posts a call of value(5) to the script
// thread; a value that is not a function is not called.
void Callback(const Info& info) {
  v8::Local<v8::Value> value = info.Length() > 0 ? info[0] : v8::Local<v8::Value>(Nan::Undefined());
  auto held = MakeSafePersistent(value);
  auto pending = std::make_shared<Pending>(nullptr);
  std::thread([held, pending] {
    DriveResultsQueue()->post([held, pending] {
      Nan::HandleScope scope;
      v8::Local<v8::Value> fn = held->Get();
      if (!fn->IsFunction()) return;
      v8::Local<v8::Value> argv[1] = {Nan::New<v8::Int32>(5)};
      CallScript(fn.As<v8::Function>(), 1, argv);
    });
  }).detach();
}

#ifdef CIRROLA_HAVE_TRANSPORT
void GetErrCodeInfo(const Info& info) {
  int32_t code = 0;
  {
    Frame frame(info);
    I32::Read(frame, 0, &code);
  }
  std::string text;
  lookupErrorText(code, &text);
  info.GetReturnValue().Set(Nan::New(text).ToLocalChecked());
}
#endif

}  // namespace

std::vector<DriveMethod> AccountMethods() {
  return {
      {"destroy", Destroy},
      {"version", Version},
      {"reset", Reset},
      {"presetLocalServices", PresetLocalServices},
#ifdef CIRROLA_HAVE_SCRIPT_CONTEXTS
      {"registerContext", RegisterContext},
      {"registerGlobalContext", RegisterGlobalContext},
#endif
      {"getContext", Nothing},
      {"getGlobalContext", Nothing},
      {"setUin", SetUin},
      {"setBuzzType", SetBuzzType},
      {"setCachePath", SetCachePath},
      {"setCurrentTeam", SetCurrentTeam},
      {"setTeamUin", SetTeamUin},
      {"callback", Callback},
#ifdef CIRROLA_HAVE_TRANSPORT
      {"getErrCodeInfo", GetErrCodeInfo},
#endif
  };
}

}  // namespace drive
}  // namespace cirrola
