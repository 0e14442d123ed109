// The script behaviour of every kind of message field, written once. The
// generator gives each field a traits struct (the JSMSG_* macros below, over
// the field's generated accessors) and a row `Kind<Traits>::Info("name")`.
//
// Singular kinds: NumberField (int32, sint32, uint32, int64, uint64, float,
// double), BoolField, EnumField, StringField, BytesField, MessageField.
// List kinds: NumberListField, StringListField, BytesListField,
// MessageListField. Only the generated field tables include this header.
//
// Reading a message field gives a view of the field's sub-message without
// making the field present: an accidental read must not add an empty (and
// possibly invalid, when it has required fields) message to a request. The
// first change made through the view marks the field present (PresenceLink).
#ifndef CIRROLANODE_JSMSG_FIELD_KINDS_H_
#define CIRROLANODE_JSMSG_FIELD_KINDS_H_

#include <google/protobuf/message_lite.h>
#include <nan.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "message_type.h"
#include "message_wrap.h"
#include "value_conv.h"

// Traits of one field: thin forwarders to its generated accessors.
#define JSMSG_VALUE(Id, M, f)                                                   \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    using Value = decltype(std::declval<const M&>().f());                       \
    static bool has(const M& m) { return m.has_##f(); }                         \
    static Value get(const M& m) { return m.f(); }                              \
    static void set(M* m, Value v) { m->set_##f(v); }                           \
  };
// The enum crosses these forwarders as a plain int, so EnumField needs no enum type of its own.
// set casts without a test; a caller has to pass the number through valid first.
#define JSMSG_ENUM(Id, M, f, E)                                                 \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    static bool has(const M& m) { return m.has_##f(); }                         \
    static int get(const M& m) { return static_cast<int>(m.f()); }              \
    static bool valid(int v) { return E##_IsValid(v); }                        \
    static void set(M* m, int v) { m->set_##f(static_cast<E>(v)); }            \
  };
// mut gives the stored string for writing in place and makes the field present at once, even if
// nothing is written after it. Text that may fail to convert is therefore converted before mut is
// called.
#define JSMSG_TEXT(Id, M, f)                                                    \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    static bool has(const M& m) { return m.has_##f(); }                         \
    static const std::string& get(const M& m) { return m.f(); }                 \
    static std::string* mut(M* m) { return m->mutable_##f(); }                 \
  };
// mut makes the sub-message when there is none and sets the field's presence; MessageField::Mark
// uses it for that effect alone. set_allocated takes over the pointer it is given, so the caller
// has to let go of it.
#define JSMSG_MESSAGE(Id, M, f, S)                                              \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    using Sub = S;                                                              \
    static bool has(const M& m) { return m.has_##f(); }                         \
    static const S& get(const M& m) { return m.f(); }                           \
    static S* mut(M* m) { return m->mutable_##f(); }                            \
    static void clear(M* m) { m->clear_##f(); }                                 \
    static void set_allocated(M* m, S* s) { m->set_allocated_##f(s); }          \
  };
// Value is taken from an accessor call inside decltype, which is not evaluated, so index 0 is
// named there without an element having to exist.
#define JSMSG_VALUE_LIST(Id, M, f)                                              \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    using Value = decltype(std::declval<const M&>().f(0));                      \
    static int size(const M& m) { return m.f##_size(); }                        \
    static Value get(const M& m, int i) { return m.f(i); }                      \
    static void set(M* m, int i, Value v) { m->set_##f(i, v); }                 \
    static void add(M* m, Value v) { m->add_##f(v); }                           \
    static void clear(M* m) { m->clear_##f(); }                                 \
  };
// add appends an empty string and returns it for the caller to fill, so a conversion that can fail
// has to be finished before add is called.
#define JSMSG_TEXT_LIST(Id, M, f)                                               \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    static int size(const M& m) { return m.f##_size(); }                        \
    static const std::string& get(const M& m, int i) { return m.f(i); }         \
    static std::string* mut(M* m, int i) { return m->mutable_##f(i); }          \
    static std::string* add(M* m) { return m->add_##f(); }                      \
    static void clear(M* m) { m->clear_##f(); }                                 \
  };
// add makes the new element inside the list and returns it, while add_allocated hands an element
// built elsewhere over to the list, which then owns it.
#define JSMSG_MESSAGE_LIST(Id, M, f, S)                                         \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    using Sub = S;                                                              \
    static int size(const M& m) { return m.f##_size(); }                        \
    static const S& get(const M& m, int i) { return m.f(i); }                   \
    static S* mut(M* m, int i) { return m->mutable_##f(i); }                    \
    static S* add(M* m) { return m->add_##f(); }                                \
    static void add_allocated(M* m, S* s) { m->mutable_##f()->AddAllocated(s); } \
    static void clear(M* m) { m->clear_##f(); }                                 \
  };

namespace czv8 {
namespace jsmsg {

using Info = Nan::FunctionCallbackInfo<v8::Value>;

// The message of the call's holder, or null (exception pending).
template <class M>
M* Target(const Info& info, MessageWrap** wrap) {
  *wrap = MessageWrap::Self(info);
  // The cast is unchecked: an accessor built for M may be installed just on the class whose
  // wrappers show an M. Callers test the returned message, and use *wrap after that test.
  return *wrap ? static_cast<M*>((*wrap)->message()) : nullptr;
}

// Index argument of the list methods: a Number, then its Int32 conversion,
// which must lie in [0, size). Throws and gives false otherwise.
inline bool IndexIn(v8::Local<v8::Value> arg, int size, int* index) {
  // The conversion's result is not looked at, because the callers have already tested that the
  // argument is a Number. A fraction is cut off, so 1.9 means element 1.
  int32_t i = 0;
  ToInt32(arg, &i);
  // With size 3 the indexes 0 to 2 pass while 3 and -1 are refused. An empty list refuses every
  // index.
  if (i < 0 || i >= size) {
    Nan::ThrowError(kIndexOutOfRange);
    return false;
  }
  *index = i;
  return true;
}

// Shared by the accessors and the plain-object conversion through AsHex::Show, so both show stored
// bytes in the same form.
inline v8::Local<v8::Value> HexStringOf(const std::string& bytes) {
  const std::string hex = HexOf(bytes);
  return Nan::New(hex).ToLocalChecked();
}

// Builds the table row of a singular field. The callbacks stand in registration order, getter then
// setter, and have to keep it, since method names are given by position. The name pointer is
// stored as it is, so the text has to outlive the row; a string literal does.
template <class Kind>
constexpr FieldInfo SingularInfo(const char* name) {
  return FieldInfo{name, false, {&Kind::Get, &Kind::Set}, &Kind::ToPlain, &Kind::FromPlain};
}
// The list row has the setter of the whole list first and its getter second, the reverse of the
// singular row. The six callbacks answer in turn to "set_f", f, "set_f_at_index", "f_at_index",
// "add_f" and "f_size"; swapping two would bind them to each other's names.
template <class Kind>
constexpr FieldInfo ListInfo(const char* name) {
  return FieldInfo{name,
                   true,
                   {&Kind::SetAll, &Kind::GetAll, &Kind::SetAt, &Kind::At, &Kind::Add, &Kind::Size},
                   &Kind::ToPlain,
                   &Kind::FromPlain};
}

// ---- singular scalars ------------------------------------------------------

template <class F>
struct NumberField {
  using M = typename F::Msg;
  using T = std::decay_t<typename F::Value>;
  // Within the struct this function's name hides the callback type Info, which is why the
  // accessors below spell their parameter jsmsg::Info.
  static constexpr FieldInfo Info(const char* name) { return SingularInfo<NumberField>(name); }

  // An absent field reads as its schema default here, whereas ToPlain shows it as null. A script
  // that has to tell the two apart can't do it through the getter.
  static void Get(const jsmsg::Info& info) {
    MessageWrap* w;
    if (M* m = Target<M>(info, &w)) info.GetReturnValue().Set(NumberOf(F::get(*m)));
  }
  static void Set(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    v8::Local<v8::Value> v = info[0];
    // The type is tested before anything changes, so a refused value leaves both the field and the
    // presence of the messages around it as they were. The string "5" is refused here, although
    // FromPlain goes through a conversion instead.
    if (!v->IsNumber()) return Nan::ThrowError(kNeedNumber);
    // When this wrapper is a view of an absent sub-message, writing the field alone would not make
    // that sub-message part of its parent. MarkPresent does that through the presence link, while
    // set makes the field itself present.
    w->MarkPresent();
    // T is the getter's own return type, so the script's double is converted to exactly the C++
    // type that the field stores.
    F::set(m, Stored<T>(v.As<v8::Number>()->Value()));
  }
  // The unnamed int is the nesting depth that every converter in the table receives; a number has
  // nothing below it, so it goes unused.
  static v8::MaybeLocal<v8::Value> ToPlain(const Lite& msg, int) {
    const M& m = static_cast<const M&>(msg);
    if (!F::has(m)) return Nan::Null();
    return NumberOf(F::get(m));
  }
  // Works on a bare message with no wrapper, so there is no link to mark. The conversion ends
  // before set runs, and a failure leaves the field untouched.
  static bool FromPlain(Lite* msg, v8::Local<v8::Value> v, int) {
    double d;
    if (!ToNumber(v, &d)) return false;
    F::set(static_cast<M*>(msg), Stored<T>(d));
    return true;
  }
};

// The setter and the plain-object path differ in strictness: Set takes a real Boolean and nothing
// else, while FromPlain takes the truthiness of whatever value it gets.
template <class F>
struct BoolField {
  using M = typename F::Msg;
  static constexpr FieldInfo Info(const char* name) { return SingularInfo<BoolField>(name); }

  static void Get(const jsmsg::Info& info) {
    MessageWrap* w;
    if (M* m = Target<M>(info, &w)) info.GetReturnValue().Set(Nan::New(static_cast<bool>(F::get(*m))));
  }
  static void Set(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    v8::Local<v8::Value> v = info[0];
    if (!v->IsBoolean()) return Nan::ThrowError(kNeedBoolean);
    w->MarkPresent();
    F::set(m, v.As<v8::Boolean>()->Value());
  }
  static v8::MaybeLocal<v8::Value> ToPlain(const Lite& msg, int) {
    const M& m = static_cast<const M&>(msg);
    if (!F::has(m)) return Nan::Null();
    return Nan::New(static_cast<bool>(F::get(m)));
  }
  static bool FromPlain(Lite* msg, v8::Local<v8::Value> v, int) {
    // Truthiness can't throw, so this converter has no failing path. 0, null and the empty string
    // give false; the non-empty string "false" gives true.
    F::set(static_cast<M*>(msg), v->BooleanValue(v8::Isolate::GetCurrent()));
    return true;
  }
};

// Numbers go in and out as int32, and both ways in test the converted number against the enum's
// own values before storing it.
template <class F>
struct EnumField {
  using M = typename F::Msg;
  static constexpr FieldInfo Info(const char* name) { return SingularInfo<EnumField>(name); }

  static void Get(const jsmsg::Info& info) {
    MessageWrap* w;
    if (M* m = Target<M>(info, &w)) info.GetReturnValue().Set(NumberOf(static_cast<int32_t>(F::get(*m))));
  }
  static void Set(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    v8::Local<v8::Value> v = info[0];
    if (!v->IsNumber()) return Nan::ThrowError(kNeedEnumNumber);
    int32_t i = 0;
    ToInt32(v, &i);
    // The test is made on the converted integer, so 1.5 is judged as 1. It comes before
    // MarkPresent, which keeps a refused number from making an enclosing message present.
    if (!F::valid(i)) return Nan::ThrowError(kBadEnumValue);
    w->MarkPresent();
    F::set(m, i);
  }
  static v8::MaybeLocal<v8::Value> ToPlain(const Lite& msg, int) {
    const M& m = static_cast<const M&>(msg);
    if (!F::has(m)) return Nan::Null();
    return NumberOf(static_cast<int32_t>(F::get(m)));
  }
  static bool FromPlain(Lite* msg, v8::Local<v8::Value> v, int) {
    int32_t i = 0;
    // Two different failures end in false: here the conversion has failed, below the number is no
    // value of the enum. In both cases the field has not been written.
    if (!ToInt32(v, &i)) return false;
    if (!F::valid(i)) {
      Nan::ThrowError(kBadEnumValue);
      return false;
    }
    F::set(static_cast<M*>(msg), i);
    return true;
  }
};

// Text and bytes differ only in how the script sees the stored bytes.
struct AsText {
  static constexpr const char* kSetterText = kNeedString;
  static v8::Local<v8::Value> Show(const std::string& s) { return StringOf(s); }
  // Takes the text by value and returns it, so a caller that moves its string in gets it stored
  // without a copy of the characters.
  static std::string Store(std::string text) { return text; }
};
// Show and Store run in opposite directions: the message holds raw bytes and the script sees and
// gives hex text. The setter's own test covers just the type of the value, a string; turning the
// digits into bytes is left to BinaryOf.
struct AsHex {
  static constexpr const char* kSetterText = kNeedHexString;
  static v8::Local<v8::Value> Show(const std::string& s) { return HexStringOf(s); }
  static std::string Store(const std::string& text) { return BinaryOf(text); }
};

// One body serves both text and bytes fields. The As parameter picks at compile time how stored
// bytes are shown, how script text is stored and which error text a wrong type gets.
template <class F, class As>
struct TextField {
  using M = typename F::Msg;
  static constexpr FieldInfo Info(const char* name) { return SingularInfo<TextField>(name); }

  static void Get(const jsmsg::Info& info) {
    MessageWrap* w;
    if (M* m = Target<M>(info, &w)) info.GetReturnValue().Set(As::Show(F::get(*m)));
  }
  static void Set(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    v8::Local<v8::Value> v = info[0];
    if (!v->IsString()) return Nan::ThrowError(As::kSetterText);
    std::string text;
    // The value is known to be a String by now, so the result needs no test. Set reads the text
    // before it marks or writes anything.
    ToText(v, &text);
    w->MarkPresent();
    *F::mut(m) = As::Store(std::move(text));
  }
  static v8::MaybeLocal<v8::Value> ToPlain(const Lite& msg, int) {
    const M& m = static_cast<const M&>(msg);
    if (!F::has(m)) return Nan::Null();
    return As::Show(F::get(m));
  }
  static bool FromPlain(Lite* msg, v8::Local<v8::Value> v, int) {
    // Converted into a local first: F::mut makes the field present, so calling it before a
    // conversion that then fails would leave an empty but present field behind.
    std::string text;
    if (!ToText(v, &text)) return false;
    *F::mut(static_cast<M*>(msg)) = As::Store(std::move(text));
    return true;
  }
};
template <class F>
using StringField = TextField<F, AsText>;
template <class F>
using BytesField = TextField<F, AsHex>;

// ---- singular message ------------------------------------------------------

template <class F>
struct MessageField {
  using M = typename F::Msg;
  using S = typename F::Sub;
  static constexpr FieldInfo Info(const char* name) { return SingularInfo<MessageField>(name); }

  // Called for its side effect: fetching the mutable sub-message sets the field's presence, and
  // the pointer is dropped. It takes a Lite pointer so that a PresenceLink can hold it without
  // knowing M.
  static void Mark(Lite* parent) { F::mut(static_cast<M*>(parent)); }
  // The new link ends in the wrapper's own link, which forms a chain up to the top. For a view of
  // b inside a inside top, the link names a's message and leads on to the link naming top, so a
  // change in b can make both b and a present.
  static LinkPtr LinkFrom(M* m, const MessageWrap& w) {
    return std::make_shared<const PresenceLink>(PresenceLink{m, &Mark, w.link()});
  }

  // A view of the sub-message; the sub-message object is made when missing,
  // but the field stays as present or absent as it was.
  static void Get(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    // Has to be read before the next line, because mut itself sets the presence that is being
    // asked about.
    const bool had = F::has(*m);
    S* sub = F::mut(m);
    // Takes back the presence that mut has just set. The view goes on using sub, so this relies on
    // clear keeping the sub-message object and on a later mut returning that same object. A field
    // that was present must skip this step, or reading it would wipe its contents.
    if (!had) F::clear(m);
    info.GetReturnValue().Set(NewInstance(TypeOf<S>(), w->owner(), sub, LinkFrom(m, *w)));
  }
  static void Set(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    // Gives null for a value of another class as well as for a plain object, so a literal such as
    // {} is refused here; FromPlain is the path for those.
    MessageWrap* source = MessageWrap::Of(TypeOf<S>(), info[0]);
    if (!source) return Nan::ThrowError(kNeedObject);
    // Link and owner are taken before anything is rebound. In a message type that contains itself
    // the argument can be the very wrapper the method was called on, and Show would then replace
    // the link and owner being read.
    LinkPtr link = LinkFrom(m, *w);
    std::shared_ptr<Lite> owner = w->owner();
    w->MarkPresent();
    // mut makes the field present even when the message being copied is empty.
    S* sub = F::mut(m);
    CopyInto(sub, owner, *source);
    // Comes last because CopyInto still needs the message that source showed until now. From here
    // on, changes made through the argument land in this field and no longer in its former
    // message.
    source->Show(sub, std::move(owner), std::move(link));
  }
  static v8::MaybeLocal<v8::Value> ToPlain(const Lite& msg, int depth) {
    const M& m = static_cast<const M&>(msg);
    if (!F::has(m)) return Nan::Null();
    v8::Local<v8::Object> plain;
    // The depth grows by one for each level of nesting, which is what lets ToPlainObject stop at
    // its limit. An empty result passes the pending exception up through every level.
    if (!ToPlainObject(TypeOf<S>(), F::get(m), depth + 1).ToLocal(&plain)) return {};
    return plain;
  }
  static bool FromPlain(Lite* msg, v8::Local<v8::Value> v, int depth) {
    v8::Local<v8::Object> object;
    // ToObject throws for null and undefined, and that exception is the one left pending. Other
    // primitives are boxed and go on to FromJsObject as objects.
    if (!v->ToObject(Nan::GetCurrentContext()).ToLocal(&object)) return false;
    std::unique_ptr<Lite> sub = FromJsObject(TypeOf<S>(), object, depth + 1);
    if (!sub) return false;
    // The sub-message is attached once it is complete, so a failure further down leaves the field
    // as it was and the unique_ptr frees the unfinished part. release passes ownership to the
    // parent, which frees the sub-message it held before.
    F::set_allocated(static_cast<M*>(msg), static_cast<S*>(sub.release()));
    return true;
  }
};

// ---- lists -----------------------------------------------------------------

// The parts every list kind shares; E supplies the element conversions:
//   Show(const M&, int)             script value of element i
//   SetAtTest(value) / SetAtText    the value test of "set_..._at_index"
//   SetAt(M*, int, value)           replaces element i (value passed the test)
//   Append(M*, value) -> bool       appends one element; false: exception pending
template <class F, class E>
struct ListField {
  using M = typename F::Msg;
  static constexpr FieldInfo Info(const char* name) { return ListInfo<ListField>(name); }

  // Adds elements one by one and stops at the first failure with the exception pending. What was
  // added before stays: if the third of four elements fails, the list has grown by two.
  static bool AppendAll(M* m, const MessageWrap& w, v8::Local<v8::Array> array) {
    v8::Local<v8::Context> context = Nan::GetCurrentContext();
    // The length is read on every round because fetching or converting an element can run script,
    // and that script may shorten or extend the array.
    for (uint32_t i = 0; i < array->Length(); ++i) {
      v8::Local<v8::Value> element;
      if (!array->Get(context, i).ToLocal(&element)) return false;
      if (!E::Append(m, w, element)) return false;
    }
    return true;
  }
  static void SetAll(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    if (!info[0]->IsArray()) return Nan::ThrowError(kNeedArray);
    // Done even for an empty array: setting [] through a view of an absent sub-message makes that
    // sub-message present, with an empty list in it.
    w->MarkPresent();
    E::Replace(m, *w, info[0].As<v8::Array>());
  }
  static void GetAll(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    // The array is built anew for each call, so pushing to it does not change the list. Message
    // elements are the exception in part: they are views, and changes made through them do reach
    // the message.
    info.GetReturnValue().Set(ArrayOf(F::size(*m), [&](int i) { return E::Show(m, *w, i); }));
  }
  static void SetAt(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    // One error text covers both arguments and names the type of the element. In a list of
    // strings, a wrong index type is thus reported as the need for a string.
    if (!info[0]->IsNumber() || !E::SetAtTest(info[1])) return Nan::ThrowError(E::kSetAtText);
    int index;
    if (!IndexIn(info[0], F::size(*m), &index)) return;
    // Placed after the type and range tests, so a refused call changes nothing. SetAt may rely on
    // those tests and looks at neither the index nor the value's type again.
    w->MarkPresent();
    E::SetAt(m, *w, index, info[1]);
  }
  static void At(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    // Here the index is the sole argument, so a wrong type is reported as the need for a number
    // whatever the list holds.
    if (!info[0]->IsNumber()) return Nan::ThrowError(kNeedNumber);
    int index;
    if (!IndexIn(info[0], F::size(*m), &index)) return;
    info.GetReturnValue().Set(E::Show(m, *w, index));
  }
  static void Add(const jsmsg::Info& info) {
    MessageWrap* w;
    M* m = Target<M>(info, &w);
    if (!m) return;
    if (!info[0]->IsArray()) return Nan::ThrowError(kNeedArray);
    // Marked before the elements are looked at: if the first one is refused, or the array is
    // empty, the enclosing message is present all the same.
    w->MarkPresent();
    AppendAll(m, *w, info[0].As<v8::Array>());
  }
  static void Size(const jsmsg::Info& info) {
    MessageWrap* w;
    if (M* m = Target<M>(info, &w)) info.GetReturnValue().Set(NumberOf(static_cast<int32_t>(F::size(*m))));
  }
  // An empty list becomes an empty array, not null as an absent singular field does, since a list
  // has no presence to report.
  static v8::MaybeLocal<v8::Value> ToPlain(const Lite& msg, int depth) {
    const M& m = static_cast<const M&>(msg);
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Array> array = v8::Array::New(isolate, 0);
    const int n = F::size(m);
    for (int i = 0; i < n; ++i) {
      v8::Local<v8::Value> v;
      // One element that cannot be shown gives up the whole array; the script gets the exception
      // rather than a shortened list.
      if (!E::Plain(m, i, depth).ToLocal(&v)) return {};
      array->Set(context, static_cast<uint32_t>(i), v).FromMaybe(false);
    }
    return array;
  }
  // A list in a plain object must be an array (the list setters' rule).
  static bool FromPlain(Lite* msg, v8::Local<v8::Value> v, int depth) {
    if (!v->IsArray()) {
      Nan::ThrowError(kNeedArray);
      return false;
    }
    v8::Local<v8::Array> array = v.As<v8::Array>();
    v8::Local<v8::Context> context = Nan::GetCurrentContext();
    M* m = static_cast<M*>(msg);
    // Elements are appended without clearing first, so the list has to be empty beforehand if it
    // is to equal the array. After a failure the elements already appended remain in msg.
    for (uint32_t i = 0; i < array->Length(); ++i) {
      v8::Local<v8::Value> element;
      if (!array->Get(context, i).ToLocal(&element)) return false;
      if (!E::FromPlainElement(m, element, depth)) return false;
    }
    return true;
  }
};

// The element policy for numbers: ListField supplies the argument checks and loops, and calls back
// here for each element. AppendAll in turn comes back through Append, so Replace and "add_f"
// convert alike.
template <class F>
struct NumberElements {
  using M = typename F::Msg;
  using T = std::decay_t<typename F::Value>;
  static constexpr const char* kSetAtText = kNeedNumber;
  static v8::Local<v8::Value> Show(M* m, const MessageWrap&, int i) { return NumberOf(F::get(*m, i)); }
  static v8::MaybeLocal<v8::Value> Plain(const M& m, int i, int) { return NumberOf(F::get(m, i)); }
  static bool SetAtTest(v8::Local<v8::Value> v) { return v->IsNumber(); }
  static void SetAt(M* m, const MessageWrap&, int i, v8::Local<v8::Value> v) {
    F::set(m, i, Stored<T>(v.As<v8::Number>()->Value()));
  }
  static bool FromPlainElement(M* m, v8::Local<v8::Value> v, int) {
    double d;
    if (!ToNumber(v, &d)) return false;
    F::add(m, Stored<T>(d));
    return true;
  }
  // The depth is passed as 0 because the number conversion ignores it.
  static bool Append(M* m, const MessageWrap&, v8::Local<v8::Value> v) { return FromPlainElement(m, v, 0); }
  static void Replace(M* m, const MessageWrap& w, v8::Local<v8::Array> array) {
    // Clearing first loses nothing the array still needs, since its values are not tied to the
    // list. The old contents do not come back on failure: if the third value can't be converted,
    // the list ends up with the first two.
    F::clear(m);
    ListField<F, NumberElements>::AppendAll(m, w, array);
  }
};

template <class F, class As>
struct TextElements {
  using M = typename F::Msg;
  static constexpr const char* kSetAtText = kNeedString;  // lists of bytes too
  static v8::Local<v8::Value> Show(M* m, const MessageWrap&, int i) { return As::Show(F::get(*m, i)); }
  static v8::MaybeLocal<v8::Value> Plain(const M& m, int i, int) { return As::Show(F::get(m, i)); }
  static bool SetAtTest(v8::Local<v8::Value> v) { return v->IsString(); }
  static void SetAt(M* m, const MessageWrap&, int i, v8::Local<v8::Value> v) {
    std::string text;
    ToText(v, &text);
    *F::mut(m, i) = As::Store(std::move(text));
  }
  static bool FromPlainElement(M* m, v8::Local<v8::Value> v, int) {
    std::string text;
    // The text is converted before F::add, which would otherwise leave an empty string at the end
    // of the list when the conversion fails.
    if (!ToText(v, &text)) return false;
    *F::add(m) = As::Store(std::move(text));
    return true;
  }
  static bool Append(M* m, const MessageWrap&, v8::Local<v8::Value> v) { return FromPlainElement(m, v, 0); }
  static void Replace(M* m, const MessageWrap& w, v8::Local<v8::Array> array) {
    F::clear(m);
    ListField<F, TextElements>::AppendAll(m, w, array);
  }
};

template <class F>
struct MessageElements {
  using M = typename F::Msg;
  using S = typename F::Sub;
  static constexpr const char* kSetAtText = kNeedObject;

  // Element views report changes to the list's holder: a list has no
  // presence flag of its own.
  static v8::Local<v8::Value> Show(M* m, const MessageWrap& w, int i) {
    // The view points at the list's own element, fetched as mutable, so changes made through it
    // need no copying back. The shared owner keeps the whole tree alive for as long as the view
    // exists.
    return NewInstance(TypeOf<S>(), w.owner(), F::mut(m, i), w.link());
  }
  static v8::MaybeLocal<v8::Value> Plain(const M& m, int i, int depth) {
    v8::Local<v8::Object> plain;
    if (!ToPlainObject(TypeOf<S>(), F::get(m, i), depth + 1).ToLocal(&plain)) return {};
    return plain;
  }
  static bool SetAtTest(v8::Local<v8::Value> v) { return MessageWrap::Of(TypeOf<S>(), v) != nullptr; }
  static void SetAt(M* m, const MessageWrap& w, int i, v8::Local<v8::Value> v) {
    // Not tested for null, because ListField::SetAt has already run SetAtTest on this same value.
    MessageWrap* source = MessageWrap::Of(TypeOf<S>(), v);
    std::shared_ptr<Lite> owner = w.owner();
    LinkPtr link = w.link();
    // The element object is kept and its contents are replaced, so another view of the same
    // element shows the new contents too.
    S* element = F::mut(m, i);
    CopyInto(element, owner, *source);
    source->Show(element, std::move(owner), std::move(link));
  }
  static bool FromPlainElement(M* m, v8::Local<v8::Value> v, int depth) {
    // Tested ahead of ToObject, so that null and undefined end in the same error text as other
    // values that are not objects, not in the engine's own.
    if (v->IsNullOrUndefined()) {
      Nan::ThrowError(kNeedObject);
      return false;
    }
    v8::Local<v8::Object> object;
    if (!v->ToObject(Nan::GetCurrentContext()).ToLocal(&object)) return false;
    std::unique_ptr<Lite> element = FromJsObject(TypeOf<S>(), object, depth + 1);
    if (!element) return false;
    F::add_allocated(m, static_cast<S*>(element.release()));
    return true;
  }
  // Appends a copy of the message of `source` and makes `source` a view of it.
  static void AppendFrom(M* m, const MessageWrap& w, MessageWrap* source, const Lite* snapshot) {
    std::shared_ptr<Lite> owner = w.owner();
    LinkPtr link = w.link();
    // The list holds pointers to its elements, so growing it does not move the existing ones, and
    // views of them stay valid.
    S* element = F::add(m);
    if (snapshot != nullptr) {
      // Merging appends to lists and leaves fields that the snapshot does not have, so the element
      // has to be empty for the result to be an exact copy.
      element->Clear();
      element->CheckTypeAndMergeFrom(*snapshot);
    } else {
      CopyInto(element, owner, *source);
    }
    source->Show(element, std::move(owner), std::move(link));
  }
  static bool Append(M* m, const MessageWrap& w, v8::Local<v8::Value> v) {
    MessageWrap* source = MessageWrap::Of(TypeOf<S>(), v);
    if (!source) {
      Nan::ThrowError(kNeedObject);
      return false;
    }
    // No snapshot is needed here: nothing is cleared before the copy, so the source's message is
    // still whole even when it is an element of this list.
    AppendFrom(m, w, source, nullptr);
    return true;
  }
  // Empties the list, then appends the array's messages. Messages of the same
  // tree (elements of this very list among them) are copied aside first:
  // emptying the list clears its element objects in place.
  static void Replace(M* m, const MessageWrap& w, v8::Local<v8::Array> array) {
    v8::Local<v8::Context> context = Nan::GetCurrentContext();
    // The values are fetched once and kept, so the second loop does not go back to the array and
    // both loops work on the same values.
    std::vector<v8::Local<v8::Value>> values;
    std::vector<std::unique_ptr<Lite>> snapshots;
    for (uint32_t i = 0; i < array->Length(); ++i) {
      v8::Local<v8::Value> v;
      // Fetching can run script and fail. The list has not been cleared yet, so it keeps its
      // elements in that case.
      if (!array->Get(context, i).ToLocal(&v)) return;
      values.push_back(v);
      std::unique_ptr<Lite> snapshot;
      MessageWrap* source = MessageWrap::Of(TypeOf<S>(), v);
      // Equal owners mean that both wrappers show parts of one tree, which clearing the list could
      // empty. A message from another tree is not touched by the clear and is copied straight from
      // its wrapper later.
      if (source != nullptr && source->owner().get() == w.owner().get()) {
        snapshot.reset(source->message()->New());
        snapshot->CheckTypeAndMergeFrom(*source->message());
      }
      // Pushed for every value, as null when no copy was needed, so that snapshots[i] belongs to
      // values[i] in the second loop.
      snapshots.push_back(std::move(snapshot));
    }
    // Take a list of A and B set to [B, A]. Both were copied aside, so the clear may empty them;
    // the copies are then appended, B's wrapper becomes a view of element 0 and A's of element 1.
    // Without the copies both elements would come out empty.
    F::clear(m);
    for (size_t i = 0; i < values.size(); ++i) {
      MessageWrap* source = MessageWrap::Of(TypeOf<S>(), values[i]);
      // Found after the clear: the messages appended before the wrong value stay, and the old
      // elements are gone.
      if (!source) return Nan::ThrowError(kNeedObject);
      // The same object may occur twice in the array. Each occurrence adds its own element, and
      // the object ends as a view of the last one.
      AppendFrom(m, w, source, snapshots[i].get());
    }
  }
};

// The four list kinds share ListField's methods and differ in the element policy alone, so a
// change to the argument checks there reaches all of them.
template <class F>
using NumberListField = ListField<F, NumberElements<F>>;
template <class F>
using StringListField = ListField<F, TextElements<F, AsText>>;
template <class F>
using BytesListField = ListField<F, TextElements<F, AsHex>>;
template <class F>
using MessageListField = ListField<F, MessageElements<F>>;

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_FIELD_KINDS_H_
