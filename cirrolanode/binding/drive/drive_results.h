// Result kinds and the completion of the drive methods. A completion, called
// by the SDK on whichever thread has the answer, keeps each of its parameters
// by its kind (shared results taken over, texts, records and lent items
// copied before it returns) and hands one closure to the drive-results queue:
// run at once when the script thread's loop itself read the answer (a loop
// dispatch, no script below), else posted. On the script thread the closure
// calls the held function with (code) or, for code 0, (code, results...) in
// the SDK's order. No script value is touched off the script thread.
#ifndef CIRROLANODE_BINDING_DRIVE_DRIVE_RESULTS_H_
#define CIRROLANODE_BINDING_DRIVE_DRIVE_RESULTS_H_

#include <nan.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "cirrolasdk/kx_records.h"
#include "cirrolasdk/kx_toolkit.h"
#include "drive_messages.h"
#include "safe_destroy_persistent.h"
#include "script_call.h"
#include "task_services.h"

namespace cirrola {
namespace drive {

using Values = std::vector<v8::Local<v8::Value>>;

// One answer awaited: the script's function (none when the method got none)
// and a hold on the event loop while the SDK still owns the completion.
// Made on the script thread; released on any thread. Released on the script
// thread (the usual case: the last delivery's closure goes last), the hold
// ends at once; elsewhere its end is posted there.
class Pending {
 public:
  explicit Pending(CallbackPtr callback) : callback_(std::move(callback)) { DriveResultsQueue()->Hold(); }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    std::shared_ptr<CirrolaV8TaskService> queue = DriveResultsQueue();
    if (queue->OnLoopThread()) {
      queue->Unhold();
    } else {
      queue->post([queue] { queue->Unhold(); });
    }
  }
  const CallbackPtr& callback() const { return callback_; }

