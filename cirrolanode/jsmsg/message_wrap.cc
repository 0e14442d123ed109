#include "message_wrap.h"

#include <google/protobuf/message_lite.h>

#include <cstdio>
#include <string>
#include <vector>

#include "field_access.h"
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

// Objects being converted by FromJsObject, outermost first: an object met
// again among its own ancestors is a cycle.
std::vector<v8::Local<v8::Object>>& ConversionPath() {
  static std::vector<v8::Local<v8::Object>> path;
  return path;
}

struct PathEntry {
  explicit PathEntry(v8::Local<v8::Object> o) { ConversionPath().push_back(o); }
  ~PathEntry() { ConversionPath().pop_back(); }
};

const char kObjectCycle[] = "the object contains itself";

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
  std::unique_ptr<Lite> message;
  v8::Local<v8::Value> arg = info[0];
  if (arg->IsObject()) {
    message = FromJsObject(type, arg.As<v8::Object>());
    if (!message) return;  // the refusal is pending as a script exception
  } else {
    message.reset(type.default_instance().New());
  }
  auto* wrap = new MessageWrap(type);
  Lite* raw = message.get();
  wrap->Show(raw, std::shared_ptr<Lite>(message.release()), nullptr);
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

void MessageWrap::Show(Lite* message, std::shared_ptr<Lite> owner, LinkPtr link) {
  m_message = message;
  m_owner = std::move(owner);
  m_link = std::move(link);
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
  if (!value->IsObject() || type.slot->handles == nullptr) return nullptr;
  if (!Nan::New(Handles(type).tmpl)->HasInstance(value)) return nullptr;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  if (object->InternalFieldCount() < 1) return nullptr;
  auto* wrap = static_cast<MessageWrap*>(
      static_cast<Nan::ObjectWrap*>(object->GetAlignedPointerFromInternalField(0)));
  if (wrap == nullptr || wrap->m_message == nullptr || wrap->m_type != &type) return nullptr;
  return wrap;
}

void RegisterClass(const MessageType& type, v8::Local<v8::Object> exports) {
  Nan::HandleScope scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (type.slot->handles == nullptr) type.slot->handles = new ClassHandles();
  ClassHandles& handles = Handles(type);
  v8::Local<v8::FunctionTemplate> tmpl =
      Nan::New<v8::FunctionTemplate>(Construct, v8::External::New(isolate, const_cast<MessageType*>(&type)));
  tmpl->SetClassName(Nan::New(type.name).ToLocalChecked());
  tmpl->InstanceTemplate()->SetInternalFieldCount(1);
  Nan::SetPrototypeMethod(tmpl, "toJsObject", ToJsObject);
  handles.keys.reset(new v8::Eternal<v8::String>[type.field_count > 0 ? type.field_count : 1]);
  for (int i = 0; i < type.field_count; ++i) {
    handles.keys[i].Set(isolate, v8::String::NewFromUtf8(isolate, type.fields[i].name,
                                                         v8::NewStringType::kInternalized)
                                     .ToLocalChecked());
    AddFieldMethods(tmpl, type.fields[i]);
  }
  v8::Local<v8::Function> constructor = Nan::GetFunction(tmpl).ToLocalChecked();
  handles.plain_maker.Reset();
  handles.tmpl.Reset(tmpl);
  handles.constructor.Reset(constructor);
  Nan::Set(exports, Nan::New(type.name).ToLocalChecked(), constructor).FromJust();
}

v8::Local<v8::Value> NewInstance(const MessageType& type, std::shared_ptr<Lite> owner, Lite* message,
                                 LinkPtr link) {
  Nan::EscapableHandleScope scope;
  if (message == nullptr) return scope.Escape(Nan::Null());
  if (!owner) owner.reset(message);
  v8::Local<v8::Value> argv[1] = {v8::External::New(v8::Isolate::GetCurrent(), &kFactoryMarker)};
  v8::Local<v8::Object> object;
  if (!Nan::NewInstance(Nan::New(Handles(type).constructor), 1, argv).ToLocal(&object)) {
    return scope.Escape(Nan::Undefined());  // a script exception is pending
  }
  auto* wrap = static_cast<MessageWrap*>(
      static_cast<Nan::ObjectWrap*>(object->GetAlignedPointerFromInternalField(0)));
  wrap->Show(message, std::move(owner), std::move(link));
  return scope.Escape(object);
}

