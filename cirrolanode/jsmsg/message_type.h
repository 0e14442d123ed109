// The data tables behind every message script class: one MessageType per
// message, one FieldInfo per field, emitted by tools/jsmsg_gen. The script
// behaviour of each field comes from its kind in field_kinds.h; the tables only
// name the kind and the field's generated accessors.
#ifndef CIRROLANODE_JSMSG_MESSAGE_TYPE_H_
#define CIRROLANODE_JSMSG_MESSAGE_TYPE_H_

#include <nan.h>

#include <memory>

namespace google {
namespace protobuf {
class MessageLite;
}  // namespace protobuf
}  // namespace google

namespace czv8 {
namespace jsmsg {

using Lite = google::protobuf::MessageLite;

// Nesting limit of the plain-object conversions (the same as protobuf's parse
// limit): a deeper or cyclic object, or a deeper message, ends in a script
// error instead of exhausting the native stack.
constexpr int kMaxDepth = 100;

struct FieldInfo {
  const char* name;
  bool repeated;
  // Script methods in registration order: a singular field has 2 (read,
  // "set_"), a list 6 ("set_", read, "set_..._at_index", "..._at_index",
  // "add_", "..._size").
  Nan::FunctionCallback methods[6];
  // The field's value in a plain object: null when unset. Empty when a script
  // exception is pending (nesting too deep).
  v8::MaybeLocal<v8::Value> (*to_plain)(const Lite& msg, int depth);
  // Stores a plain value that is neither null nor undefined. False when a
  // script exception is pending.
  bool (*from_plain)(Lite* msg, v8::Local<v8::Value> value, int depth);
};

// Script-side state of one class, set by its registration (script thread).
struct ClassHandles {
  Nan::Persistent<v8::FunctionTemplate> tmpl;
  Nan::Persistent<v8::Function> constructor;
  std::unique_ptr<v8::Eternal<v8::String>[]> keys;  // field names, internalized
};

struct MessageType {
  const char* name;
  const FieldInfo* fields;
  int field_count;
  const Lite& (*default_instance)();
  ClassHandles* handles;
};

template <class M>
const Lite& DefaultOf() {
  return M::default_instance();
}

}  // namespace jsmsg

// The type table of message class M; one specialization per message, emitted
// by the generator.
template <class M>
const jsmsg::MessageType& TypeOf();

}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_MESSAGE_TYPE_H_
