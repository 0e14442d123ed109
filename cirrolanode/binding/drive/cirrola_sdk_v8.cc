/*
 * Gives scripts a class whose objects carry an SDK instance id and a list cache. Init collects the
 * handlers of the theme tables, puts them on the prototype in the order of MethodOrder and exports
 * the constructor. New builds the objects, and SdkOf leads from a method's receiver through its id
 * to the SDK instance. Init has to run first, because New takes the constructor from the slot that
 * Init fills when it is called without "new".
 */
#include "cirrola_sdk_v8.h"

#include <cstdio>
#include <map>
#include <string>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "drive_method.h"
#ifdef CIRROLA_HAVE_TRANSPORT
#include "error_text_table.h"
#endif
#ifdef CIRROLA_HAVE_SCRIPT_CONTEXTS
#include "cirrola_global_context.h"
#endif

namespace cirrola {

namespace drive {
kxCirrolaSDK* SdkOf(const Info& info) {
  CirrolaSDKV8* self = Nan::ObjectWrap::Unwrap<CirrolaSDKV8>(info.Holder());
  return kxCirrolaSDKRegistry::getInstance(self->id());
}
}  // namespace drive

Nan::Persistent<v8::Function>& CirrolaSDKV8::constructor() {
  // Allocated once and never freed, so no static destructor touches the handle when the process
  // exits.
  static auto* slot = new Nan::Persistent<v8::Function>();
  return *slot;
}

CirrolaSDKV8::~CirrolaSDKV8() {
  std::fputs("~CirrolaSDKV8\n", stdout);
  std::fflush(stdout);
}

void CirrolaSDKV8::Init(v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("CirrolaSDKV8").ToLocalChecked());
  tpl->InstanceTemplate()->SetInternalFieldCount(1);

  std::map<std::string, Nan::FunctionCallback> rows;
  for (auto theme : {
           drive::AccountMethods,
           drive::FileMethods,
           drive::ListingMethods,
           drive::TransferMethods,
           drive::LocalMethods,
           drive::ServiceMethods,
           drive::ShareMethods,
           drive::TeamMethods,
           drive::FeedMethods,
           drive::AlbumMethods,
           drive::SafeBoxMethods,
           drive::PhotoMethods,
           drive::NoteMethods,
           drive::CachedListMethods,
       }) {
    // emplace keeps the first handler when two tables carry the same name.
    for (const drive::DriveMethod& m : theme()) rows.emplace(m.name, m.handler);
  }
  // A listed name without a handler is skipped, and a handler whose name is not listed never
  // reaches the prototype.
  for (const char* name : drive::MethodOrder()) {
    auto it = rows.find(name);
    if (it != rows.end()) Nan::SetPrototypeMethod(tpl, name, it->second);
  }

  v8::Local<v8::Function> fn = Nan::GetFunction(tpl).ToLocalChecked();
  constructor().Reset(fn);
  Nan::Set(exports, Nan::New("CirrolaSDKV8").ToLocalChecked(), fn);
}

void CirrolaSDKV8::New(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  // A plain call is turned into a construction with at most the first argument. If that throws, no
  // return value is set.
  if (!info.IsConstructCall()) {
    v8::Local<v8::Function> cons = Nan::New(constructor());
    v8::Local<v8::Value> argv[1] = {info[0]};
    Nan::MaybeLocal<v8::Object> made = Nan::NewInstance(cons, info.Length() == 0 ? 0 : 1, argv);
    if (!made.IsEmpty()) info.GetReturnValue().Set(made.ToLocalChecked());
    return;
  }
  int32_t id = 0;
  // A missing id, or one that is not a number, becomes 0.
  if (info.Length() > 0 && info[0]->IsNumber()) id = Nan::To<int32_t>(info[0]).FromMaybe(0);
  auto* self = new CirrolaSDKV8(id);
#ifdef CIRROLA_HAVE_TRANSPORT
  fillErrorTexts();
#endif
  // A new object leaves the SDK with an empty global context (no script sink).
#ifdef CIRROLA_HAVE_SCRIPT_CONTEXTS
  kxCirrolaSDK::registerGlobalContext(std::make_shared<CirrolaGlobalContext>());
#else
  kxCirrolaSDK::registerGlobalContext(nullptr);
#endif
  self->Wrap(info.This());
  info.GetReturnValue().Set(info.This());
}

}  // namespace cirrola
