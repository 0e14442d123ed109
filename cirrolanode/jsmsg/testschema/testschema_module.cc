// Test-only add-on: registers the script classes of jsmsg_test.proto and adds
// hooks that use them the way the drive binding does (shared messages, SDK
// results held and dropped on the native side), plus a serializer so that the
// tests can check presence with an independent reader.
#include <nan.h>

#include <memory>

#include "jsmsg_test.pb.h"
#include "jsmsg_test_jsmsg.h"
#include "value_conv.h"

namespace {

using czv8::jsmsg::Lite;
using czv8::jsmsg::MessageWrap;

// What the "SDK" side holds (script thread only).
std::shared_ptr<jsmsgtest::AllKinds> g_sdk_result;
std::shared_ptr<jsmsgtest::AllKinds> g_shared;

MessageWrap* AnyMessage(v8::Local<v8::Value> value) {
  for (int i = 0; i < czv8::RegisterTestMessageClassesCount(); ++i) {
    if (MessageWrap* w = MessageWrap::Of(czv8::RegisterTestMessageClassesAt(i), value)) return w;
  }
  return nullptr;
}

// sdkResult(text): the SDK makes a result message and keeps a share of it.
NAN_METHOD(SdkResult) {
  g_sdk_result = std::make_shared<jsmsgtest::AllKinds>();
  g_sdk_result->set_f_string(*Nan::Utf8String(info[0]));
  info.GetReturnValue().Set(czv8::AllKinds::newInstance(g_sdk_result));
}

// dropSdkResult(): the SDK lets go of its share; returns how many shares are left.
NAN_METHOD(DropSdkResult) {
  std::weak_ptr<jsmsgtest::AllKinds> weak = g_sdk_result;
  g_sdk_result.reset();
  info.GetReturnValue().Set(static_cast<double>(weak.use_count()));
}

NAN_METHOD(NullResult) {
  info.GetReturnValue().Set(czv8::AllKinds::newInstance(std::shared_ptr<jsmsgtest::AllKinds>()));
}

NAN_METHOD(AdoptedResult) {
  auto* m = new jsmsgtest::AllKinds();
  m->set_f_int32(7);
  info.GetReturnValue().Set(czv8::AllKinds::newInstance(m));
}

NAN_METHOD(EmptyResult) { info.GetReturnValue().Set(czv8::AllKinds::newInstance()); }

// deepTree(n): a Tree whose "child" chain goes n levels below the top, the
// last named "deep", made natively as a parsed answer could be.
NAN_METHOD(DeepTree) {
  const int levels = Nan::To<int32_t>(info[0]).FromMaybe(0);
  auto* top = new jsmsgtest::Tree();
  jsmsgtest::Tree* t = top;
  for (int i = 0; i < levels; ++i) t = t->mutable_child();
  t->set_name("deep");
  info.GetReturnValue().Set(czv8::Tree::newInstance(top));
}

// takeShared(obj): what a drive method does with an AllKinds argument. Returns
// whether the shared message is the very message the object shows, or null
// when obj is not an AllKinds object.
NAN_METHOD(TakeShared) {
  MessageWrap* w = czv8::AllKinds::Unwrap(info[0]);
  if (!w) return info.GetReturnValue().SetNull();
  g_shared = czv8::AllKinds::shared_message(*w);
  info.GetReturnValue().Set(Nan::New(g_shared.get() == w->message()));
}

// sharedString(): f_string of the message taken by takeShared.
NAN_METHOD(SharedString) {
  if (!g_shared) return info.GetReturnValue().SetNull();
  info.GetReturnValue().Set(Nan::New(g_shared->f_string()).ToLocalChecked());
}

NAN_METHOD(ReleaseShared) { g_shared.reset(); }

// serialize(obj): the wire bytes (hex) of the message an object shows.
NAN_METHOD(Serialize) {
  MessageWrap* w = AnyMessage(info[0]);
  if (!w) return Nan::ThrowTypeError("not a message object");
  std::string bytes = w->message()->SerializePartialAsString();
  info.GetReturnValue().Set(Nan::New(czv8::jsmsg::HexOf(bytes)).ToLocalChecked());
}

// isInitialized(obj): whether every required field is set.
NAN_METHOD(IsInitialized) {
  MessageWrap* w = AnyMessage(info[0]);
  if (!w) return Nan::ThrowTypeError("not a message object");
  info.GetReturnValue().Set(Nan::New(w->message()->IsInitialized()));
}

// ownerShares(obj): shares of the top-level message the object's tree hangs on.
NAN_METHOD(OwnerShares) {
  MessageWrap* w = AnyMessage(info[0]);
  if (!w) return Nan::ThrowTypeError("not a message object");
  info.GetReturnValue().Set(static_cast<double>(w->owner().use_count()));
}

// showsWhole(obj): whether the object shows a top-level message of its own.
NAN_METHOD(ShowsWhole) {
  MessageWrap* w = AnyMessage(info[0]);
  if (!w) return Nan::ThrowTypeError("not a message object");
  info.GetReturnValue().Set(Nan::New(w->ShowsWholeMessage()));
}

NAN_MODULE_INIT(Init) {
  czv8::RegisterTestMessageClasses(target);
  v8::Local<v8::Object> hooks = Nan::New<v8::Object>();
  Nan::SetMethod(hooks, "sdkResult", SdkResult);
  Nan::SetMethod(hooks, "dropSdkResult", DropSdkResult);
  Nan::SetMethod(hooks, "nullResult", NullResult);
  Nan::SetMethod(hooks, "adoptedResult", AdoptedResult);
  Nan::SetMethod(hooks, "emptyResult", EmptyResult);
  Nan::SetMethod(hooks, "deepTree", DeepTree);
  Nan::SetMethod(hooks, "takeShared", TakeShared);
  Nan::SetMethod(hooks, "sharedString", SharedString);
  Nan::SetMethod(hooks, "releaseShared", ReleaseShared);
  Nan::SetMethod(hooks, "serialize", Serialize);
  Nan::SetMethod(hooks, "isInitialized", IsInitialized);
  Nan::SetMethod(hooks, "ownerShares", OwnerShares);
  Nan::SetMethod(hooks, "showsWhole", ShowsWhole);
  // Non-enumerable, so that the exports list only the message classes.
  Nan::DefineOwnProperty(target, Nan::New("__hooks").ToLocalChecked(), hooks, v8::DontEnum).FromJust();
}

}  // namespace

NODE_MODULE(jsmsg_testschema, Init)
