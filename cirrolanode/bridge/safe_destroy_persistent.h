// SafeDestroyPersistent: a persistent handle to a script value that closures
// may carry to any thread. It is made on the script thread and always owned
// through a shared pointer (MakeSafePersistent); when the last owner lets go
// on another thread, the handle is released later on the script thread
// instead of being touched there or leaked.
#ifndef CIRROLA_BRIDGE_SAFE_DESTROY_PERSISTENT_H_
#define CIRROLA_BRIDGE_SAFE_DESTROY_PERSISTENT_H_

#include <nan.h>

#include <memory>

namespace cirrola {

template <class T>
struct DisableResetInDestructorNonCopyablePersistentTraits
    : public v8::NonCopyablePersistentTraits<T> {
  static const bool kResetInDestructor = false;
};

// Script thread of this add-on: true while a V8 isolate is entered here.
bool OnScriptThread();

// Hands a release job to the script thread (dropped if the add-on is closing).
void PostRelease(std::function<void()> release);

template <class T, class Traits = DisableResetInDestructorNonCopyablePersistentTraits<T>>
class SafeDestroyPersistent {
 public:
  // Script thread.
  explicit SafeDestroyPersistent(v8::Local<T> value)
      : handle_(v8::Isolate::GetCurrent(), value) {}
  SafeDestroyPersistent(const SafeDestroyPersistent&) = delete;
  SafeDestroyPersistent& operator=(const SafeDestroyPersistent&) = delete;
  // Never touches the script engine (see the deleter in MakeSafePersistent).
  ~SafeDestroyPersistent() = default;

  // Script thread.
  v8::Local<T> Get() const { return Nan::New(handle_); }
  bool IsEmpty() const { return handle_.IsEmpty(); }
  void Reset() { handle_.Reset(); }

 private:
  v8::Persistent<T, Traits> handle_;
};

template <class T>
using SafePersistentPtr = std::shared_ptr<SafeDestroyPersistent<T>>;

// Script thread. The deleter disposes the handle at once on the script
// thread; elsewhere it sends the holder back there to be disposed.
template <class T>
SafePersistentPtr<T> MakeSafePersistent(v8::Local<T> value) {
  using Holder = SafeDestroyPersistent<T>;
  return SafePersistentPtr<T>(new Holder(value), [](Holder* holder) {
    if (OnScriptThread()) {
      holder->Reset();
      delete holder;
      return;
    }
    PostRelease([holder] {
      holder->Reset();
      delete holder;
    });
  });
}

using CallbackHolder = SafeDestroyPersistent<v8::Function>;
using CallbackPtr = SafePersistentPtr<v8::Function>;

}  // namespace cirrola

#endif  // CIRROLA_BRIDGE_SAFE_DESTROY_PERSISTENT_H_
