#include "plain_convert.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "value_conv.h"

namespace czv8 {
namespace jsmsg {
namespace {

// Numbers of one reader tape, and texts handed over with one flush.
constexpr int kTapeSlots = 8192;
constexpr int kTapeTexts = 1024;
// The builder's numbers come this many at a time, through one array kept for
// reuse.
constexpr size_t kScratchSlots = 8192;
// Texts a builder receives at a time.
constexpr size_t kTextChunk = 4096;

template <class Ops>
const Ops& OpsOf(const FieldInfo& f) {
  return *static_cast<const Ops*>(f.ops);
}

// The presence test of a singular field: the first member of each singular
// kind's *Ops.
using HasFn = bool (*)(const Lite&);
static_assert(offsetof(NumberOps, has) == 0 && offsetof(BoolOps, has) == 0 && offsetof(EnumOps, has) == 0 &&
                  offsetof(TextOps, has) == 0 && offsetof(MessageOps, has) == 0,
              "a singular field's presence test comes first");
HasFn HasOf(const FieldInfo& f) { return *static_cast<const HasFn*>(f.ops); }

v8::Local<v8::String> Text(const char* s) { return Nan::New(s).ToLocalChecked(); }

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

// Shared by every compiled reader and builder: the lists of them by class
// number, the error texts, the engine's own Error and Object (taken before any
// script can replace them), the tape flush and the array test.
const char kRuntimeSource[] = R"JS("use strict";
(function (flushNative, isArray, E, textSlots, moreTexts, moreNumbers) {
  const Err = Error, Obj = Object, apply = Reflect.apply, F64 = Float64Array, slice = Array.prototype.slice;
  const R = [], B = [];
  // Hands the numbers [0, q) and the texts [1, r] to the native side; the
  // tapes start over. The text tape keeps its length (a shorter one would be
  // trimmed and grown again on every flush): a short run of texts goes as a
  // copy, a long one as the whole tape, unused slots cleared.
  function flush(S, q, r) {
    const T = S.t;
    T[0] = q;
    apply(flushNative, undefined, r < 32 ? apply(slice, T, [0, r + 1]) : T);
    T.fill(0, 1, r + 1);
    S.r = 0;
    return 0;
  }
  function read(k, o, S) {
    S.q = 0;
    S.r = 0;
    let done = false;
    try {
      R[k](o, 0, S);
      flush(S, S.q, S.r);
      done = true;
    } finally {
      S.p.length = 0;
      if (!done) S.t.fill(0, 1);  // a refusal leaves no text behind either
    }
  }
  const BS = { q: 0, r: 0, t: null, L: 0 };
  function build(k, N, T, L) {
    BS.q = 0;
    BS.r = 0;
    BS.t = T;
    BS.L = L;
    const made = B[k](N, BS);
    BS.t = null;
    return made;
  }
  function tapes(slots) {
    const t = [];  // packed, so that apply takes its elements as they lie
    for (let i = 0; i <= textSlots; i++) t.push(0);
    return { q: 0, r: 0, n: new F64(slots), t, p: [] };
  }
  const define = Obj.defineProperty, plainProto = Obj.prototype;
  return { rt: { R, B, Err, Obj, E, flush, isArr: isArray, more: moreTexts, moreN: moreNumbers, define, plainProto },
           R, B, read, build, tapes };
}))JS";

// ---- the native side of the reader tapes ------------------------------------

struct Frame {
  const MessageType* type;
  Lite* message;
};

// One plain object -> message conversion in progress.
struct Decoder {
  const double* numbers;
  std::vector<Frame> stack;
};

// Conversions in progress, innermost last: a getter may build another message
// while its own object is being read.
std::vector<Decoder*>& ActiveDecoders() {
  static std::vector<Decoder*> active;
  return active;
}

const char kOutOfStep[] = "the message conversion lost its place (internal error)";

// Stores a text of the tape in a string or bytes field: the text itself, or
// the bytes its hexadecimal digits spell, decoded straight from the digits
// (read into a buffer on the stack, or one kept for reuse) into the field.
void StoreTapeText(Kind kind, v8::Local<v8::Value> text, std::string* out) {
  if (!IsBytes(kind)) {
    ToText(text, out);
    return;
  }
  if (text->IsString() && text.As<v8::String>()->IsOneByte()) {
    // Latin-1: a character past ASCII is no digit, so reading stops there
    // as it does in the UTF-8 of the text.
    v8::Local<v8::String> s = text.As<v8::String>();
    const int length = s->Length();
    uint8_t local[512];
    static std::string spare;
    uint8_t* digits = local;
    if (static_cast<size_t>(length) > sizeof local) {
      spare.resize(static_cast<size_t>(length));
      digits = reinterpret_cast<uint8_t*>(&spare[0]);
    }
    if (length > 0) s->WriteOneByte(v8::Isolate::GetCurrent(), digits, 0, length, v8::String::NO_NULL_TERMINATION);
    // Decoded in place (byte i/2 is written after digit i is read).
    char* bytes = reinterpret_cast<char*>(digits);
    out->assign(bytes, BinaryInto(digits, static_cast<size_t>(length), bytes));
    if (spare.capacity() > 65536) std::string().swap(spare);  // keeps no large text
    return;
  }
  static std::string digits;
  ToText(text, &digits);
  *out = BinaryOf(digits);
  if (digits.capacity() > 65536) std::string().swap(digits);  // keeps no large text
}

// flush(q, text...): stores the numbers [0, q) of the innermost conversion's
// tape and the texts after q into its message.
void FlushNative(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (ActiveDecoders().empty() || !info[0]->IsNumber()) return Nan::ThrowError(kOutOfStep);
  Decoder& d = *ActiveDecoders().back();
  const int q = static_cast<int>(info[0].As<v8::Number>()->Value());
  const double* n = d.numbers;
  int t = 1;
  const int texts = info.Length();
  for (int i = 0; i < q;) {
    const double x = n[i++];
    if (d.stack.empty()) return Nan::ThrowError(kOutOfStep);
    if (x < 0) {
      d.stack.pop_back();
      continue;
    }
    const Frame& top = d.stack.back();
    const int index = static_cast<int>(x);
    if (index >= top.type->field_count) return Nan::ThrowError(kOutOfStep);
    const FieldInfo& f = top.type->fields[index];
    Lite* m = top.message;
    const bool takes_number = f.kind == Kind::kNumber || f.kind == Kind::kBool || f.kind == Kind::kEnum ||
                              f.kind == Kind::kNumberList;
    const bool takes_text = f.kind == Kind::kString || f.kind == Kind::kBytes ||
                            f.kind == Kind::kStringList || f.kind == Kind::kBytesList;
    if ((takes_number && i >= q) || (takes_text && t >= texts)) return Nan::ThrowError(kOutOfStep);
    switch (f.kind) {
      case Kind::kNumber: OpsOf<NumberOps>(f).set(m, n[i++]); break;
      case Kind::kBool: OpsOf<BoolOps>(f).set(m, n[i++] != 0); break;
      case Kind::kEnum: {
        const EnumOps& ops = OpsOf<EnumOps>(f);
        const int32_t v = static_cast<int32_t>(n[i++]);  // the reader has tested it
        if (ops.valid(v)) ops.set(m, v);
        break;
      }
      case Kind::kString:
      case Kind::kBytes: StoreTapeText(f.kind, info[t++], OpsOf<TextOps>(f).mut(m)); break;
      case Kind::kMessage: {
        const MessageOps& ops = OpsOf<MessageOps>(f);
        d.stack.push_back(Frame{&ops.sub(), ops.mut(m)});
        break;
      }
      case Kind::kNumberList: OpsOf<NumberListOps>(f).add(m, n[i++]); break;
      case Kind::kStringList:
      case Kind::kBytesList: StoreTapeText(f.kind, info[t++], OpsOf<TextListOps>(f).add(m)); break;
      case Kind::kMessageList: {
        const MessageListOps& ops = OpsOf<MessageListOps>(f);
        d.stack.push_back(Frame{&ops.sub(), ops.add(m)});
        break;
      }
    }
  }
}

// The list test of the conversions: a script array (not an array-like, a
// typed array or a proxy), as the list setters require.
void IsArrayNative(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(info[0]->IsArray());
}

// ---- the builder tape -------------------------------------------------------

// Walks a message in the order its builder reads it and writes the builder's
// tape a chunk at a time (the next chunk when the builder has read the last):
// per singular field a flag (numbers, enumerations, texts and messages: 0
// unset, 1 set; booleans: 0 unset, 1 false, 2 true), then the number or the
// sub-message; per list its size, then its numbers or sub-messages. Texts go
// by reference and become script strings kTextChunk at a time, just before
// the builder needs them. The message cannot change meanwhile: only the
// builders run.
//
// A chunk ends only where a builder looks for the next one: where a message
// starts, after a sub-message, before an element of a list of numbers.
class Encoder {
 public:
  Encoder(const MessageType& type, const Lite& message) {
    m_stack.reserve(kMaxDepth + 2);
    m_stack.push_back(Frame{&type, &message});
  }

