/*
 * Lets scripts store login values and start logins on the login manager of an SDK. Methods check
 * their arguments first and the manager second, so a wrong argument is reported even on an object
 * without a manager. Login and LoginMap then install the four script functions, count the login on
 * the handler and call the SDK, in that order. Events come back through that one handler, so a
 * later login on the same object also replaces the functions an earlier, unsettled login will
 * report to.
 */
#include "kls_login_manager_js.h"

#include <string>

#include "login_hex.h"
#include "script_values.h"
#include "transport_trace.h"

namespace cirrola {
namespace {

constexpr char kArgumentsError[] = "The arguments type don't match";
constexpr char kNoManagerError[] =
    "no login manager: use the object that KlsSDKJSObject.getLoginManager returns";

using Class = ScriptClass<KlsLoginManagerJS>;

// Arguments |first| to |first| + 3 are all functions.
bool FourFunctionsAt(Nan::NAN_METHOD_ARGS_TYPE info, int first) {
  // Missing arguments read as undefined, so a call with too few arguments fails here as well.
  for (int i = first; i < first + 4; ++i) {
    if (!info[i]->IsFunction()) return false;
  }
  return true;
}

// Call only after FourFunctionsAt has passed, since As is a cast and not a conversion. The
// functions go into persistent holders because the local handles end with the script call, long
// before an event may arrive.
KlsLoginCallbackJS::Functions FunctionsAt(Nan::NAN_METHOD_ARGS_TYPE info, int first) {
  KlsLoginCallbackJS::Functions functions;
  for (int i = 0; i < 4; ++i) functions[i] = MakeSafePersistent(info[first + i].As<v8::Function>());
  return functions;
}

}  // namespace

void KlsLoginManagerJS::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Class::Define("KlsLoginManagerJS", New);
  Nan::SetPrototypeMethod(tpl, "setLoginInfoByType", SetLoginInfoByType);
  Nan::SetPrototypeMethod(tpl, "login", Login);
  Nan::SetPrototypeMethod(tpl, "loginMap", LoginMap);
  Nan::SetPrototypeMethod(tpl, "getLoginInfoByType", GetLoginInfoByType);
  Class::Export(exports, tpl, "KlsLoginManagerJS");
}

// |sdk| must not be null: it is dereferenced for its manager.
v8::MaybeLocal<v8::Object> KlsLoginManagerJS::NewInstanceFor(const std::shared_ptr<KlsSDK>& sdk) {
  v8::Local<v8::Object> instance;
  if (!Class::NewInstance().ToLocal(&instance)) return v8::MaybeLocal<v8::Object>();
  auto* self = Unwrap<KlsLoginManagerJS>(instance);
  self->sdk_ = sdk;
  self->manager_ = sdk->getLoginManager();
  return instance;
}

