// The glue between one field's generated accessors and its row in the field
// table. The generator writes, per field, one JSMSG_* traits line and one row
// `jsmsg::FieldRow<Kind, Traits>("name")`; the thunks below forward to the
// traits and nothing more, so that each generated file stays cheap to compile.
// Only the generated field tables include this header.
#ifndef CIRROLANODE_JSMSG_FIELD_OPS_H_
#define CIRROLANODE_JSMSG_FIELD_OPS_H_

#include <string>
#include <type_traits>
#include <utility>

#include "message_type.h"
#include "number_conv.h"

// Traits of one field: thin forwarders to its generated accessors.
#define JSMSG_VALUE(Id, M, f)                                                   \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    using Value = std::decay_t<decltype(std::declval<const M&>().f())>;         \
    static bool has(const M& m) { return m.has_##f(); }                         \
    static Value get(const M& m) { return m.f(); }                              \
    static void set(M* m, Value v) { m->set_##f(v); }                           \
  };
// Enum values cross as int32_t, so the shared script code needs no knowledge of E. set casts
// without a check; the caller must ask valid first. E##_IsValid pastes onto the last token of E,
// so a qualified name still finds the generated checker. The trailing arguments fill kValues and
// must hold at least one value, since an array cannot be empty.
#define JSMSG_ENUM(Id, M, f, E, ...)                                            \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    static constexpr int32_t kValues[] = {__VA_ARGS__};                         \
    static bool has(const M& m) { return m.has_##f(); }                         \
    static int32_t get(const M& m) { return static_cast<int32_t>(m.f()); }      \
    static bool valid(int32_t v) { return E##_IsValid(v); }                    \
    static void set(M* m, int32_t v) { m->set_##f(static_cast<E>(v)); }        \
  };
// There is no set: a writer fills the string that mut returns, in place. get refers to the
// message's own string, so the reference must not outlive the message or a change to the field.
#define JSMSG_TEXT(Id, M, f)                                                    \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    static bool has(const M& m) { return m.has_##f(); }                         \
    static const std::string& get(const M& m) { return m.f(); }                 \
    static std::string* mut(M* m) { return m->mutable_##f(); }                 \
  };
// S must be the exact generated class of the field, because get and mut return it by reference and
// pointer without a cast.
#define JSMSG_MESSAGE(Id, M, f, S)                                              \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    using Sub = S;                                                              \
    static bool has(const M& m) { return m.has_##f(); }                         \
    static const S& get(const M& m) { return m.f(); }                           \
    static S* mut(M* m) { return m->mutable_##f(); }                            \
    static void clear(M* m) { m->clear_##f(); }                                 \
  };
// f(0) stands inside decltype and is never run, so naming the element type is fine even for an
// empty list. Repeated fields have no presence, hence size in place of has.
#define JSMSG_VALUE_LIST(Id, M, f)                                              \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    using Value = std::decay_t<decltype(std::declval<const M&>().f(0))>;        \
    static int size(const M& m) { return m.f##_size(); }                        \
    static Value get(const M& m, int i) { return m.f(i); }                      \
    static void set(M* m, int i, Value v) { m->set_##f(i, v); }                 \
    static void add(M* m, Value v) { m->add_##f(v); }                           \
    static void clear(M* m) { m->clear_##f(); }                                 \
  };
// add appends an empty string and returns it for the caller to fill, while mut(i) reaches only an
// element that already exists.
#define JSMSG_TEXT_LIST(Id, M, f)                                               \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    static int size(const M& m) { return m.f##_size(); }                        \
    static const std::string& get(const M& m, int i) { return m.f(i); }         \
    static std::string* mut(M* m, int i) { return m->mutable_##f(i); }          \
    static std::string* add(M* m) { return m->add_##f(); }                      \
    static void clear(M* m) { m->clear_##f(); }                                 \
  };
#define JSMSG_MESSAGE_LIST(Id, M, f, S)                                         \
  struct Id {                                                                   \
    using Msg = M;                                                              \
    using Sub = S;                                                              \
    static int size(const M& m) { return m.f##_size(); }                        \
    static const S& get(const M& m, int i) { return m.f(i); }                   \
    static S* mut(M* m, int i) { return m->mutable_##f(i); }                    \
    static S* add(M* m) { return m->add_##f(); }                                \
    static void clear(M* m) { m->clear_##f(); }                                 \
  };

namespace czv8 {
namespace jsmsg {

// The ops tables hold plain function pointers over Lite, while the accessors belong to the
// concrete class M. This base does the downcasts for the specializations below.
template <class F>
struct Thunks {
  using M = typename F::Msg;
  // static_cast checks nothing at run time: the message must really be an M, so a field row may
  // only be used with objects of the message type whose table holds it. M must also be a complete
  // type here.
  static const M& C(const Lite& m) { return static_cast<const M&>(m); }
  static M* P(Lite* m) { return static_cast<M*>(m); }
};

// Declared without a body, so a Kind that has no specialization stops the build when a row names
// it.
template <Kind K, class F>
struct OpsOf;

// B is spelled out because names from a base that depends on F are not found by unqualified
// lookup.
template <class F>
struct OpsOf<Kind::kNumber, F> : Thunks<F> {
  using B = Thunks<F>;
  using T = typename F::Value;
  static bool Has(const Lite& m) { return F::has(B::C(m)); }
  // An absent field reads as its default, so only Has tells it from a stored one. A double is
  // exact for every integer only up to 2^53: a 64-bit 9007199254740993 has no exact double.
  static double Get(const Lite& m) { return ScriptDouble(F::get(B::C(m))); }
  // T is the accessor's own return type, so the conversion is picked per field: an int32 field
  // uses Stored<int32_t>, a float field Stored<float>.
  static void Set(Lite* m, double d) { F::set(B::P(m), Stored<T>(d)); }
  // Filled by position, in the order NumberOps declares its members. The table has static storage,
  // so the pointer kept in a row stays valid for the whole run.
  static constexpr NumberOps kOps{&Has, &Get, &Set};
};

// Shares JSMSG_VALUE with kNumber, so the compiler may not notice a wrong Kind: an int32 field
// listed as kBool would still build, and a stored 5 would read as true.
template <class F>
struct OpsOf<Kind::kBool, F> : Thunks<F> {
  using B = Thunks<F>;
  static bool Has(const Lite& m) { return F::has(B::C(m)); }
  static bool Get(const Lite& m) { return F::get(B::C(m)); }
  static void Set(Lite* m, bool v) { F::set(B::P(m), v); }
  static constexpr BoolOps kOps{&Has, &Get, &Set};
};

template <class F>
struct OpsOf<Kind::kEnum, F> : Thunks<F> {
  using B = Thunks<F>;
  static bool Has(const Lite& m) { return F::has(B::C(m)); }
  static int32_t Get(const Lite& m) { return F::get(B::C(m)); }
  static void Set(Lite* m, int32_t v) { F::set(B::P(m), v); }
  // valid and kValues need no message, so they go in without a thunk. The count comes from the
  // array type: three int32_t values give 12 / 4 = 3.
  static constexpr EnumOps kOps{&Has, &Get, &Set, &F::valid, F::kValues,
                                 static_cast<int>(sizeof F::kValues / sizeof F::kValues[0])};
};

// String and bytes fields both hold a std::string, so one set of thunks serves both kinds; only
// the kind in the row tells them apart.
template <class F>
struct TextOpsOf : Thunks<F> {
  using B = Thunks<F>;
  static bool Has(const Lite& m) { return F::has(B::C(m)); }
  static const std::string& Get(const Lite& m) { return F::get(B::C(m)); }
  static std::string* Mut(Lite* m) { return F::mut(B::P(m)); }
  static constexpr TextOps kOps{&Has, &Get, &Mut};
};
template <class F>
struct OpsOf<Kind::kString, F> : TextOpsOf<F> {};
template <class F>
struct OpsOf<Kind::kBytes, F> : TextOpsOf<F> {};

template <class F>
struct OpsOf<Kind::kMessage, F> : Thunks<F> {
  using B = Thunks<F>;
  using S = typename F::Sub;
  static bool Has(const Lite& m) { return F::has(B::C(m)); }
  // The thunk is needed for the upcast from S to Lite: a pointer to a function returning const S&
  // does not convert to one returning const Lite&.
  static const Lite& Get(const Lite& m) { return F::get(B::C(m)); }
  static Lite* Mut(Lite* m) { return F::mut(B::P(m)); }
  static void Clear(Lite* m) { F::clear(B::P(m)); }
  // Stores the address of TypeOf<S> and does not call it, so message types that contain themselves
  // or each other can be tabled without an initialization cycle.
  static constexpr MessageOps kOps{&Has, &Get, &Mut, &Clear, &TypeOf<S>};
};

template <class F>
struct OpsOf<Kind::kNumberList, F> : Thunks<F> {
  using B = Thunks<F>;
  using T = typename F::Value;
  static int Size(const Lite& m) { return F::size(B::C(m)); }
  static double Get(const Lite& m, int i) { return ScriptDouble(F::get(B::C(m), i)); }
  // i must already be in the list, from 0 to Size - 1; Set does not grow it. Only Add makes room,
  // one element at a time.
  static void Set(Lite* m, int i, double d) { F::set(B::P(m), i, Stored<T>(d)); }
  static void Add(Lite* m, double d) { F::add(B::P(m), Stored<T>(d)); }
  static void Clear(Lite* m) { F::clear(B::P(m)); }
  static constexpr NumberListOps kOps{&Size, &Get, &Set, &Add, &Clear};
};

template <class F>
struct TextListOpsOf : Thunks<F> {
  using B = Thunks<F>;
  static int Size(const Lite& m) { return F::size(B::C(m)); }
  static const std::string& Get(const Lite& m, int i) { return F::get(B::C(m), i); }
  // The pointer is for immediate use: a later Clear empties the list, and the string no longer
  // stands for element i.
  static std::string* Mut(Lite* m, int i) { return F::mut(B::P(m), i); }
  static std::string* Add(Lite* m) { return F::add(B::P(m)); }
  static void Clear(Lite* m) { F::clear(B::P(m)); }
  static constexpr TextListOps kOps{&Size, &Get, &Mut, &Add, &Clear};
};
template <class F>
struct OpsOf<Kind::kStringList, F> : TextListOpsOf<F> {};
template <class F>
struct OpsOf<Kind::kBytesList, F> : TextListOpsOf<F> {};

template <class F>
struct OpsOf<Kind::kMessageList, F> : Thunks<F> {
  using B = Thunks<F>;
  using S = typename F::Sub;
  static int Size(const Lite& m) { return F::size(B::C(m)); }
  static const Lite& Get(const Lite& m, int i) { return F::get(B::C(m), i); }
  static Lite* Mut(Lite* m, int i) { return F::mut(B::P(m), i); }
  static Lite* Add(Lite* m) { return F::add(B::P(m)); }
  static void Clear(Lite* m) { F::clear(B::P(m)); }
  // Add and Mut return the element as Lite*, and the table from TypeOf<S> describes its fields, so
  // nested messages can be walked without knowing S.
  static constexpr MessageListOps kOps{&Size, &Get, &Mut, &Add, &Clear, &TypeOf<S>};
};

// constexpr lets whole field tables be constant data, with no start-up order to respect. The name
// pointer is stored as given, so pass a literal or another string that lives as long as the table.
template <Kind K, class F>
constexpr FieldInfo FieldRow(const char* name) {
  // K sets both the kind and the type behind the untyped ops pointer, which keeps the reader's
  // cast correct: a kBool row points at a BoolOps. Traits of the wrong shape mostly fail to
  // compile, but kString and kBytes accept the same traits, so a mix-up there goes unnoticed.
  return FieldInfo{name, K, &OpsOf<K, F>::kOps};
}

}  // namespace jsmsg
}  // namespace czv8

#endif  // CIRROLANODE_JSMSG_FIELD_OPS_H_
