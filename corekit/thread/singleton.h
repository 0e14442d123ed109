// Kore::Singleton<T>: the process-wide instance of T, registered by T's own
// constructor (T derives from Singleton<T>) and cleared by its destructor.
// The holder never creates an instance: the owning program constructs it
// with new and calls Release at the end. No locking: programs create and
// release their instances on the main thread.
//
// ms_singleton is defined here with default visibility, so every module that
// uses Singleton<T> for an exported T shares one pointer.
#pragma once

#include <cassert>

#include "corekit/corekit_export.h"

namespace Kore {

template <class T>
class COREKIT_API Singleton {
 public:
  Singleton() { ms_singleton = static_cast<T*>(this); }
  // Only the registered instance clears the registration: a copy or an
  // instance that was replaced since leaves the current one reachable.
  virtual ~Singleton() {
    if (ms_singleton == static_cast<T*>(this)) ms_singleton = nullptr;
  }
  // A copy is not the registered instance: copying registers nothing.
  Singleton(const Singleton&) {}
  Singleton& operator=(const Singleton&) { return *this; }

  static T* GetSingletonPtr() { return ms_singleton; }
  static T& GetSingleton() {
    assert(ms_singleton);
    return *ms_singleton;
  }
  // Deletes the instance when there is one.
  static void Release() {
    T* p = ms_singleton;
    ms_singleton = nullptr;
    delete p;
  }

 protected:
  static T* ms_singleton;
};

template <class T>
T* Singleton<T>::ms_singleton = nullptr;

}  // namespace Kore

