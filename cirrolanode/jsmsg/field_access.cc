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

// True when no chain of present sub-messages below `m` is longer than `levels`.
bool FitsWithin(const MessageType& type, const Lite& m, int levels) {
  for (int i = 0; i < type.field_count; ++i) {
    const FieldInfo& f = type.fields[i];
    if (f.kind == Kind::kMessage) {
      const MessageOps& ops = OpsOf<MessageOps>(f);
      if (!ops.has(m)) continue;
      if (levels == 0 || !FitsWithin(ops.sub(), ops.get(m), levels - 1)) return false;
    } else if (f.kind == Kind::kMessageList) {
      const MessageListOps& ops = OpsOf<MessageListOps>(f);
      const int size = ops.size(m);
      if (size > 0 && levels == 0) return false;
      for (int e = 0; e < size; ++e) {
        if (!FitsWithin(ops.sub(), ops.get(m, e), levels - 1)) return false;
      }
    }
  }
  return true;
}

// Whether a view may lie `depth` levels down in its top-level message; throws
// when it may not.
bool ViewFits(int depth) {
  if (depth <= kMaxDepth) return true;
  Nan::ThrowError(kMessageTooDeep);
  return false;
}
// Whether a copy of `source`'s message may be put `depth` levels down; throws
// when it, or a message inside it, would then lie deeper than kMaxDepth.
bool CopyFits(const MessageWrap& source, int depth) {
  if (depth <= kMaxDepth && FitsWithin(source.type(), *source.message(), kMaxDepth - depth)) return true;
  Nan::ThrowError(kMessageTooDeep);
  return false;
}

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
  const int depth = c.wrap->depth() + 1;
  if (!ViewFits(depth)) return;
  const bool had = ops.has(*c.message);
  Lite* sub = ops.mut(c.message);
  if (!had) ops.clear(c.message);
  info.GetReturnValue().Set(
      NewInstance(ops.sub(), c.wrap->owner(), sub, FieldLink(c.message, ops, *c.wrap), depth));
}
// Copies the argument's message into the field and makes the argument a view of it.
void MessageSet(const Info& info) {
  Call c(info);
  if (!c) return;
  const MessageOps& ops = OpsOf<MessageOps>(c.field);
  MessageWrap* source = MessageWrap::Of(ops.sub(), info[0]);
  if (!source) return Nan::ThrowError(kNeedObject);
  const int depth = c.wrap->depth() + 1;
  if (!CopyFits(*source, depth)) return;
  LinkPtr link = FieldLink(c.message, ops, *c.wrap);
  std::shared_ptr<Lite> owner = c.wrap->owner();
  c.wrap->MarkPresent();
  Lite* sub = ops.mut(c.message);
  CopyInto(sub, owner, *source);
  source->Show(sub, std::move(owner), std::move(link), depth);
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
// Empty, with the script error pending, for a view too deep.
v8::MaybeLocal<v8::Value> ListShow(const FieldInfo& f, const MessageWrap& w, Lite* m, int i) {
  switch (f.kind) {
    case Kind::kNumberList: return Nan::New(OpsOf<NumberListOps>(f).get(*m, i));
    case Kind::kStringList:
    case Kind::kBytesList: return ShowText(f.kind, OpsOf<TextListOps>(f).get(*m, i));
    default: {
      const MessageListOps& ops = OpsOf<MessageListOps>(f);
      if (!ViewFits(w.depth() + 1)) return {};
      return NewInstance(ops.sub(), w.owner(), ops.mut(m, i), w.link(), w.depth() + 1);
    }
  }
}

// Appends a copy of the message of `source` (or of `snapshot`, a copy of it
// taken earlier) and makes `source` a view of the new element. The caller
// has made sure that the copy fits (CopyFits).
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
  source->Show(element, std::move(owner), std::move(link), w.depth() + 1);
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
      if (!CopyFits(*source, w.depth() + 1)) return false;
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
// first, because emptying the list clears its element objects in place. A
// message too deep for the list is refused before the list changes.
void ReplaceMessages(const FieldInfo& f, const MessageWrap& w, Lite* m, v8::Local<v8::Array> array) {
  const MessageListOps& ops = OpsOf<MessageListOps>(f);
  v8::Local<v8::Context> context = Nan::GetCurrentContext();
  std::vector<v8::Local<v8::Value>> values;
  for (uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> v;
    if (!array->Get(context, i).ToLocal(&v)) return;
    values.push_back(v);
  }
  // No script runs from here on: what is tested below stays true.
  std::vector<std::unique_ptr<Lite>> snapshots;
  for (v8::Local<v8::Value> v : values) {
    std::unique_ptr<Lite> snapshot;
    MessageWrap* source = MessageWrap::Of(ops.sub(), v);
    if (source != nullptr && !CopyFits(*source, w.depth() + 1)) return;
    if (source != nullptr && source->owner().get() == w.owner().get()) {
      snapshot.reset(source->message()->New());
      snapshot->CheckTypeAndMergeFrom(*source->message());
    }
    snapshots.push_back(std::move(snapshot));
  }
  w.MarkPresent();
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
  if (c.field.kind == Kind::kMessageList) return ReplaceMessages(c.field, *c.wrap, c.message, info[0].As<v8::Array>());
  c.wrap->MarkPresent();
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
    v8::Local<v8::Value> element;
    if (!ListShow(c.field, *c.wrap, c.message, i).ToLocal(&element)) return;
    array->Set(context, static_cast<uint32_t>(i), element).FromMaybe(false);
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
  if (f.kind == Kind::kMessageList &&
      !CopyFits(*MessageWrap::Of(OpsOf<MessageListOps>(f).sub(), value), c.wrap->depth() + 1)) {
    return;
  }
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
      source->Show(element, std::move(owner), std::move(link), c.wrap->depth() + 1);
    }
  }
}

void ListAt(const Info& info) {
  Call c(info);
  if (!c) return;
  if (!info[0]->IsNumber()) return Nan::ThrowError(kNeedNumber);
  int index;
  if (!IndexIn(info[0], ListSize(c.field, *c.message), &index)) return;
  v8::Local<v8::Value> element;
  if (ListShow(c.field, *c.wrap, c.message, index).ToLocal(&element)) info.GetReturnValue().Set(element);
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

}  // namespace jsmsg
}  // namespace czv8
