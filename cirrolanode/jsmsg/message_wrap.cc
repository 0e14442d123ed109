#include "message_wrap.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <limits>

#include "field_access.h"
#include "plain_convert.h"
#include "value_conv.h"

namespace czv8 {
namespace jsmsg {
namespace {

// The only argument with which the factories construct: an External of this
// address (scripts cannot make one) asks the constructor for a bare object
// whose message the factory sets.
int kFactoryMarker;

bool IsFactoryCall(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  return info.Length() == 1 && info[0]->IsExternal() &&
         info[0].As<v8::External>()->Value() == &kFactoryMarker;
}

void Construct(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  const MessageType& type = *static_cast<const MessageType*>(info.Data().As<v8::External>()->Value());
  if (!info.IsConstructCall()) {
    // Plain call: construct with the first argument only.
    v8::Local<v8::Value> argv[1] = {info[0]};
    v8::Local<v8::Object> object;
    if (Nan::NewInstance(Nan::New(Handles(type).constructor), info.Length() > 0 ? 1 : 0, argv)
            .ToLocal(&object)) {
      info.GetReturnValue().Set(object);
    }
    return;
  }
  info.This()->SetAlignedPointerInInternalField(0, nullptr);
  if (IsFactoryCall(info)) {
    (new MessageWrap(type))->Attach(info.This());
    info.GetReturnValue().Set(info.This());
    return;
  }
  std::shared_ptr<Lite> message;
  v8::Local<v8::Value> arg = info[0];
  if (arg->IsObject()) {
    message = FromJsObject(type, arg.As<v8::Object>());
    if (!message) return;  // the refusal is pending as a script exception
  } else {
    message.reset(type.default_instance().New());
  }
  auto* wrap = new MessageWrap(type);
  Lite* raw = message.get();
  wrap->Show(raw, std::move(message), nullptr, 0);
  if (raw->GetArena() != nullptr) wrap->HoldsNativeMemory(static_cast<int64_t>(raw->GetArena()->SpaceAllocated()));
  wrap->Attach(info.This());
  info.GetReturnValue().Set(info.This());
}

void ToJsObject(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  MessageWrap* self = MessageWrap::Self(info);
  if (!self) return;
  v8::Local<v8::Object> plain;
  if (ToPlainObject(self->type(), *self->message()).ToLocal(&plain)) info.GetReturnValue().Set(plain);
}

}  // namespace

std::shared_ptr<Lite> MessageWrap::shared_message() const {
  if (ShowsWholeMessage()) return m_owner;
  std::shared_ptr<Lite> copy(m_message->New());
  copy->CheckTypeAndMergeFrom(*m_message);
  return copy;
}

MessageWrap::~MessageWrap() { HoldsNativeMemory(0); }

void MessageWrap::HoldsNativeMemory(int64_t bytes) {
  bytes = std::min<int64_t>(bytes, std::numeric_limits<int>::max() / 2);
  if (bytes != m_native_bytes) Nan::AdjustExternalMemory(static_cast<int>(bytes - m_native_bytes));
  m_native_bytes = bytes;
}

void MessageWrap::Show(Lite* message, std::shared_ptr<Lite> owner, LinkPtr link, int depth) {
  HoldsNativeMemory(0);
  m_message = message;
  m_owner = std::move(owner);
  m_link = std::move(link);
  m_depth = depth;
}

void MessageWrap::MarkPresent() const {
  for (const PresenceLink* l = m_link.get(); l != nullptr; l = l->up.get()) {
    if (l->mark) l->mark(l->parent);
  }
}

MessageWrap* MessageWrap::Self(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> holder = info.Holder();
  MessageWrap* self = nullptr;
  if (holder->InternalFieldCount() > 0) {
    self = static_cast<MessageWrap*>(
        static_cast<Nan::ObjectWrap*>(holder->GetAlignedPointerFromInternalField(0)));
  }
  if (self == nullptr || self->m_message == nullptr) {
    Nan::ThrowTypeError(kNotAMessage);
    return nullptr;
  }
  return self;
}

MessageWrap* MessageWrap::Of(const MessageType& type, v8::Local<v8::Value> value) {
  // No object is of a class not made yet.
  if (!value->IsObject() || type.slot->handles == nullptr || Handles(type).tmpl.IsEmpty()) return nullptr;
  if (!Nan::New(Handles(type).tmpl)->HasInstance(value)) return nullptr;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  if (object->InternalFieldCount() < 1) return nullptr;
  auto* wrap = static_cast<MessageWrap*>(
      static_cast<Nan::ObjectWrap*>(object->GetAlignedPointerFromInternalField(0)));
  if (wrap == nullptr || wrap->m_message == nullptr || wrap->m_type != &type) return nullptr;
  return wrap;
}

namespace {

// The constructor of the class of `type`, its template and methods made on
// the first call after a registration.
v8::MaybeLocal<v8::Function> ConstructorOf(const MessageType& type) {
  if (type.slot->handles == nullptr) type.slot->handles = new ClassHandles();
  ClassHandles& handles = Handles(type);
  if (!handles.constructor.IsEmpty()) return Nan::New(handles.constructor);
  Nan::EscapableHandleScope scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::FunctionTemplate> tmpl =
      Nan::New<v8::FunctionTemplate>(Construct, v8::External::New(isolate, const_cast<MessageType*>(&type)));
  tmpl->SetClassName(Nan::New(type.name).ToLocalChecked());
  tmpl->InstanceTemplate()->SetInternalFieldCount(1);
  Nan::SetPrototypeMethod(tmpl, "toJsObject", ToJsObject);
  for (int i = 0; i < type.field_count; ++i) AddFieldMethods(tmpl, type.fields[i]);
  v8::Local<v8::Function> constructor;
  if (!Nan::GetFunction(tmpl).ToLocal(&constructor)) return {};
  handles.tmpl.Reset(tmpl);
  handles.constructor.Reset(constructor);
  return scope.Escape(constructor);
}

// The exports' property of a class: its constructor, made on first read (the
// engine then keeps it as the property's value).
void ClassProperty(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  const MessageType& type = *static_cast<const MessageType*>(info.Data().As<v8::External>()->Value());
  v8::Local<v8::Function> constructor;
  if (ConstructorOf(type).ToLocal(&constructor)) info.GetReturnValue().Set(constructor);
}

}  // namespace

void RegisterClass(const MessageType& type, v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (type.slot->handles == nullptr) type.slot->handles = new ClassHandles();
  // A registration makes a new class (objects of an earlier one are not of it).
  Handles(type).tmpl.Reset();
  Handles(type).constructor.Reset();
  ResetPlainConversions();
  // Most scripts use a few of the hundreds of classes: each is made when it
  // is first read from the exports or first needed for a result.
  exports
      ->SetLazyDataProperty(isolate->GetCurrentContext(), Nan::New(type.name).ToLocalChecked(), ClassProperty,
                            v8::External::New(isolate, const_cast<MessageType*>(&type)))
      .FromJust();
}

void RegisterClasses(const MessageType* const* types, int count, v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // The engine keeps an object with few properties in a fixed layout and
  // lays it out again after each property defined through its interface: for
  // hundreds of classes that is a quadratic amount of work and some 20 MB of
  // garbage. Deleting a property other than the last turns the object into a
  // dictionary of properties, where defining one is a single insertion.
  if (count > 16) {
    v8::Local<v8::Symbol> first = v8::Symbol::New(isolate), second = v8::Symbol::New(isolate);
    if (exports->Set(context, first, v8::True(isolate)).IsNothing() ||
        exports->Set(context, second, v8::True(isolate)).IsNothing() || exports->Delete(context, first).IsNothing() ||
        exports->Delete(context, second).IsNothing()) {
      return;  // a script exception is pending
    }
  }
  for (int i = 0; i < count; ++i) RegisterClass(*types[i], exports);
}

v8::Local<v8::Value> NewInstance(const MessageType& type, std::shared_ptr<Lite> owner, Lite* message,
                                 LinkPtr link, int depth) {
  Nan::EscapableHandleScope scope;
  if (message == nullptr) return scope.Escape(Nan::Null());
  if (!owner) owner.reset(message);
  v8::Local<v8::Value> argv[1] = {v8::External::New(v8::Isolate::GetCurrent(), &kFactoryMarker)};
  v8::Local<v8::Object> object;
  v8::Local<v8::Function> constructor;
  if (!ConstructorOf(type).ToLocal(&constructor) || !Nan::NewInstance(constructor, 1, argv).ToLocal(&object)) {
    return scope.Escape(Nan::Undefined());  // a script exception is pending
  }
  auto* wrap = static_cast<MessageWrap*>(
      static_cast<Nan::ObjectWrap*>(object->GetAlignedPointerFromInternalField(0)));
  wrap->Show(message, std::move(owner), std::move(link), depth);
  return scope.Escape(object);
}

void CopyInto(Lite* target, const std::shared_ptr<Lite>& target_owner, const MessageWrap& source) {
  Lite* from = source.message();
  if (from == target) return;
  if (source.owner().get() == target_owner.get()) {
    // One tree: the source may contain the target or lie inside it, and
    // clearing the target first would change the source under the merge.
    std::unique_ptr<Lite> snapshot(from->New());
    snapshot->CheckTypeAndMergeFrom(*from);
    target->Clear();
    target->CheckTypeAndMergeFrom(*snapshot);
    return;
  }
  target->Clear();
  target->CheckTypeAndMergeFrom(*from);
}

}  // namespace jsmsg
}  // namespace czv8