NAN_METHOD(KlsLoginManagerJS::New) {
  if (Class::ForwardedPlainCall(info)) return;
  auto* self = new KlsLoginManagerJS();
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

// On null the script exception has been raised already, so callers just return.
KlsLoginManagerJS* KlsLoginManagerJS::WithManager(Nan::NAN_METHOD_ARGS_TYPE info) {
  auto* self = Unwrap<KlsLoginManagerJS>(info.Holder());
  if (self->manager_ == nullptr) {
    ThrowScriptError(kNoManagerError);
    return nullptr;
  }
  return self;
}

NAN_METHOD(KlsLoginManagerJS::SetLoginInfoByType) {
  if (!info[0]->IsInt32() || !info[1]->IsString()) return ThrowScriptError(kArgumentsError);
  KlsLoginManagerJS* self = WithManager(info);
  if (self == nullptr) return;
  // The text is decoded for every kind here, whereas LoginMap decodes only the kinds that
  // IsByteLoginKind accepts.
  const std::string bytes = LoginHexToBytes(ScriptTextUpToNul(info[1]));
  // The length goes along with the pointer because decoded bytes may contain zeros.
  self->manager_->setLoginInfoByType(Nan::To<int32_t>(info[0]).FromJust(),
                                     kx::strutf8(bytes.data(), static_cast<int32_t>(bytes.size())));
}

NAN_METHOD(KlsLoginManagerJS::Login) {
  if (!info[0]->IsString() || !FourFunctionsAt(info, 1)) return ThrowScriptError(kArgumentsError);
  KlsLoginManagerJS* self = WithManager(info);
  if (self == nullptr) return;
  const kx::strutf8 text(ScriptTextUpToNul(info[0]));
  self->handler_->SetFunctions(FunctionsAt(info, 1));
  // Counted before the SDK is called, so an outcome can't meet a count of zero and be ignored,
  // which would leave the hold in place.
  self->handler_->LoginStarted();
  const int32_t result = self->manager_->login(text, self->handler_);
  // A nonzero result is taken to mean that no outcome will follow, so the hold is given back here.
  if (result != 0) self->handler_->LoginNotStarted();
  info.GetReturnValue().Set(result);
}

NAN_METHOD(KlsLoginManagerJS::LoginMap) {
  if (!info[0]->IsObject() || !FourFunctionsAt(info, 1)) return ThrowScriptError(kArgumentsError);
  KlsLoginManagerJS* self = WithManager(info);
  if (self == nullptr) return;
  WriteTraceLine("Login MAP 1");
  v8::Local<v8::Object> object = info[0].As<v8::Object>();
  v8::Local<v8::Array> names;
  if (!Nan::GetOwnPropertyNames(object).ToLocal(&names)) return;  // the exception is pending
  WriteTraceLine("Login MAP 2");
  // Reading the properties can run script getters and fail midway. The map is therefore completed
  // before the functions are replaced or the login is counted, and an early return leaves an
  // earlier login's functions and hold as they were.
  KlsLoginInfoMap map;
  for (uint32_t i = 0; i < names->Length(); ++i) {
    v8::Local<v8::Value> name;
    v8::Local<v8::Value> property;
    v8::Local<v8::String> value;
    // A getter that throws, or a value without text form (a symbol), leaves
    // its exception pending and nothing is sent.
    if (!Nan::Get(names, i).ToLocal(&name) || !Nan::Get(object, name).ToLocal(&property) ||
        !Nan::To<v8::String>(property).ToLocal(&value)) {
      return;
    }
    // Property names are converted by the script number rules: "16" gives 16, while "abc" is not a
    // number and gives 0, so its value is stored under kind 0.
    const int32_t kind = Nan::To<int32_t>(name).FromMaybe(0);
    WriteTraceLine("Login MAP 3");
    if (IsByteLoginKind(kind)) {
      const std::string bytes = LoginHexToBytes(ScriptTextUpToNul(value));
      map.set(kind, kx::strutf8(bytes.data(), static_cast<int32_t>(bytes.size())));
      WriteTraceLine("Login MAP 4");
    } else {
      map.set(kind, kx::strutf8(ScriptTextUpToNul(value)));
      WriteTraceLine("Login MAP 5");
    }
  }
  WriteTraceLine("Login MAP 6");
  self->handler_->SetFunctions(FunctionsAt(info, 1));
  WriteTraceLine("Login MAP 7");
  self->handler_->LoginStarted();
  const int32_t result = self->manager_->loginMap(map, self->handler_);
  // Same rule as in Login: without a started login the hold must be undone at once.
  if (result != 0) self->handler_->LoginNotStarted();
  WriteTraceLine("Login MAP 8");
  info.GetReturnValue().Set(result);
  WriteTraceLine("Login MAP 9");
  map.clear();
}

NAN_METHOD(KlsLoginManagerJS::GetLoginInfoByType) {
  if (!info[0]->IsInt32()) return ThrowScriptError(kArgumentsError);
  KlsLoginManagerJS* self = WithManager(info);
  if (self == nullptr) return;
  // The value is returned as text for every kind, without the hexadecimal form that
  // LoginInfoToScript gives byte kinds.
  info.GetReturnValue().Set(ScriptString(self->manager_->getLoginInfoByType(Nan::To<int32_t>(info[0]).FromJust())));
}

}  // namespace cirrola
