// Kore::Singleton<T>: the process-wide instance of T, registered by T's own
// constructor (T derives from Singleton<T>) and cleared by its destructor.
// The holder never creates an instance: the owning program constructs it
// with new and calls Release at the end. No locking: programs create and
// release their instances on the main thread.
//
// ms_singleton is defined here with default visibility, so every module that
// uses Singleton<T> for an exported T shares one pointer. It holds the base:
// while the base is built or destroyed the object is not yet, or no longer, a
// T, so it is turned into one only when handed out.
#pragma once

#include <cassert>

#include "corekit/corekit_export.h"

namespace Kore {

template <class T>
class COREKIT_API Singleton {
 public:
  Singleton() { ms_singleton = this; }
  // Only the registered instance clears the registration: a copy or an
  // instance that was replaced since leaves the current one reachable.
  virtual ~Singleton() {
    if (ms_singleton == this) ms_singleton = nullptr;
  }
  // A copy is not the registered instance: copying registers nothing.
  Singleton(const Singleton&) {}
  Singleton& operator=(const Singleton&) { return *this; }

  static T* GetSingletonPtr() { return static_cast<T*>(ms_singleton); }
  static T& GetSingleton() {
    assert(ms_singleton);
    return *GetSingletonPtr();
  }
  // Deletes the instance when there is one.
  static void Release() {
    T* p = GetSingletonPtr();
    ms_singleton = nullptr;
    delete p;
  }

 protected:
  static Singleton* ms_singleton;
};

template <class T>
Singleton<T>* Singleton<T>::ms_singleton = nullptr;

}  // namespace Kore