  // Writes the next chunk into out[0, capacity); the count written, or -1 with
  // a script exception pending when the message nests too deeply.
  long Fill(double* out, size_t capacity);
  // The next texts, up to kTextChunk, as a script array.
  v8::Local<v8::Array> NextTexts();

 private:
  struct Frame {
    const MessageType* type;
    const Lite* message;
    int field = 0;
    int element = -1;  // in a list: the next element; -1 before its size is written
    bool started = false;
  };
  struct TextRef {
    const std::string* stored;
    Kind kind;
  };
  // The most numbers a message's fields write between two places where a
  // chunk may end.
  static size_t Run(const MessageType& type) { return 2 * static_cast<size_t>(type.field_count) + 2; }

  std::vector<Frame> m_stack;
  std::vector<TextRef> m_texts;
  size_t m_next_text = 0;
};

long Encoder::Fill(double* out, size_t capacity) {
  size_t n = 0;
  while (!m_stack.empty()) {
    Frame& f = m_stack.back();
    // A message starts, or goes on after a sub-message.
    if (n + Run(*f.type) > capacity) return static_cast<long>(n);
    if (!f.started) {
      f.started = true;
      if (m_stack.size() - 1 > static_cast<size_t>(kMaxDepth)) {
        Nan::ThrowError(kMessageTooDeep);
        return -1;
      }
    }
    const Lite& m = *f.message;
    bool descended = false;
    while (!descended && f.field < f.type->field_count) {  // `f` is not used once a frame is pushed
      const FieldInfo& fi = f.type->fields[f.field];
      if (!IsList(fi.kind) && !HasOf(fi)(m)) {  // most fields of a listing are unset
        out[n++] = 0;
        ++f.field;
        continue;
      }
      switch (fi.kind) {
        // A singular field is set from here on.
        case Kind::kNumber:
          out[n++] = 1;
          out[n++] = OpsOf<NumberOps>(fi).get(m);
          ++f.field;
          break;
        case Kind::kBool:
          out[n++] = OpsOf<BoolOps>(fi).get(m) ? 2 : 1;
          ++f.field;
          break;
        case Kind::kEnum:
          out[n++] = 1;
          out[n++] = OpsOf<EnumOps>(fi).get(m);
          ++f.field;
          break;
        case Kind::kString:
        case Kind::kBytes:
          out[n++] = 1;
          m_texts.push_back(TextRef{&OpsOf<TextOps>(fi).get(m), fi.kind});
          ++f.field;
          break;
        case Kind::kMessage:
          ++f.field;
          out[n++] = 1;
          m_stack.push_back(Frame{&OpsOf<MessageOps>(fi).sub(), &OpsOf<MessageOps>(fi).get(m)});
          descended = true;
          break;
        case Kind::kNumberList: {
          const NumberListOps& ops = OpsOf<NumberListOps>(fi);
          const int size = ops.size(m);
          if (f.element < 0) {
            out[n++] = size;
            f.element = 0;
          }
          for (; f.element < size; ++f.element) {
            // Room for the element and for what the message writes after the list.
            if (n + 1 + Run(*f.type) > capacity) return static_cast<long>(n);
            out[n++] = ops.get(m, f.element);
          }
          f.element = -1;
          ++f.field;
          break;
        }
        case Kind::kStringList:
        case Kind::kBytesList: {
          const TextListOps& ops = OpsOf<TextListOps>(fi);
          const int size = ops.size(m);
          out[n++] = size;
          for (int e = 0; e < size; ++e) m_texts.push_back(TextRef{&ops.get(m, e), fi.kind});
          ++f.field;
          break;
        }
        case Kind::kMessageList: {
          const MessageListOps& ops = OpsOf<MessageListOps>(fi);
          const int size = ops.size(m);
          if (f.element < 0) {
            out[n++] = size;
            f.element = 0;
          }
          if (f.element < size) {
            const Lite& element = ops.get(m, f.element++);
            m_stack.push_back(Frame{&ops.sub(), &element});
            descended = true;
          } else {
            f.element = -1;
            ++f.field;
          }
          break;
        }
      }
    }
    if (!descended) m_stack.pop_back();
  }
  return static_cast<long>(n);
}

v8::Local<v8::Array> Encoder::NextTexts() {
  Nan::EscapableHandleScope scope;
  const size_t n = std::min(kTextChunk, m_texts.size() - m_next_text);
  std::vector<v8::Local<v8::Value>> made;
  made.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const TextRef& t = m_texts[m_next_text++];
    made.push_back(ShowText(t.kind, *t.stored));
  }
  if (m_next_text == m_texts.size()) {  // what was handed over is let go
    m_texts.clear();
    m_next_text = 0;
  }
  return scope.Escape(v8::Array::New(v8::Isolate::GetCurrent(), made.data(), made.size()));
}

// The encoder whose builder is running, and the chunk of numbers it reads.
Encoder* g_building = nullptr;
double* g_building_numbers = nullptr;

void MoreTextsNative(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (g_building == nullptr) return Nan::ThrowError(kOutOfStep);
  info.GetReturnValue().Set(g_building->NextTexts());
}

void MoreNumbersNative(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (g_building == nullptr) return Nan::ThrowError(kOutOfStep);
  const long n = g_building->Fill(g_building_numbers, kScratchSlots);
  if (n < 0) return;  // the exception is pending
  info.GetReturnValue().Set(static_cast<double>(n));
}

// ---- compiled readers and builders ------------------------------------------

std::string Num(long v) { return std::to_string(v); }

// Script expression: ToObject of the variable `v` (an object stays itself).
std::string ObjectOf(const char* v) {
  return std::string("(typeof ") + v + "===\"object\"||typeof " + v + "===\"function\"?" + v + ":Obj(" + v + "))";
}

class Runtime;
Runtime* g_runtime = nullptr;

// The compiled code of one isolate (the add-on's script thread), made on the
// first conversion.
class Runtime {
 public:
  static Runtime* Get();

