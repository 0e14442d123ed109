// The native side of every message script object, and the operations all 704
// classes share: registration, construction, the factories and "toJsObject"
// (the plain-object conversions themselves are in plain_convert.h). Script
// thread only, except that the shares of messages it hands out may be
// released on any thread.
#ifndef CIRROLANODE_JSMSG_MESSAGE_WRAP_H_
#define CIRROLANODE_JSMSG_MESSAGE_WRAP_H_

#include <nan.h>

#include <memory>

#include "message_type.h"

namespace czv8 {
namespace jsmsg {

// Script-side state of one class: the template and constructor made on first
// use after a registration (empty until then; a later registration empties
// them), kept for the life of the process. Script thread only.
struct ClassHandles {
  Nan::Persistent<v8::FunctionTemplate> tmpl;
  Nan::Persistent<v8::Function> constructor;
};
inline ClassHandles& Handles(const MessageType& type) { return *type.slot->handles; }

// Who must be told when a view writes: the message field of `parent` that
// holds the viewed message (its `mark` sets the field's presence flag), then
// the links above it. Reading a message field gives a view without making the
// field present; the first write through the view (or a view below it) marks
// every field on the way down from the top-level message present.
struct PresenceLink {
  Lite* parent;
  Lite* (*mark)(Lite* parent);
  std::shared_ptr<const PresenceLink> up;
};
using LinkPtr = std::shared_ptr<const PresenceLink>;

// One script object of a message class. Owning thread: the script thread.
class MessageWrap : public Nan::ObjectWrap {
 public:
  explicit MessageWrap(const MessageType& type) : m_type(&type) {}
  ~MessageWrap() override;
  MessageWrap(const MessageWrap&) = delete;
  MessageWrap& operator=(const MessageWrap&) = delete;

  // Attaches this wrapper to the script object under construction.
  void Attach(v8::Local<v8::Object> object) { Wrap(object); }

  const MessageType& type() const { return *m_type; }
  // The message this object shows; never null once constructed.
  Lite* message() const { return m_message; }
  // One share of the top-level message whose tree holds message().
  const std::shared_ptr<Lite>& owner() const { return m_owner; }
  const LinkPtr& link() const { return m_link; }
  // How deep message() lies in its top-level message (0: the top itself).
  // The accessors keep every message within kMaxDepth.
  int depth() const { return m_depth; }
  bool ShowsWholeMessage() const { return m_owner.get() == m_message; }

  // The very message (shared) for a whole message, else a new copy of the
  // part this object shows.
  std::shared_ptr<Lite> shared_message() const;

  // Points the object at `message`, `depth` levels down inside `owner`'s
  // tree. The new share is taken before the old one is dropped.
  void Show(Lite* message, std::shared_ptr<Lite> owner, LinkPtr link, int depth);
  // Tells the engine that this object keeps `bytes` of native memory alive
  // (the message it made), so that collections come as often as that memory
  // needs; undone when the object goes or shows another message.
  void HoldsNativeMemory(int64_t bytes);
  // Marks present every message field between the top-level message and this
  // one; called before any change made through this object.
  void MarkPresent() const;

  // The wrapper of the call's holder (the engine's signature check has made
  // sure it is an object of the method's class); throws and gives null when
  // the object carries no message.
  static MessageWrap* Self(const Nan::FunctionCallbackInfo<v8::Value>& info);
  // The wrapper of `value` when it is a script object of class `type`, else null.
  static MessageWrap* Of(const MessageType& type, v8::Local<v8::Value> value);

 private:
  const MessageType* m_type;
  Lite* m_message = nullptr;
  std::shared_ptr<Lite> m_owner;
  LinkPtr m_link;
  int m_depth = 0;
  int64_t m_native_bytes = 0;
};

// Registers the script class of `type` on `exports`: a property holding its
// constructor, whose prototype has "toJsObject", then the field methods in
// declaration order. The class is made when the property is first read or a
// factory first needs it.
void RegisterClass(const MessageType& type, v8::Local<v8::Object> exports);

// Registers the classes of types[0, count) on `exports`, in that order, as
// RegisterClass does one; the way to register a whole schema.
void RegisterClasses(const MessageType* const* types, int count, v8::Local<v8::Object> exports);

// A new script object of class `type` showing `message`, `depth` levels down
// inside `owner`'s tree (an empty owner adopts the message); null for a null
// message.
v8::Local<v8::Value> NewInstance(const MessageType& type, std::shared_ptr<Lite> owner, Lite* message,
                                 LinkPtr link = nullptr, int depth = 0);

// Copies `source`'s message into `target` (a message in `target_owner`'s
// tree): nothing when they are the same message; through a temporary copy when
// both lie in one tree, so that copying a message into its own descendant or
// ancestor stays sound.
void CopyInto(Lite* target, const std::shared_ptr<Lite>& target_owner, const MessageWrap& source);

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_MESSAGE_WRAP_H_
