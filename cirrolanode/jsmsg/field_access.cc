#include "field_access.h"

#include <google/protobuf/message_lite.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "message_wrap.h"
#include "value_conv.h"

namespace czv8 {
namespace jsmsg {
namespace {

using Info = Nan::FunctionCallbackInfo<v8::Value>;

const FieldInfo& FieldOf(const Info& info) {
  return *static_cast<const FieldInfo*>(info.Data().As<v8::External>()->Value());
}
template <class Ops>
const Ops& OpsOf(const FieldInfo& f) {
  return *static_cast<const Ops*>(f.ops);
}

// The wrapper a method was called on, its message and the method's field.
struct Call {
  explicit Call(const Info& info) : field(FieldOf(info)), wrap(MessageWrap::Self(info)) {
    message = wrap ? wrap->message() : nullptr;
  }
  explicit operator bool() const { return message != nullptr; }
  const FieldInfo& field;
  MessageWrap* wrap;
  Lite* message;
};

bool IsBytes(Kind k) { return k == Kind::kBytes || k == Kind::kBytesList; }

v8::Local<v8::Value> ShowText(Kind k, const std::string& stored) {
  if (IsBytes(k)) return Nan::New(HexOf(stored)).ToLocalChecked();
  return StringOf(stored);
}
std::string StoreText(Kind k, std::string text) { return IsBytes(k) ? BinaryOf(text) : text; }

// Index argument of the list methods: a Number, then its Int32 conversion,
// which must lie in [0, size). Throws and gives false otherwise.
bool IndexIn(v8::Local<v8::Value> arg, int size, int* index) {
  int32_t i = 0;
  ToInt32(arg, &i);
  if (i < 0 || i >= size) {
    Nan::ThrowError(kIndexOutOfRange);
    return false;
  }
  *index = i;
  return true;
}

LinkPtr FieldLink(Lite* parent, const MessageOps& ops, const MessageWrap& w) {
  return std::make_shared<const PresenceLink>(PresenceLink{parent, ops.mut, w.link()});
}

// ---- singular fields -------------------------------------------------------

void NumberGet(const Info& info) {
  Call c(info);
  if (c) info.GetReturnValue().Set(OpsOf<NumberOps>(c.field).get(*c.message));
}
void NumberSet(const Info& info) {
  Call c(info);
  if (!c) return;
  if (!info[0]->IsNumber()) return Nan::ThrowError(kNeedNumber);
  c.wrap->MarkPresent();
  OpsOf<NumberOps>(c.field).set(c.message, info[0].As<v8::Number>()->Value());
}

void BoolGet(const Info& info) {
  Call c(info);
  if (c) info.GetReturnValue().Set(OpsOf<BoolOps>(c.field).get(*c.message));
}
void BoolSet(const Info& info) {
  Call c(info);
  if (!c) return;
  if (!info[0]->IsBoolean()) return Nan::ThrowError(kNeedBoolean);
  c.wrap->MarkPresent();
  OpsOf<BoolOps>(c.field).set(c.message, info[0].As<v8::Boolean>()->Value());
}

void EnumGet(const Info& info) {
  Call c(info);
  if (c) info.GetReturnValue().Set(static_cast<double>(OpsOf<EnumOps>(c.field).get(*c.message)));
}
void EnumSet(const Info& info) {
  Call c(info);
  if (!c) return;
  if (!info[0]->IsNumber()) return Nan::ThrowError(kNeedEnumNumber);
  int32_t v = 0;
  ToInt32(info[0], &v);
  const EnumOps& ops = OpsOf<EnumOps>(c.field);
  if (!ops.valid(v)) return Nan::ThrowError(kBadEnumValue);
  c.wrap->MarkPresent();
  ops.set(c.message, v);
}

void TextGet(const Info& info) {
  Call c(info);
  if (c) info.GetReturnValue().Set(ShowText(c.field.kind, OpsOf<TextOps>(c.field).get(*c.message)));
}
void TextSet(const Info& info) {
  Call c(info);
  if (!c) return;
  if (!info[0]->IsString()) return Nan::ThrowError(IsBytes(c.field.kind) ? kNeedHexString : kNeedString);
  std::string text;
  ToText(info[0], &text);
  c.wrap->MarkPresent();
  *OpsOf<TextOps>(c.field).mut(c.message) = StoreText(c.field.kind, std::move(text));
}

// A view of the sub-message; the sub-message object is made when missing,
// but the field stays as present or absent as it was.
void MessageGet(const Info& info) {
  Call c(info);
  if (!c) return;
  const MessageOps& ops = OpsOf<MessageOps>(c.field);
  const bool had = ops.has(*c.message);
  Lite* sub = ops.mut(c.message);
  if (!had) ops.clear(c.message);
  info.GetReturnValue().Set(NewInstance(ops.sub(), c.wrap->owner(), sub, FieldLink(c.message, ops, *c.wrap)));
}
// Copies the argument's message into the field and makes the argument a view of it.
void MessageSet(const Info& info) {
  Call c(info);
  if (!c) return;
  const MessageOps& ops = OpsOf<MessageOps>(c.field);
  MessageWrap* source = MessageWrap::Of(ops.sub(), info[0]);
  if (!source) return Nan::ThrowError(kNeedObject);
  LinkPtr link = FieldLink(c.message, ops, *c.wrap);
  std::shared_ptr<Lite> owner = c.wrap->owner();
  c.wrap->MarkPresent();
  Lite* sub = ops.mut(c.message);
  CopyInto(sub, owner, *source);
  source->Show(sub, std::move(owner), std::move(link));
}

// ---- lists -----------------------------------------------------------------

int ListSize(const FieldInfo& f, const Lite& m) {
  switch (f.kind) {
    case Kind::kNumberList: return OpsOf<NumberListOps>(f).size(m);
    case Kind::kStringList:
    case Kind::kBytesList: return OpsOf<TextListOps>(f).size(m);
    default: return OpsOf<MessageListOps>(f).size(m);
  }
}

void ListClear(const FieldInfo& f, Lite* m) {
  switch (f.kind) {
    case Kind::kNumberList: return OpsOf<NumberListOps>(f).clear(m);
    case Kind::kStringList:
    case Kind::kBytesList: return OpsOf<TextListOps>(f).clear(m);
    default: return OpsOf<MessageListOps>(f).clear(m);
  }
}

// Element i as a script value: a view for a message element (reporting
// changes to the list's holder: a list has no presence flag of its own).
v8::Local<v8::Value> ListShow(const FieldInfo& f, const MessageWrap& w, Lite* m, int i) {
  switch (f.kind) {
    case Kind::kNumberList: return Nan::New(OpsOf<NumberListOps>(f).get(*m, i));
    case Kind::kStringList:
    case Kind::kBytesList: return ShowText(f.kind, OpsOf<TextListOps>(f).get(*m, i));
    default: {
      const MessageListOps& ops = OpsOf<MessageListOps>(f);
      return NewInstance(ops.sub(), w.owner(), ops.mut(m, i), w.link());
    }
  }
}

// Appends a copy of the message of `source` (or of `snapshot`, a copy of it
// taken earlier) and makes `source` a view of the new element.
void AppendMessage(const MessageListOps& ops, const MessageWrap& w, Lite* m, MessageWrap* source,
                   const Lite* snapshot) {
  std::shared_ptr<Lite> owner = w.owner();
  LinkPtr link = w.link();
  Lite* element = ops.add(m);
  if (snapshot != nullptr) {
    element->Clear();
    element->CheckTypeAndMergeFrom(*snapshot);
  } else {
    CopyInto(element, owner, *source);
  }
  source->Show(element, std::move(owner), std::move(link));
}

// Appends one array element to a list (converted without a type test, except
// that a message element must be an object of the element class).
bool ListAppend(const FieldInfo& f, const MessageWrap& w, Lite* m, v8::Local<v8::Value> v) {
  switch (f.kind) {
    case Kind::kNumberList: {
      double d;
      if (!ToNumber(v, &d)) return false;
      OpsOf<NumberListOps>(f).add(m, d);
      return true;
    }
    case Kind::kStringList:
    case Kind::kBytesList: {
      std::string text;
      if (!ToText(v, &text)) return false;
      *OpsOf<TextListOps>(f).add(m) = StoreText(f.kind, std::move(text));
      return true;
    }
    default: {
      const MessageListOps& ops = OpsOf<MessageListOps>(f);
      MessageWrap* source = MessageWrap::Of(ops.sub(), v);
      if (!source) {
        Nan::ThrowError(kNeedObject);
        return false;
      }
      AppendMessage(ops, w, m, source, nullptr);
      return true;
    }
  }
}

bool AppendAll(const FieldInfo& f, const MessageWrap& w, Lite* m, v8::Local<v8::Array> array) {
  v8::Local<v8::Context> context = Nan::GetCurrentContext();
  for (uint32_t i = 0; i < array->Length(); ++i) {  // the length is read again each time
    v8::Local<v8::Value> element;
    if (!array->Get(context, i).ToLocal(&element)) return false;
    if (!ListAppend(f, w, m, element)) return false;
  }
  return true;
}

// Empties a list of messages, then appends the array's messages. Messages of
// the same tree (elements of this very list among them) are copied aside
// first, because emptying the list clears its element objects in place.
void ReplaceMessages(const FieldInfo& f, const MessageWrap& w, Lite* m, v8::Local<v8::Array> array) {
  const MessageListOps& ops = OpsOf<MessageListOps>(f);
  v8::Local<v8::Context> context = Nan::GetCurrentContext();
  std::vector<v8::Local<v8::Value>> values;
  std::vector<std::unique_ptr<Lite>> snapshots;
  for (uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> v;
    if (!array->Get(context, i).ToLocal(&v)) return;
    values.push_back(v);
    std::unique_ptr<Lite> snapshot;
    MessageWrap* source = MessageWrap::Of(ops.sub(), v);
    if (source != nullptr && source->owner().get() == w.owner().get()) {
      snapshot.reset(source->message()->New());
      snapshot->CheckTypeAndMergeFrom(*source->message());
    }
    snapshots.push_back(std::move(snapshot));
  }
  ops.clear(m);
  for (size_t i = 0; i < values.size(); ++i) {
    MessageWrap* source = MessageWrap::Of(ops.sub(), values[i]);
    if (!source) return Nan::ThrowError(kNeedObject);
    AppendMessage(ops, w, m, source, snapshots[i].get());
  }
}

void ListSetAll(const Info& info) {
  Call c(info);
  if (!c) return;
  if (!info[0]->IsArray()) return Nan::ThrowError(kNeedArray);
  c.wrap->MarkPresent();
  if (c.field.kind == Kind::kMessageList) return ReplaceMessages(c.field, *c.wrap, c.message, info[0].As<v8::Array>());
  ListClear(c.field, c.message);
  AppendAll(c.field, *c.wrap, c.message, info[0].As<v8::Array>());
}

void ListGetAll(const Info& info) {
  Call c(info);
  if (!c) return;
  v8::Local<v8::Context> context = Nan::GetCurrentContext();
  v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
  const int n = ListSize(c.field, *c.message);
  for (int i = 0; i < n; ++i) {
    array->Set(context, static_cast<uint32_t>(i), ListShow(c.field, *c.wrap, c.message, i)).FromMaybe(false);
  }
  info.GetReturnValue().Set(array);
}

void ListSetAt(const Info& info) {
  Call c(info);
  if (!c) return;
  const FieldInfo& f = c.field;
  v8::Local<v8::Value> value = info[1];
  bool value_ok;
  const char* text;
  switch (f.kind) {
    case Kind::kNumberList: value_ok = value->IsNumber(); text = kNeedNumber; break;
    case Kind::kStringList:
    case Kind::kBytesList: value_ok = value->IsString(); text = kNeedString; break;
    default:
      value_ok = MessageWrap::Of(OpsOf<MessageListOps>(f).sub(), value) != nullptr;
      text = kNeedObject;
  }
  if (!info[0]->IsNumber() || !value_ok) return Nan::ThrowError(text);
  int index;
  if (!IndexIn(info[0], ListSize(f, *c.message), &index)) return;
  c.wrap->MarkPresent();
  switch (f.kind) {
    case Kind::kNumberList:
      return OpsOf<NumberListOps>(f).set(c.message, index, value.As<v8::Number>()->Value());
    case Kind::kStringList:
    case Kind::kBytesList: {
      std::string s;
      ToText(value, &s);
      *OpsOf<TextListOps>(f).mut(c.message, index) = StoreText(f.kind, std::move(s));
      return;
    }
    default: {
      const MessageListOps& ops = OpsOf<MessageListOps>(f);
      MessageWrap* source = MessageWrap::Of(ops.sub(), value);
      std::shared_ptr<Lite> owner = c.wrap->owner();
      LinkPtr link = c.wrap->link();
      Lite* element = ops.mut(c.message, index);
      CopyInto(element, owner, *source);
      source->Show(element, std::move(owner), std::move(link));
    }
  }
}

void ListAt(const Info& info) {
  Call c(info);
  if (!c) return;
  if (!info[0]->IsNumber()) return Nan::ThrowError(kNeedNumber);
  int index;
  if (!IndexIn(info[0], ListSize(c.field, *c.message), &index)) return;
  info.GetReturnValue().Set(ListShow(c.field, *c.wrap, c.message, index));
}

void ListAdd(const Info& info) {
  Call c(info);
  if (!c) return;
  if (!info[0]->IsArray()) return Nan::ThrowError(kNeedArray);
  c.wrap->MarkPresent();
  AppendAll(c.field, *c.wrap, c.message, info[0].As<v8::Array>());
}

void ListSizeMethod(const Info& info) {
  Call c(info);
  if (c) info.GetReturnValue().Set(static_cast<double>(ListSize(c.field, *c.message)));
}

struct MethodSet {
  int count;
  const char* patterns[6];  // '%' stands for the field name
  Nan::FunctionCallback callbacks[6];
};

const MethodSet& MethodsOf(Kind k) {
  static const MethodSet kNumber{2, {"%", "set_%"}, {NumberGet, NumberSet}};
  static const MethodSet kBool{2, {"%", "set_%"}, {BoolGet, BoolSet}};
  static const MethodSet kEnum{2, {"%", "set_%"}, {EnumGet, EnumSet}};
  static const MethodSet kText{2, {"%", "set_%"}, {TextGet, TextSet}};
  static const MethodSet kMessage{2, {"%", "set_%"}, {MessageGet, MessageSet}};
  static const MethodSet kList{6,
                               {"set_%", "%", "set_%_at_index", "%_at_index", "add_%", "%_size"},
                               {ListSetAll, ListGetAll, ListSetAt, ListAt, ListAdd, ListSizeMethod}};
  switch (k) {
    case Kind::kNumber: return kNumber;
    case Kind::kBool: return kBool;
    case Kind::kEnum: return kEnum;
    case Kind::kString:
    case Kind::kBytes: return kText;
    case Kind::kMessage: return kMessage;
    default: return kList;
  }
}

std::string MethodName(const char* pattern, const char* field) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (*p == '%') {
      out += field;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

void AddFieldMethods(v8::Local<v8::FunctionTemplate> tmpl, const FieldInfo& field) {
  const MethodSet& set = MethodsOf(field.kind);
  v8::Local<v8::Value> data = v8::External::New(v8::Isolate::GetCurrent(), const_cast<FieldInfo*>(&field));
  for (int i = 0; i < set.count; ++i) {
    Nan::SetPrototypeMethod(tmpl, MethodName(set.patterns[i], field.name).c_str(), set.callbacks[i], data);
  }
}

v8::MaybeLocal<v8::Value> FieldToPlain(const FieldInfo& f, const Lite& m, int depth) {
  switch (f.kind) {
    case Kind::kNumber: {
      const NumberOps& ops = OpsOf<NumberOps>(f);
      if (!ops.has(m)) return Nan::Null();
      return Nan::New(ops.get(m));
    }
    case Kind::kBool: {
      const BoolOps& ops = OpsOf<BoolOps>(f);
      if (!ops.has(m)) return Nan::Null();
      return Nan::New(ops.get(m));
    }
    case Kind::kEnum: {
      const EnumOps& ops = OpsOf<EnumOps>(f);
      if (!ops.has(m)) return Nan::Null();
      return Nan::New(static_cast<double>(ops.get(m)));
    }
    case Kind::kString:
    case Kind::kBytes: {
      const TextOps& ops = OpsOf<TextOps>(f);
      if (!ops.has(m)) return Nan::Null();
      return ShowText(f.kind, ops.get(m));
    }
    case Kind::kMessage: {
      const MessageOps& ops = OpsOf<MessageOps>(f);
      if (!ops.has(m)) return Nan::Null();
      v8::Local<v8::Object> plain;
      if (!ToPlainObject(ops.sub(), ops.get(m), depth + 1).ToLocal(&plain)) return {};
      return plain;
    }
    default: break;
  }
  v8::Local<v8::Context> context = Nan::GetCurrentContext();
  v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
  const int n = ListSize(f, m);
  for (int i = 0; i < n; ++i) {
    v8::Local<v8::Value> v;
    switch (f.kind) {
      case Kind::kNumberList: v = Nan::New(OpsOf<NumberListOps>(f).get(m, i)); break;
      case Kind::kStringList:
      case Kind::kBytesList: v = ShowText(f.kind, OpsOf<TextListOps>(f).get(m, i)); break;
      default: {
        const MessageListOps& ops = OpsOf<MessageListOps>(f);
        v8::Local<v8::Object> plain;
        if (!ToPlainObject(ops.sub(), ops.get(m, i), depth + 1).ToLocal(&plain)) return {};
        v = plain;
      }
    }
    array->Set(context, static_cast<uint32_t>(i), v).FromMaybe(false);
  }
  return array;
}

bool FieldFromPlain(const FieldInfo& f, Lite* m, v8::Local<v8::Value> v, int depth) {
  switch (f.kind) {
    case Kind::kNumber: {
      double d;
      if (!ToNumber(v, &d)) return false;
      OpsOf<NumberOps>(f).set(m, d);
      return true;
    }
    case Kind::kBool:
      OpsOf<BoolOps>(f).set(m, v->BooleanValue(v8::Isolate::GetCurrent()));
      return true;
    case Kind::kEnum: {
      int32_t i = 0;
      if (!ToInt32(v, &i)) return false;
      const EnumOps& ops = OpsOf<EnumOps>(f);
      if (!ops.valid(i)) {
        Nan::ThrowError(kBadEnumValue);
        return false;
      }
      ops.set(m, i);
      return true;
    }
    case Kind::kString:
    case Kind::kBytes: {
      std::string text;
      if (!ToText(v, &text)) return false;
      *OpsOf<TextOps>(f).mut(m) = StoreText(f.kind, std::move(text));
      return true;
    }
    case Kind::kMessage: {
      const MessageOps& ops = OpsOf<MessageOps>(f);
      v8::Local<v8::Object> object;
      if (!v->ToObject(Nan::GetCurrentContext()).ToLocal(&object)) return false;
      std::unique_ptr<Lite> sub = FromJsObject(ops.sub(), object, depth + 1);
      if (!sub) return false;
      ops.set_allocated(m, sub.release());
      return true;
    }
    default: break;
  }
  // A list in a plain object must be an array (the list setters' rule).
  if (!v->IsArray()) {
    Nan::ThrowError(kNeedArray);
    return false;
  }
  v8::Local<v8::Array> array = v.As<v8::Array>();
  v8::Local<v8::Context> context = Nan::GetCurrentContext();
  for (uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> element;
    if (!array->Get(context, i).ToLocal(&element)) return false;
    switch (f.kind) {
      case Kind::kNumberList: {
        double d;
        if (!ToNumber(element, &d)) return false;
        OpsOf<NumberListOps>(f).add(m, d);
        break;
      }
      case Kind::kStringList:
      case Kind::kBytesList: {
        std::string text;
        if (!ToText(element, &text)) return false;
        *OpsOf<TextListOps>(f).add(m) = StoreText(f.kind, std::move(text));
        break;
      }
      default: {
        if (element->IsNullOrUndefined()) {
          Nan::ThrowError(kNeedObject);
          return false;
        }
        const MessageListOps& ops = OpsOf<MessageListOps>(f);
        v8::Local<v8::Object> object;
        if (!element->ToObject(context).ToLocal(&object)) return false;
        std::unique_ptr<Lite> sub = FromJsObject(ops.sub(), object, depth + 1);
        if (!sub) return false;
        ops.add_allocated(m, sub.release());
      }
    }
  }
  return true;
}

}  // namespace jsmsg
}  // namespace czv8