  // The number of `type` in the lists of readers and builders; the first
  // call puts a stub there that compiles the real function when first called.
  int IdOf(const MessageType& type);

  bool Read(const MessageType& type, v8::Local<v8::Object> object, Decoder* decoder);
  v8::MaybeLocal<v8::Value> Build(const MessageType& type, const Lite& message);

 private:
  struct Tapes {
    Nan::Persistent<v8::Object> object;
    std::shared_ptr<v8::BackingStore> store;
    double* numbers = nullptr;
  };

  static void ReaderStub(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void BuilderStub(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void ForwardTo(v8::MaybeLocal<v8::Function> compiled, const v8::FunctionCallbackInfo<v8::Value>& info);

  bool Init();
  Tapes* TapesAt(size_t level);
  v8::MaybeLocal<v8::Function> Compile(const std::string& source, Nan::Persistent<v8::Array>* list, int id);
  std::string ReaderSource(const MessageType& type);
  std::string BuilderSource(const MessageType& type);

  Nan::Persistent<v8::Object> m_shared;  // what compiled code is given
  Nan::Persistent<v8::Array> m_readers;
  Nan::Persistent<v8::Array> m_builders;
  Nan::Persistent<v8::Function> m_read;
  Nan::Persistent<v8::Function> m_build;
  Nan::Persistent<v8::Function> m_make_tapes;
  std::unordered_map<const MessageType*, int> m_ids;
  std::vector<std::unique_ptr<Tapes>> m_tapes;  // one set per nesting level
  Nan::Persistent<v8::Float64Array> m_scratch;
  std::shared_ptr<v8::BackingStore> m_scratch_store;
};

Runtime* Runtime::Get() {
  if (g_runtime != nullptr) return g_runtime;
  auto* rt = new Runtime();
  Nan::TryCatch trying;
  if (!rt->Init()) {
    delete rt;
    if (trying.HasCaught()) {
      trying.ReThrow();
    } else {
      Nan::ThrowError(kOutOfStep);
    }
    return nullptr;
  }
  g_runtime = rt;
  return rt;
}

bool Runtime::Init() {
  Nan::HandleScope scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  Nan::MaybeLocal<Nan::BoundScript> script = Nan::CompileScript(Text(kRuntimeSource));
  v8::Local<v8::Value> made;
  if (script.IsEmpty() || !Nan::RunScript(script.ToLocalChecked()).ToLocal(&made) || !made->IsFunction()) {
    return false;
  }
  v8::Local<v8::Object> texts = v8::Object::New(isolate);
  const std::pair<const char*, const char*> kTexts[] = {
      {"deep", kObjectTooDeep}, {"cycle", kObjectCycle}, {"enumv", kBadEnumValue},
      {"arr", kNeedArray},      {"obj", kNeedObject},
  };
  for (const auto& kv : kTexts) {
    if (texts->Set(context, Text(kv.first), Text(kv.second)).IsNothing()) return false;
  }
  v8::Local<v8::Function> flush, is_array, more_texts, more_numbers;
  if (!v8::Function::New(context, FlushNative).ToLocal(&flush) ||
      !v8::Function::New(context, IsArrayNative).ToLocal(&is_array) ||
      !v8::Function::New(context, MoreTextsNative).ToLocal(&more_texts) ||
      !v8::Function::New(context, MoreNumbersNative).ToLocal(&more_numbers)) {
    return false;
  }
  v8::Local<v8::Value> argv[6] = {flush,      is_array,    texts, v8::Integer::New(isolate, kTapeTexts),
                                  more_texts, more_numbers};
  v8::Local<v8::Value> parts;
  if (!made.As<v8::Function>()->Call(context, v8::Undefined(isolate), 6, argv).ToLocal(&parts)) return false;
  v8::Local<v8::Object> p = parts.As<v8::Object>();
  v8::Local<v8::Value> shared, readers, builders, read, build, make_tapes;
  if (!p->Get(context, Text("rt")).ToLocal(&shared) || !p->Get(context, Text("R")).ToLocal(&readers) ||
      !p->Get(context, Text("B")).ToLocal(&builders) || !p->Get(context, Text("read")).ToLocal(&read) ||
      !p->Get(context, Text("build")).ToLocal(&build) || !p->Get(context, Text("tapes")).ToLocal(&make_tapes)) {
    return false;
  }
  m_shared.Reset(shared.As<v8::Object>());
  m_readers.Reset(readers.As<v8::Array>());
  m_builders.Reset(builders.As<v8::Array>());
  m_read.Reset(read.As<v8::Function>());
  m_build.Reset(build.As<v8::Function>());
  m_make_tapes.Reset(make_tapes.As<v8::Function>());
  v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(isolate, kScratchSlots * sizeof(double));
  m_scratch_store = buffer->GetBackingStore();
  m_scratch.Reset(v8::Float64Array::New(buffer, 0, kScratchSlots));
  return true;
}

int Runtime::IdOf(const MessageType& type) {
  auto found = m_ids.find(&type);
  if (found != m_ids.end()) return found->second;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  const int id = static_cast<int>(m_ids.size());
  m_ids.emplace(&type, id);
  v8::Local<v8::Value> data = v8::External::New(isolate, const_cast<MessageType*>(&type));
  v8::Local<v8::Function> reader, builder;
  if (v8::Function::New(context, ReaderStub, data, 3).ToLocal(&reader)) {
    Nan::New(m_readers)->Set(context, id, reader).FromMaybe(false);
  }
  if (v8::Function::New(context, BuilderStub, data, 3).ToLocal(&builder)) {
    Nan::New(m_builders)->Set(context, id, builder).FromMaybe(false);
  }
  return id;
}

Runtime::Tapes* Runtime::TapesAt(size_t level) {
  while (m_tapes.size() <= level) {
    Nan::HandleScope scope;
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Value> argv[1] = {v8::Integer::New(isolate, kTapeSlots)};
    v8::Local<v8::Value> made, numbers;
    if (!Nan::New(m_make_tapes)->Call(context, v8::Undefined(isolate), 1, argv).ToLocal(&made) ||
        !made.As<v8::Object>()->Get(context, Text("n")).ToLocal(&numbers) || !numbers->IsFloat64Array()) {
      return nullptr;
    }
    auto tapes = std::make_unique<Tapes>();
    v8::Local<v8::Float64Array> array = numbers.As<v8::Float64Array>();
    tapes->store = array->Buffer()->GetBackingStore();
    tapes->numbers = reinterpret_cast<double*>(static_cast<char*>(tapes->store->Data()) + array->ByteOffset());
    tapes->object.Reset(made.As<v8::Object>());
    m_tapes.push_back(std::move(tapes));
  }
  return m_tapes[level].get();
}

v8::MaybeLocal<v8::Function> Runtime::Compile(const std::string& source, Nan::Persistent<v8::Array>* list,
                                              int id) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  Nan::MaybeLocal<Nan::BoundScript> script = Nan::CompileScript(Nan::New(source).ToLocalChecked());
  v8::Local<v8::Value> factory, made;
  if (script.IsEmpty() || !Nan::RunScript(script.ToLocalChecked()).ToLocal(&factory)) return {};
  v8::Local<v8::Value> argv[1] = {Nan::New(m_shared)};
  if (!factory->IsFunction() ||
      !factory.As<v8::Function>()->Call(context, v8::Undefined(isolate), 1, argv).ToLocal(&made)) {
    return {};
  }
  if (!made->IsFunction()) {
    Nan::ThrowError(kOutOfStep);
    return {};
  }
  if (Nan::New(*list)->Set(context, id, made).IsNothing()) return {};
  return made.As<v8::Function>();
}

// A reader: function (o, d, S) reads object `o`, at nesting depth `d`, onto
// the tapes of S: S.n (numbers, next free slot S.q), S.t (texts in slots 1 to
// S.r; slot 0 is the flush's), S.p (the objects on the way down, for the
// cycle test). Per field that holds a value (neither null nor undefined) it
// writes the field's number, then the converted value: a number, 0/1 for a
// boolean, a text to S.t, or for a message the sub-message's own tape ending
// in -1. A list writes its field number before each element. Before any run
// of writes it makes sure the run fits, flushing the tapes to the native side
// when it might not.
std::string Runtime::ReaderSource(const MessageType& type) {
  int texts = 0;  // the most texts one message writes between checks
  for (int i = 0; i < type.field_count; ++i) {
    const Kind k = type.fields[i].kind;
    if (k == Kind::kString || k == Kind::kBytes) ++texts;
  }
  const int block = 2 * type.field_count + 1;  // the most numbers, likewise
  const std::string fit = "if(q>" + Num(kTapeSlots - block) + "||r>" + Num(kTapeTexts - texts) +
                          "){q=flush(S,q,r);r=0;}";
  const std::string fit_one = "if(q>" + Num(kTapeSlots - 2) + "||r>" + Num(kTapeTexts - 1) +
                              "){q=flush(S,q,r);r=0;}";
  const std::string call_sub = ",d+1,S);q=S.q;r=S.r;";
  std::string s =
      "\"use strict\";(function(rt){const R=rt.R,Err=rt.Err,Obj=rt.Obj,E=rt.E,flush=rt.flush,isArr=rt.isArr;"
      "return function(o,d,S){"
      "if(d>" + Num(kMaxDepth) + ")throw new Err(E.deep);"
      "const P=S.p;for(let i=0;i<d;i++)if(P[i]===o)throw new Err(E.cycle);P[d]=o;"
      "const N=S.n,T=S.t;let q=S.q,r=S.r,v,j,e;" + fit;
  for (int i = 0; i < type.field_count; ++i) {
    const FieldInfo& f = type.fields[i];
    const std::string idx = Num(i);
    s += "v=o[" + Quoted(f.name) + "];if(v!=null){";
    switch (f.kind) {
      case Kind::kNumber: s += "N[q++]=" + idx + ";N[q++]=+v;"; break;
      case Kind::kBool: s += "N[q++]=" + idx + ";N[q++]=v?1:0;"; break;
      case Kind::kEnum: {
        const EnumOps& ops = OpsOf<EnumOps>(f);
        s += "v=(+v)|0;if(!(";
        for (int k = 0; k < ops.value_count; ++k) s += (k ? "||v===" : "v===") + Num(ops.values[k]);
        if (ops.value_count == 0) s += "false";
        s += "))throw new Err(E.enumv);N[q++]=" + idx + ";N[q++]=v;";
        break;
      }
      case Kind::kString:
      case Kind::kBytes: s += "N[q++]=" + idx + ";T[++r]=typeof v===\"string\"?v:`${v}`;"; break;
      case Kind::kMessage: {
        const std::string sub = Num(IdOf(OpsOf<MessageOps>(f).sub()));
        s += "N[q++]=" + idx + ";S.q=q;S.r=r;R[" + sub + "](" + ObjectOf("v") + call_sub + fit;
        break;
      }
      case Kind::kNumberList:
        s += "if(!isArr(v))throw new Err(E.arr);for(j=0;j<v.length;j++){e=+v[j];" + fit_one + "N[q++]=" + idx +
             ";N[q++]=e;}" + fit;
        break;
      case Kind::kStringList:
      case Kind::kBytesList:
        s += "if(!isArr(v))throw new Err(E.arr);for(j=0;j<v.length;j++){e=v[j];e=typeof e===\"string\"?e:`${e}`;" +
             fit_one + "N[q++]=" + idx + ";T[++r]=e;}" + fit;
        break;
      case Kind::kMessageList: {
        const std::string sub = Num(IdOf(OpsOf<MessageListOps>(f).sub()));
        s += "if(!isArr(v))throw new Err(E.arr);for(j=0;j<v.length;j++){e=v[j];if(e==null)throw new Err(E.obj);" +
             fit_one + "N[q++]=" + idx + ";S.q=q;S.r=r;R[" + sub + "](" + ObjectOf("e") + call_sub + "}" + fit;
        break;
      }
    }
    s += "}";
  }
  s += "N[q++]=-1;S.q=q;S.r=r;};})";
  return s;
}

// A builder: function (N, S) reads one message from the tape (see Encoder):
// numbers from the chunk N, S.q the next and S.L the end of what the chunk
// holds; texts from the array S.t, S.r the next. It asks for the next chunk
// where the encoder may have ended one, and returns the message's plain
// object, made by a constructor whose prototype is Object.prototype (an
// ordinary object; unlike an object literal it is not moved to the old
// generation early, where it would keep its young texts alive until the next
// full collection).
std::string Runtime::BuilderSource(const MessageType& type) {
  const std::string text = "(r<T.length?T[r++]:(T=more(),r=1,T[0]))";
  const std::string next_chunk = "if(q>=L){L=moreN();q=0;}";
  const std::string sync = "S.q=q;S.r=r;S.t=T;S.L=L;";
  const std::string resync = "q=S.q;r=S.r;T=S.t;L=S.L;" + next_chunk;
  std::string params, stores;
  for (int i = 0; i < type.field_count; ++i) {
    const std::string a = "a" + Num(i);
    const std::string key = Quoted(type.fields[i].name);
    params += (i ? "," : "") + a;
    if (key == "\"__proto__\"") {  // an own property, not the prototype
      stores += "define(this," + key + ",{value:" + a + ",writable:true,enumerable:true,configurable:true});";
    } else {
      stores += "this[" + key + "]=" + a + ";";
    }
  }
  std::string s = "\"use strict\";(function(rt){const B=rt.B,more=rt.more,moreN=rt.moreN,define=rt.define;"
                  "function P(" + params + "){" + stores + "}P.prototype=rt.plainProto;"
                  "return function(N,S){let q=S.q,r=S.r,T=S.t,L=S.L,x,c,j;" + next_chunk;
  std::string args;
  for (int i = 0; i < type.field_count; ++i) {
    const FieldInfo& f = type.fields[i];
    const std::string v = "v" + Num(i);
    switch (f.kind) {
      case Kind::kNumber:
      case Kind::kEnum: s += "const " + v + "=N[q++]!==0?N[q++]:null;"; break;
      case Kind::kBool: s += "x=N[q++];const " + v + "=x===0?null:x===2;"; break;
      case Kind::kString:
      case Kind::kBytes: s += "const " + v + "=N[q++]!==0?" + text + ":null;"; break;
      case Kind::kMessage: {
        const std::string sub = Num(IdOf(OpsOf<MessageOps>(f).sub()));
        s += "let " + v + "=null;if(N[q++]!==0){" + sync + v + "=B[" + sub + "](N,S);" + resync + "}";
        break;
      }
      case Kind::kNumberList:
        s += "c=N[q++];const " + v + "=[];for(j=0;j<c;j++){" + next_chunk + v + "[j]=N[q++];}";
        break;
      case Kind::kStringList:
      case Kind::kBytesList: s += "c=N[q++];const " + v + "=[];for(j=0;j<c;j++)" + v + "[j]=" + text + ";"; break;
      case Kind::kMessageList: {
        const std::string sub = Num(IdOf(OpsOf<MessageListOps>(f).sub()));
        s += "c=N[q++];const " + v + "=[];for(j=0;j<c;j++){" + sync + v + "[j]=B[" + sub + "](N,S);" + resync + "}";
        break;
      }
    }
    args += (i ? "," : "") + v;
  }
  s += sync + (type.field_count ? "return new P(" + args + ");" : "return{};") + "};})";
  return s;
}

void Runtime::ForwardTo(v8::MaybeLocal<v8::Function> compiled, const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Function> fn;
  if (!compiled.ToLocal(&fn)) return;  // the exception is pending
  v8::Local<v8::Value> argv[3] = {info[0], info[1], info[2]};
  v8::Local<v8::Value> result;
  if (fn->Call(Nan::GetCurrentContext(), info.This(), 3, argv).ToLocal(&result)) {
    info.GetReturnValue().Set(result);
  }
}

void Runtime::ReaderStub(const v8::FunctionCallbackInfo<v8::Value>& info) {
  const auto& type = *static_cast<const MessageType*>(info.Data().As<v8::External>()->Value());
  Runtime* rt = g_runtime;
  if (rt == nullptr) return Nan::ThrowError(kOutOfStep);
  const int id = rt->IdOf(type);
  ForwardTo(rt->Compile(rt->ReaderSource(type), &rt->m_readers, id), info);
}

void Runtime::BuilderStub(const v8::FunctionCallbackInfo<v8::Value>& info) {
  const auto& type = *static_cast<const MessageType*>(info.Data().As<v8::External>()->Value());
  Runtime* rt = g_runtime;
  if (rt == nullptr) return Nan::ThrowError(kOutOfStep);
  const int id = rt->IdOf(type);
  ForwardTo(rt->Compile(rt->BuilderSource(type), &rt->m_builders, id), info);
}

bool Runtime::Read(const MessageType& type, v8::Local<v8::Object> object, Decoder* decoder) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  std::vector<Decoder*>& active = ActiveDecoders();
  Tapes* tapes = TapesAt(active.size());
  if (tapes == nullptr) return false;
  decoder->numbers = tapes->numbers;
  const int id = IdOf(type);
  v8::Local<v8::Value> argv[3] = {v8::Integer::New(isolate, id), object, Nan::New(tapes->object)};
  active.push_back(decoder);
  const bool ok = !Nan::New(m_read)->Call(isolate->GetCurrentContext(), v8::Undefined(isolate), 3, argv).IsEmpty();
  active.pop_back();
  if (ok && !decoder->stack.empty()) {
    Nan::ThrowError(kOutOfStep);
    return false;
  }
  return ok;
}

v8::MaybeLocal<v8::Value> Runtime::Build(const MessageType& type, const Lite& message) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  const int id = IdOf(type);
  auto* numbers = static_cast<double*>(m_scratch_store->Data());
  Encoder encoder(type, message);
  const long first = encoder.Fill(numbers, kScratchSlots);
  if (first < 0) return {};
  Encoder* outer = g_building;
  double* outer_numbers = g_building_numbers;
  g_building = &encoder;
  g_building_numbers = numbers;
  v8::Local<v8::Value> argv[4] = {v8::Integer::New(isolate, id), Nan::New(m_scratch), encoder.NextTexts(),
                                  v8::Number::New(isolate, static_cast<double>(first))};
  v8::MaybeLocal<v8::Value> made = Nan::New(m_build)->Call(isolate->GetCurrentContext(), v8::Undefined(isolate), 4, argv);
  g_building = outer;
  g_building_numbers = outer_numbers;
  return made;
}

}  // namespace

