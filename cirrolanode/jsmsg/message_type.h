// The data tables behind every message script class: one MessageType per
// message, one FieldInfo per field, emitted by tools/jsmsg_gen. A field's row
// names its kind and points at the few accessor thunks of its kind (the *Ops
// structs below, made by field_ops.h over the field's generated accessors);
// the script behaviour of each kind is written once, in field_access.cc.
#ifndef CIRROLANODE_JSMSG_MESSAGE_TYPE_H_
#define CIRROLANODE_JSMSG_MESSAGE_TYPE_H_

#include <cstdint>
#include <string>

namespace google {
namespace protobuf {
class MessageLite;
}  // namespace protobuf
}  // namespace google

namespace czv8 {
namespace jsmsg {

using Lite = google::protobuf::MessageLite;
struct MessageType;

// Nesting limit of the plain-object conversions (the same as protobuf's parse
// limit): a deeper or cyclic object, or a deeper message, ends in a script
// error instead of exhausting the native stack.
constexpr int kMaxDepth = 100;

enum class Kind : uint8_t {
  kNumber,  // int32, sint32, uint32, int64, uint64, float, double
  kBool,
  kEnum,
  kString,
  kBytes,
  kMessage,
  kNumberList,
  kStringList,
  kBytesList,
  kMessageList,
};

inline bool IsList(Kind k) { return k >= Kind::kNumberList; }

// Accessor thunks per kind. Numbers cross as script doubles: `get` gives the
// Number a script sees, `set`/`add` store a Number with the field type's
// conversion.
struct NumberOps {
  bool (*has)(const Lite&);
  double (*get)(const Lite&);
  void (*set)(Lite*, double);
};
struct BoolOps {
  bool (*has)(const Lite&);
  bool (*get)(const Lite&);
  void (*set)(Lite*, bool);
};
struct EnumOps {
  bool (*has)(const Lite&);
  int32_t (*get)(const Lite&);
  void (*set)(Lite*, int32_t);  // only values that `valid` accepts
  bool (*valid)(int32_t);
  const int32_t* values;  // the enumeration's values, as the schema lists them
  int value_count;
};
struct TextOps {  // string and bytes
  bool (*has)(const Lite&);
  const std::string& (*get)(const Lite&);
  std::string* (*mut)(Lite*);  // marks present
};
struct MessageOps {
  bool (*has)(const Lite&);
  const Lite& (*get)(const Lite&);  // the default instance while absent
  Lite* (*mut)(Lite*);              // creates when absent; marks present
  void (*clear)(Lite*);             // clears in place; unmarks
  const MessageType& (*sub)();
};
struct NumberListOps {
  int (*size)(const Lite&);
  double (*get)(const Lite&, int);
  void (*set)(Lite*, int, double);
  void (*add)(Lite*, double);
  void (*clear)(Lite*);
};
struct TextListOps {
  int (*size)(const Lite&);
  const std::string& (*get)(const Lite&, int);
  std::string* (*mut)(Lite*, int);
  std::string* (*add)(Lite*);
  void (*clear)(Lite*);
};
struct MessageListOps {
  int (*size)(const Lite&);
  const Lite& (*get)(const Lite&, int);
  Lite* (*mut)(Lite*, int);
  Lite* (*add)(Lite*);  // reuses an element object left by a clear
  void (*clear)(Lite*);  // keeps the element objects for reuse
  const MessageType& (*sub)();
};

struct FieldInfo {
  const char* name;
  Kind kind;
  const void* ops;  // the *Ops struct of `kind`
};

// Script-side state of one class (message_wrap.h), made by its registration
// and kept for the life of the process (script thread).
struct ClassHandles;
struct ClassSlot {
  ClassHandles* handles = nullptr;
};

struct MessageType {
  const char* name;
  const FieldInfo* fields;
  int field_count;
  const Lite& (*default_instance)();
  ClassSlot* slot;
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
