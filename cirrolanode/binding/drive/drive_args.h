// Argument kinds of the drive methods: each reads one script argument, makes
// its test when the argument is present, notes the kind's error text on a
// failure and takes the kind's default, and hands the SDK its value.
// Message kinds end the method when the argument is missing or of another
// class ("returns at once"). Script thread only.
#ifndef CIRROLANODE_BINDING_DRIVE_DRIVE_ARGS_H_
#define CIRROLANODE_BINDING_DRIVE_DRIVE_ARGS_H_

#include <nan.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <tuple>

#include "cirrolasdk/kx_toolkit.h"
#include "drive_messages.h"

namespace cirrola {
namespace drive {

using Info = Nan::FunctionCallbackInfo<v8::Value>;

// One call of a drive method. The error of a failing argument is thrown when
// the handler ends, after the operation has started; with several failing
// arguments the script sees the last one's.
class Frame {
 public:
  explicit Frame(const Info& info) : info_(info) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    if (error_) Nan::ThrowError(error_);
  }
  v8::Local<v8::Value> Arg(int i) const { return i < info_.Length() ? info_[i] : v8::Local<v8::Value>(Nan::Undefined()); }
  static bool Present(v8::Local<v8::Value> v) { return !v->IsNull() && !v->IsUndefined(); }
  void Fail(const char* text) { error_ = text; }
  const Info& info() const { return info_; }

