/*
 * Exposes the script class whose construction installs a new process-wide sender and whose
 * SetKlsSDK then gives that sender its SDK. The sender belongs to the process and not to the
 * instance, so SetKlsSDK acts on whichever sender is current. One native callback serves all the
 * getter methods and tells them apart by slot number.
 */
#include "cirrola_context_v8.h"

#include <array>

#include "kls_sdk_js.h"
#include "script_values.h"
#include "sender_registry.h"
#include "transport_trace.h"

namespace cirrola {
namespace {

// Must equal the number of names below: extra names do not compile, and missing ones would leave
// null pointers for Init to read. A name's position is its slot.
constexpr int kGetterCount = 17;
constexpr std::array<const char*, kGetterCount> kGetterNames = {
    "getCachePath", "getDocumentPath", "getDeviceName", "getDeviceInfo",  "getScreenSize",
    "getWifiBssid", "getNetworkType",  "getNetworkStatus", "getPlatform", "getUin",
    "getLoginType", "getOpenID",       "getOpenKey",    "getAccessToken", "getRefreshToken",
    "netServiceCrashReport", "parseNoteContent"};

using Class = ScriptClass<CirrolaContextV8>;
// The functions given to the getter methods, one slot per method, shared by
// every instance. Kept, never called.
std::array<Nan::Persistent<v8::Function>, kGetterCount>& KeptFunctions() {
  // Allocated on first use and never freed, so no destructor touches these handles at process
  // exit.
  static auto* slots = new std::array<Nan::Persistent<v8::Function>, kGetterCount>();
  return *slots;
}

}  // namespace

void CirrolaContextV8::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Class::Define("CirrolaContextV8", New);
  for (int i = 0; i < kGetterCount; ++i) {
    // Each method knows its slot through its data value.
    v8::Local<v8::Signature> signature = Nan::New<v8::Signature>(tpl);
    // The signature makes V8 reject receivers not made from this template. For example, i = 9
    // creates getUin, and KeepFunction later reads that 9 back from info.Data().
    v8::Local<v8::FunctionTemplate> method =
        Nan::New<v8::FunctionTemplate>(KeepFunction, Nan::New<v8::Int32>(i), signature);
    v8::Local<v8::String> name = Nan::New(kGetterNames[i]).ToLocalChecked();
    method->SetClassName(name);
    tpl->PrototypeTemplate()->Set(name, method);
  }
  Nan::SetPrototypeMethod(tpl, "SetKlsSDK", SetKlsSDK);
  Class::Export(exports, tpl, "CirrolaContextV8");
}

bool CirrolaContextV8::IsInstance(v8::Local<v8::Value> value) {
  return Class::IsInstance(value);
}

NAN_METHOD(CirrolaContextV8::New) {
  // This check comes before the sender is replaced, so a call already dealt with here does not
  // replace it as well.
  if (Class::ForwardedPlainCall(info)) return;
  // Requests sent from now on go through a sender without SDK until SetKlsSDK.
  ReplaceProcessSender();
  auto* self = new CirrolaContextV8();
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(CirrolaContextV8::KeepFunction) {
  if (!info[0]->IsFunction()) return ThrowScriptError("invalid parameter[0]:must be function");
  // FromJust cannot fail, because Init stored an Int32 as the data value.
  const int slot = Nan::To<int32_t>(info.Data()).FromJust();
  // The handle is strong: the function stays alive until the same method is given another one, on
  // any instance.
  KeptFunctions()[slot].Reset(info[0].As<v8::Function>());
}

NAN_METHOD(CirrolaContextV8::SetKlsSDK) {
  KlsSDKJS* kls = KlsSDKJS::FromValue(info[0]);
  if (kls == nullptr) return ThrowScriptError("param must be KlsSDKV8 Object");
  TRANSPORT_TRACE(" klsSDKv8->GetKlsSDK()\t:" << static_cast<const void*>(kls->GetKlsSDK().get()));
  // With no current sender the SDK is not stored anywhere and the call ends without an error.
  if (std::shared_ptr<CSenderContext> sender = ProcessSender()) sender->SetKlsSdk(kls->GetKlsSDK());
}

}  // namespace cirrola