 private:
  CallbackPtr callback_;
};
using PendingPtr = std::shared_ptr<Pending>;

// ---- result kinds: Kept is what the closure owns; Append adds script values.

struct Code {
  using Kept = int32_t;
  static Kept Keep(int32_t code) { return code; }
  static void Append(Values&, const Kept&) {}
};

// A 32-bit value delivered as a signed 32-bit number.
struct RI32 {
  using Kept = int32_t;
  template <class T>
  static Kept Keep(T v) { return static_cast<int32_t>(v); }
  static void Append(Values& out, const Kept& v) { out.push_back(Nan::New<v8::Int32>(v)); }
};
using RDataFrom = RI32;

struct RU32 {
  using Kept = uint32_t;
  static Kept Keep(uint32_t v) { return v; }
  static void Append(Values& out, const Kept& v) { out.push_back(Nan::New<v8::Number>(static_cast<double>(v))); }
};

struct RBool {
  using Kept = bool;
  static Kept Keep(bool v) { return v; }
  static void Append(Values& out, const Kept& v) { out.push_back(Nan::New(v)); }
};

// A text delivered as its UTF-8 bytes, all of them.
inline v8::Local<v8::Value> Utf8(const std::string& s) {
  return Nan::New<v8::String>(s.data(), static_cast<int>(s.size())).ToLocalChecked();
}

struct RText {
  using Kept = std::string;
  static Kept Keep(const std::string& v) { return v; }
  static void Append(Values& out, const Kept& v) { out.push_back(Utf8(v)); }
};

struct RHex {
  using Kept = std::string;
  static Kept Keep(const std::string& v) { return v; }
  static void Append(Values& out, const Kept& v) { out.push_back(Utf8(kxToolkit::hex(v))); }
};

template <class M>
struct RMsg {
  using Kept = std::shared_ptr<M>;
  static Kept Keep(std::shared_ptr<M> v) { return v; }
  static void Append(Values& out, const Kept& v) { out.push_back(ScriptMessage<M>::Wrap(v)); }
};

template <class M>
v8::Local<v8::Array> WrapList(const std::shared_ptr<std::list<std::shared_ptr<M>>>& list) {
  v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
  if (!list) return array;
  uint32_t i = 0;
  for (const auto& m : *list) Nan::Set(array, i++, ScriptMessage<M>::Wrap(m));
  return array;
}

template <class M>
struct RList {
  using Kept = std::shared_ptr<std::list<std::shared_ptr<M>>>;
  static Kept Keep(Kept v) { return v; }
  static void Append(Values& out, const Kept& v) { out.push_back(WrapList<M>(v)); }
};

// A message the SDK lends: copied before the completion returns; absent
// gives null.
template <class M>
struct RLentMsg {
  using Kept = std::shared_ptr<M>;
  static Kept Keep(const M* lent) { return lent ? std::make_shared<M>(*lent) : nullptr; }
  static void Append(Values& out, const Kept& v) { out.push_back(ScriptMessage<M>::Wrap(v)); }
};

// A text the SDK lends (possibly absent): copied at once.
struct RTextPtr {
  using Kept = std::string;
  static Kept Keep(const std::string* lent) { return lent ? *lent : std::string(); }
  static void Append(Values& out, const Kept& v) { out.push_back(Utf8(v)); }
};

// A flag the completion takes and the script does not receive.
struct RDropBool {
  using Kept = bool;
  static Kept Keep(bool v) { return v; }
  static void Append(Values&, const Kept&) {}
};

// Items the SDK only lends: copied while the completion runs.
template <class M>
struct RLentList {
  using Kept = std::shared_ptr<std::list<std::shared_ptr<M>>>;
  static Kept Keep(const std::shared_ptr<std::list<const M*>>& lent) {
    auto copies = std::make_shared<std::list<std::shared_ptr<M>>>();
    if (lent) {
      for (const M* m : *lent) copies->push_back(m ? std::make_shared<M>(*m) : nullptr);
    }
    return copies;
  }
  static void Append(Values& out, const Kept& v) { out.push_back(WrapList<M>(v)); }
};

struct RHexList {
  using Kept = kxStringListPtr;
  static Kept Keep(kxStringListPtr v) { return v; }
  static void Append(Values& out, const Kept& v) {
    v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
    uint32_t i = 0;
    if (v) {
      for (const auto& s : *v) Nan::Set(array, i++, Utf8(kxToolkit::hex(s)));
    }
    out.push_back(array);
  }
};

// The directory part of a kxDirListResult: its two directory arrays and its
// directory (null when absent), as three arguments.
struct RDirPart {
  using Kept = kxDirListResult;
  static Kept Keep(const kxDirListResult& v) { return v; }
  static void Append(Values& out, const Kept& v) {
    out.push_back(WrapList<cirrola::DirItem>(v.firstDirList));
    out.push_back(WrapList<cirrola::DirItem>(v.secondDirList));
    out.push_back(ScriptMessage<cirrola::DirItem>::Wrap(v.dir));
  }
};

// A kxFileListResult as one array of five: first list, second list, second
// flag, first flag, text.
struct RFileRecord {
  using Kept = kxFileListResult;
  static Kept Keep(const kxFileListResult& v) { return v; }
  static void Append(Values& out, const Kept& v) {
    v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
    Nan::Set(array, 0, WrapList<cirrola::FileItem>(v.firstList));
    Nan::Set(array, 1, WrapList<cirrola::FileItem>(v.secondList));
    Nan::Set(array, 2, Nan::New(v.second));
    Nan::Set(array, 3, Nan::New(v.first));
    Nan::Set(array, 4, Utf8(v.text));
    out.push_back(array);
  }
};

// ---- the completion ----

template <class... K>
struct Results {
  using Kept = std::tuple<typename K::Kept...>;
  static constexpr size_t kCodeIndex = [] {
    constexpr bool is_code[] = {std::is_same<K, Code>::value...};
    for (size_t i = 0; i < sizeof...(K); ++i) {
      if (is_code[i]) return i;
    }
    return sizeof...(K);
  }();
  static_assert(kCodeIndex < sizeof...(K), "a completion carries a code");

  // Script thread.
  static void Deliver(const PendingPtr& pending, const Kept& kept) {
    const CallbackPtr& callback = pending->callback();
    if (!callback || callback->IsEmpty()) return;
    Nan::HandleScope scope;
    const int32_t code = std::get<kCodeIndex>(kept);
    Values args;
    args.push_back(Nan::New<v8::Int32>(code));
    if (code == 0) AppendAll(args, kept, std::index_sequence_for<K...>());
    CallScript(callback, static_cast<int>(args.size()), args.data());
  }

 private:
  template <size_t... I>
  static void AppendAll(Values& args, const Kept& kept, std::index_sequence<I...>) {
    (K::Append(args, std::get<I>(kept)), ...);
  }
};

// The answer message of a message method, after the code.
template <class Rsp>
using MsgResults = Results<RMsg<Rsp>, Code>;

template <class Done, class R>
struct Completion;

template <class... P, class... K>
struct Completion<std::function<void(P...)>, Results<K...>> {
  static_assert(sizeof...(P) == sizeof...(K), "one result kind per completion parameter");
  using Done = std::function<void(P...)>;

  // The completion handed to the SDK; it holds only the pending answer.
  static Done Make(PendingPtr pending) {
    return [pending](P... p) {
      auto kept = std::make_shared<typename Results<K...>::Kept>(K::Keep(std::forward<P>(p))...);
      // On the script thread from the loop's own reading of the answer, the
      // function is called at once; from anywhere else the closure is posted.
      DriveResultsQueue()->run([pending, kept] { Results<K...>::Deliver(pending, *kept); });
    };
  }
};

}  // namespace drive
}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_DRIVE_DRIVE_RESULTS_H_