v8::MaybeLocal<v8::Object> ToPlainObject(const MessageType& type, const Lite& message) {
  Nan::EscapableHandleScope scope;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (type.field_count == 0) return scope.Escape(v8::Object::New(isolate));
  Runtime* rt = Runtime::Get();
  if (rt == nullptr) return {};
  v8::Local<v8::Value> plain;
  if (!rt->Build(type, message).ToLocal(&plain)) return {};
  return scope.Escape(plain.As<v8::Object>());  // a builder makes an object
}

std::shared_ptr<Lite> FromJsObject(const MessageType& type, v8::Local<v8::Object> object) {
  // Its sub-messages and strings come from the arena too: a few large
  // allocations instead of one or two per field.
  auto* arena = new google::protobuf::Arena();
  std::shared_ptr<Lite> message(type.default_instance().New(arena), [arena](Lite*) { delete arena; });
  // Nothing to read; at the top an object can be neither too deep nor cyclic.
  if (type.field_count == 0) return message;
  Nan::HandleScope scope;
  Runtime* rt = Runtime::Get();
  if (rt == nullptr) return nullptr;
  Decoder decoder{nullptr, {Frame{&type, message.get()}}};
  if (!rt->Read(type, object, &decoder)) return nullptr;
  return message;
}

void ResetPlainConversions() {
  if (g_runtime == nullptr || !ActiveDecoders().empty()) return;
  delete g_runtime;
  g_runtime = nullptr;
}

}  // namespace jsmsg
}  // namespace czv8
