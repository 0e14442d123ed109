// The script class of one lite message, as the rest of the add-on uses it:
// czv8::X (an alias of czv8::Message<cirrola::X>, declared for every message in
// the generated <schema>_jsmsg.h). Script thread only; the shared pointers it
// hands out may be released on any thread.
//
//   czv8::FileItem::IsInstance(value)        a script object of class FileItem?
//   czv8::FileItem::shared_message(value)    the message it shows, shared: the
//                                            very message when the object shows a
//                                            whole message, else a new copy
//   czv8::FileItem::newInstance(shared_ptr)  wraps an SDK result (null for empty)
//
// Using the members that take or give cirrola::X needs the schema's header
// (cirrola_lite_message.pb.h) for the complete class.
#ifndef CIRROLANODE_JSMSG_CZV8_MESSAGE_H_
#define CIRROLANODE_JSMSG_CZV8_MESSAGE_H_

#include <nan.h>

#include <memory>

#include "message_type.h"
#include "message_wrap.h"
#include "plain_convert.h"

namespace czv8 {

template <class M>
class Message {
 public:
  Message() = delete;

  // Registers the class "X" on the exports (its constructor and methods).
  static void Init(v8::Local<v8::Object> exports) { jsmsg::RegisterClass(TypeOf<M>(), exports); }

  // True when `value` is a script object of this class.
  static bool IsInstance(v8::Local<v8::Value> value) {
    return jsmsg::MessageWrap::Of(TypeOf<M>(), value) != nullptr;
  }
  // The native side of a script object of this class, or null.
  static jsmsg::MessageWrap* Unwrap(v8::Local<v8::Value> value) {
    return jsmsg::MessageWrap::Of(TypeOf<M>(), value);
  }

  // The message that `wrap` shows, shared: the very message when the object
  // shows a whole message (later changes made through the object are seen by
  // every holder), else a new copy owned by the result alone.
  static std::shared_ptr<M> shared_message(const jsmsg::MessageWrap& wrap) {
    return std::static_pointer_cast<M>(wrap.shared_message());
  }
  // The same for a script value; empty when it is not an object of this class.
  static std::shared_ptr<M> shared_message(v8::Local<v8::Value> value) {
    jsmsg::MessageWrap* wrap = Unwrap(value);
    return wrap ? shared_message(*wrap) : std::shared_ptr<M>();
  }

  // Factories: a new script object of this class, or null.
  // Adopts `message`.
  static v8::Local<v8::Value> newInstance(M* message) {
    return jsmsg::NewInstance(TypeOf<M>(), nullptr, message);
  }
  // Shares the caller's ownership (SDK results): the message lives while the
  // object or any other holder does. Null for an empty pointer.
  static v8::Local<v8::Value> newInstance(std::shared_ptr<M> message) {
    M* raw = message.get();
    return jsmsg::NewInstance(TypeOf<M>(), std::shared_ptr<jsmsg::Lite>(std::move(message)), raw);
  }
  // A message inside `owner`'s tree (an empty owner adopts it).
  static v8::Local<v8::Value> newInstance(std::shared_ptr<jsmsg::Lite> owner, M* message) {
    return jsmsg::NewInstance(TypeOf<M>(), std::move(owner), message);
  }
  // A new empty message.
  static v8::Local<v8::Value> newInstance() {
    return jsmsg::NewInstance(TypeOf<M>(), nullptr, new M());
  }

  // The plain object of a message; empty with a script exception pending when
  // it nests deeper than the conversions allow.
  static v8::MaybeLocal<v8::Object> toPlainObject(const M& message) {
    return jsmsg::ToPlainObject(TypeOf<M>(), message);
  }
  // A new message from a plain object; null with a script exception pending
  // when the object is refused.
  static std::shared_ptr<M> fromJsObject(v8::Local<v8::Object> object) {
    return std::static_pointer_cast<M>(jsmsg::FromJsObject(TypeOf<M>(), object));
  }
};

}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_CZV8_MESSAGE_H_