namespace {

// The field name as a script string literal.
std::string Quoted(const char* name) {
  std::string key = "\"";
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      key += esc;
    } else {
      key += static_cast<char>(c);
    }
  }
  return key + "\"";
}

v8::MaybeLocal<v8::Function> CompileFunction(const std::string& source, Nan::Persistent<v8::Function>* keep) {
  v8::Local<v8::Value> made;
  Nan::MaybeLocal<Nan::BoundScript> script = Nan::CompileScript(Nan::New(source).ToLocalChecked());
  if (script.IsEmpty() || !Nan::RunScript(script.ToLocalChecked()).ToLocal(&made) || !made->IsFunction()) {
    return {};
  }
  keep->Reset(made.As<v8::Function>());
  return made.As<v8::Function>();
}

// function(a0, a1, ...) { return {"f0": a0, "f1": a1, ...}; }
v8::MaybeLocal<v8::Function> PlainMaker(const MessageType& type) {
  ClassHandles& handles = Handles(type);
  if (!handles.plain_maker.IsEmpty()) return Nan::New(handles.plain_maker);
  std::string params, body;
  for (int i = 0; i < type.field_count; ++i) {
    const std::string arg = "a" + std::to_string(i);
    params += (i ? "," : "") + arg;
    std::string key = Quoted(type.fields[i].name);
    if (key == "\"__proto__\"") key = "[" + key + "]";  // an own property, not the prototype
    body += (i ? "," : "") + key + ":" + arg;
  }
  return CompileFunction("(function(" + params + "){return {" + body + "};})", &handles.plain_maker);
}

}  // namespace

v8::MaybeLocal<v8::Object> ToPlainObject(const MessageType& type, const Lite& message, int depth) {
  if (depth > kMaxDepth) {
    Nan::ThrowError(kMessageTooDeep);
    return {};
  }
  Nan::EscapableHandleScope scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (type.field_count == 0) return scope.Escape(v8::Object::New(isolate));
  v8::Local<v8::Function> maker;
  if (!PlainMaker(type).ToLocal(&maker)) return {};
  std::vector<v8::Local<v8::Value>> values(static_cast<size_t>(type.field_count));
  for (int i = 0; i < type.field_count; ++i) {
    if (!FieldToPlain(type.fields[i], message, depth).ToLocal(&values[i])) return {};
  }
  v8::Local<v8::Value> plain;
  if (!maker->Call(isolate->GetCurrentContext(), v8::Undefined(isolate), type.field_count, values.data())
           .ToLocal(&plain)) {
    return {};
  }
  return scope.Escape(plain.As<v8::Object>());
}

std::unique_ptr<Lite> FromJsObject(const MessageType& type, v8::Local<v8::Object> object, int depth) {
  if (depth > kMaxDepth) {
    Nan::ThrowError(kObjectTooDeep);
    return nullptr;
  }
  for (const v8::Local<v8::Object>& ancestor : ConversionPath()) {
    if (ancestor == object) {
      Nan::ThrowError(kObjectCycle);
      return nullptr;
    }
  }
  PathEntry entry(object);
  std::unique_ptr<Lite> message(type.default_instance().New());
  if (type.field_count == 0) return message;
  Nan::HandleScope scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  for (int i = 0; i < type.field_count; ++i) {
    v8::Local<v8::Value> value;
    if (!object->Get(context, Handles(type).keys[i].Get(isolate)).ToLocal(&value)) return nullptr;
    if (value->IsNullOrUndefined()) continue;
    if (!FieldFromPlain(type.fields[i], message.get(), value, depth)) return nullptr;
  }
  return message;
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
