// The lite schema's message classes as cirrolanode registers them, plus
//   __bench.serialize(className, object) -> Buffer   the message's wire bytes
//   __bench.parse(className, buffer)     -> object   a new message read from them
// what the drive road does natively with a request and its answer.
#include <google/protobuf/message_lite.h>
#include <nan.h>
#include <node_buffer.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "cirrola_lite_message_jsmsg.h"

namespace {

using czv8::jsmsg::Lite;
using czv8::jsmsg::MessageType;

// The name index is filled on the first call and kept for the life of the process; it stores
// pointers to the registry's own entries, so those must stay where they are. An unknown name gives
// nullptr, which both callers turn into a TypeError.
const MessageType* TypeNamed(v8::Local<v8::Value> name) {
  static std::unordered_map<std::string, const MessageType*> types;
  if (types.empty()) {
    for (int i = 0; i < czv8::RegisterLiteMessageClassesCount(); ++i) {
      const MessageType& t = czv8::RegisterLiteMessageClassesAt(i);
      types.emplace(t.name, &t);
    }
  }
  auto found = types.find(*Nan::Utf8String(name));
  return found == types.end() ? nullptr : found->second;
}

NAN_METHOD(Serialize) {
  const MessageType* type = TypeNamed(info[0]);
  czv8::jsmsg::MessageWrap* wrap = type ? czv8::jsmsg::MessageWrap::Of(*type, info[1]) : nullptr;
  if (wrap == nullptr) return Nan::ThrowTypeError("serialize(className, message object)");
  const Lite& message = *wrap->message();
  // ByteSizeLong also caches the nested sizes that the serialize call below relies on, so it must
  // run first, with no change to the message in between.
  const size_t size = message.ByteSizeLong();
  // The block comes from malloc because NewBuffer takes it over and releases it with free. An
  // empty message still gets one byte, since malloc(0) may return null; its Buffer has length 0.
  char* data = static_cast<char*>(std::malloc(size ? size : 1));
  message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(data));
  v8::Local<v8::Object> buffer;
  if (Nan::NewBuffer(data, static_cast<uint32_t>(size)).ToLocal(&buffer)) info.GetReturnValue().Set(buffer);
}

NAN_METHOD(Parse) {
  const MessageType* type = TypeNamed(info[0]);
  if (type == nullptr || !node::Buffer::HasInstance(info[1])) {
    return Nan::ThrowTypeError("parse(className, buffer)");
  }
  // Held here so that a failed parse frees the message; release() gives it up only after success.
  std::unique_ptr<Lite> message(type->default_instance().New());
  if (!message->ParseFromArray(node::Buffer::Data(info[1]), static_cast<int>(node::Buffer::Length(info[1])))) {
    return Nan::ThrowError("the bytes are not a message of this class");
  }
  info.GetReturnValue().Set(czv8::jsmsg::NewInstance(*type, nullptr, message.release()));
}

NAN_MODULE_INIT(Init) {
  czv8::RegisterLiteMessageClasses(target);
  v8::Local<v8::Object> bench = Nan::New<v8::Object>();
  Nan::SetMethod(bench, "serialize", Serialize);
  Nan::SetMethod(bench, "parse", Parse);
  // DontEnum keeps __bench out of Object.keys and for-in over the exports.
  Nan::DefineOwnProperty(target, Nan::New("__bench").ToLocalChecked(), bench, v8::DontEnum).FromJust();
}

}  // namespace

NODE_MODULE(jsmsg_bench, Init)