 private:
  const Info& info_;
  const char* error_ = nullptr;
};

constexpr char kMustFunction[] = "invalid param.param must be function";
constexpr char kMustObject[] = "invalid param.param must be object";
constexpr char kMustArray[] = "invalid param.param must be array";
constexpr char kMustString[] = "invalid param.param must be string";
constexpr char kMustInt32[] = "invalid param.param must be int32";
constexpr char kMustUint32[] = "invalid param.param must be uint32";
constexpr char kMustInt64[] = "invalid param.param must be int64_t";
constexpr char kMustBool[] = "invalid param.param must be bool";

inline std::string Utf8UpToNul(v8::Local<v8::Value> v) {
  Nan::Utf8String text(v);
  if (!*text) return std::string();
  std::string s(*text, static_cast<size_t>(text.length()));
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// `string`: its UTF-8 text up to the first NUL.
struct Str {
  using Value = std::string;
  static bool Read(Frame& f, int i, Value* out) {
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return true;
    if (!v->IsString()) return f.Fail(kMustString), true;
    *out = Utf8UpToNul(v);
    return true;
  }
  static const std::string& Pass(const Value& v) { return v; }
};

// `hex string`: read as `string`, turned into bytes right before the call.
struct Hex : Str {
  static std::string Pass(const Value& v) { return kxToolkit::binary(v); }
};

struct I32 {
  using Value = int32_t;
  static bool Read(Frame& f, int i, Value* out) {
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return true;
    if (!v->IsInt32()) return f.Fail(kMustInt32), true;
    *out = Nan::To<int32_t>(v).FromMaybe(0);
    return true;
  }
  static int32_t Pass(Value v) { return v; }
};

// A number or `bool` converted at the call: tested with |Is| (|Error| when
// it fails), but the SDK gets the script host's conversion of the raw
// argument to |T| whatever the test found.
template <class T, bool (v8::Value::*Is)() const, const char* Error>
struct AtCall {
  using Value = T;
  static bool Read(Frame& f, int i, Value* out) {
    v8::Local<v8::Value> v = f.Arg(i);
    if (Frame::Present(v) && !((*v)->*Is)()) f.Fail(Error);
    *out = Nan::To<T>(v).FromMaybe(T());
    return true;
  }
  static T Pass(Value v) { return v; }
};
using I32AtCall = AtCall<int32_t, &v8::Value::IsInt32, kMustInt32>;
using U32AtCall = AtCall<uint32_t, &v8::Value::IsUint32, kMustUint32>;

struct U32 {
  using Value = uint32_t;
  static bool Read(Frame& f, int i, Value* out) {
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return true;
    if (!v->IsUint32()) return f.Fail(kMustUint32), true;
    *out = Nan::To<uint32_t>(v).FromMaybe(0);
    return true;
  }
  static uint32_t Pass(Value v) { return v; }
};

struct I64 {
  using Value = int64_t;
  static bool Read(Frame& f, int i, Value* out) {
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return true;
    if (!v->IsNumber()) return f.Fail(kMustInt64), true;
    *out = Nan::To<int64_t>(v).FromMaybe(0);
    return true;
  }
  static int64_t Pass(Value v) { return v; }
};

struct Bool {
  using Value = bool;
  static bool Read(Frame& f, int i, Value* out) {
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return true;
    if (!v->IsBoolean()) return f.Fail(kMustBool), true;
    *out = Nan::To<bool>(v).FromMaybe(false);
    return true;
  }
  static bool Pass(Value v) { return v; }
};

using BoolAtCall = AtCall<bool, &v8::Value::IsBoolean, kMustBool>;

// `string array`: each element by the host's string conversion (no test of
// its own, no error), up to its first NUL; a missing or wrong array gives an
// empty list. |Convert| turns the text into what the SDK's list holds.
template <class Element, Element (*Convert)(std::string)>
struct TextArray {
  using List = std::list<Element>;
  using Value = std::shared_ptr<List>;
  static bool Read(Frame& f, int i, Value* out) {
    *out = std::make_shared<List>();
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return true;
    if (!v->IsArray()) return f.Fail(kMustArray), true;
    v8::Local<v8::Array> array = v.As<v8::Array>();
    for (uint32_t k = 0; k < array->Length(); ++k) {
      v8::Local<v8::Value> element;
      v8::Local<v8::String> text;
      std::string s;
      if (Nan::Get(array, k).ToLocal(&element) && Nan::To<v8::String>(element).ToLocal(&text)) s = Utf8UpToNul(text);
      (*out)->push_back(Convert(std::move(s)));
    }
    return true;
  }
};

inline std::shared_ptr<std::string> SharedText(std::string s) { return std::make_shared<std::string>(std::move(s)); }
inline std::shared_ptr<std::string> SharedBytes(std::string s) { return std::make_shared<std::string>(kxToolkit::binary(s)); }
inline std::string PlainText(std::string s) { return s; }

// A list of shared texts, by reference.
struct SharedTextsRef : TextArray<std::shared_ptr<std::string>, SharedText> {
  static const List& Pass(const Value& v) { return *v; }
};
// A hex string array: a list of shared byte strings, by reference.
struct SharedBytesRef : TextArray<std::shared_ptr<std::string>, SharedBytes> {
  static const List& Pass(const Value& v) { return *v; }
};
// A list of plain texts, by reference.
struct PlainTextsRef : TextArray<std::string, PlainText> {
  static const List& Pass(const Value& v) { return *v; }
};
// A shared list of plain texts that the SDK may keep.
struct PlainTextsShared : TextArray<std::string, PlainText> {
  static const Value& Pass(const Value& v) { return v; }
};
// A shared list of shared texts that the SDK may keep.
struct SharedTextsShared : TextArray<std::shared_ptr<std::string>, SharedText> {
  static const Value& Pass(const Value& v) { return v; }
};

// Message `M` (returns at once): the SDK gets a copy for the call's duration.
template <class M>
struct Msg {
  using Value = std::shared_ptr<M>;
  static bool Read(Frame& f, int i, Value* out) {
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return false;
    if (!ScriptMessage<M>::Is(v)) return f.Fail(kMustObject), false;
    *out = ScriptMessage<M>::Shared(v);
    return *out != nullptr;
  }
  static M Pass(const Value& v) { return M(*v); }
};

// Message `M` (returns at once) handed to the SDK as the script's own message.
template <class M>
struct SharedMsg : Msg<M> {
  static const std::shared_ptr<M>& Pass(const typename Msg<M>::Value& v) { return v; }
};

// Message `M` (returns at once) handed to the SDK as a new copy it takes over.
template <class M>
struct HandedMsg : Msg<M> {
  static M* Pass(const typename Msg<M>::Value& v) { return new M(*v); }
};

// `M array`: a shared list of the elements' shared messages, in array order.
// An element of another class ends the method with the array's error.
template <class M>
struct Array {
  using List = std::list<std::shared_ptr<M>>;
  using Value = std::shared_ptr<List>;
  static bool Read(Frame& f, int i, Value* out) {
    *out = std::make_shared<List>();
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return true;
    if (!v->IsArray()) return f.Fail(kMustArray), true;
    v8::Local<v8::Array> array = v.As<v8::Array>();
    for (uint32_t k = 0; k < array->Length(); ++k) {
      v8::Local<v8::Value> element = Nan::Get(array, k).FromMaybe(v8::Local<v8::Value>(Nan::Undefined()));
      if (!ScriptMessage<M>::Is(element)) return f.Fail(kMustArray), false;
      (*out)->push_back(ScriptMessage<M>::Shared(element));
    }
    return true;
  }
  static const Value& Pass(const Value& v) { return v; }
};

// `M array` handed to the SDK by reference for the call's duration.
template <class M>
struct ArrayRef : Array<M> {
  static const typename Array<M>::List& Pass(const typename Array<M>::Value& v) { return *v; }
};

// The argument kinds of one method, in argument order.
template <class... A>
struct Args {
  static constexpr int kCount = sizeof...(A);
  using Values = std::tuple<typename A::Value...>;

  // Reads every argument in order; false when a message argument ended the
  // method (later arguments are not read).
  static bool ReadAll(Frame& f, Values* values) { return ReadFrom<0, A...>(f, values); }

  template <class Op, class Done>
  static void Call(kxCirrolaSDK* sdk, const Values& values, Done&& done) {
    CallWith<Op>(sdk, values, std::forward<Done>(done), std::index_sequence_for<A...>());
  }

 private:
  template <int I>
  static bool ReadFrom(Frame&, Values*) {
    return true;
  }
  template <int I, class First, class... Rest>
  static bool ReadFrom(Frame& f, Values* values) {
    if (!First::Read(f, I, &std::get<I>(*values))) return false;
    return ReadFrom<I + 1, Rest...>(f, values);
  }
  template <class Op, class Done, size_t... I>
  static void CallWith(kxCirrolaSDK* sdk, const Values& values, Done&& done, std::index_sequence<I...>) {
    Op::Call(sdk, A::Pass(std::get<I>(values))..., std::forward<Done>(done));
  }
};

}  // namespace drive
}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_DRIVE_DRIVE_ARGS_H_
