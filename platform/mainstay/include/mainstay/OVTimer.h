// Mainstay's timers: a callback called every interval on the thread that set
// it, from that thread's GLib main loop (the UI thread's loop, which the UI
// message loop shares), until it is erased.
#pragma once

#include "win/types.h"

struct IOVTimerCallback {
  virtual void OnTimer(UINT timerId) = 0;

 protected:
  ~IOVTimerCallback() = default;
};

// Adapts a member function void T::f(UINT timerId) to a timer callback.
template <class T>
class COVTimerCallback : public IOVTimerCallback {
 public:
  typedef void (T::*Method)(UINT);
  COVTimerCallback(T* object, Method method) : m_object(object), m_method(method) {}
  void OnTimer(UINT timerId) override { (m_object->*m_method)(timerId); }

 private:
  T* m_object;
  Method m_method;
};

namespace OVTimer {
// Starts (or restarts with the new interval) the timer of (callback, id).
// FALSE for a null callback. An interval of 0 fires as soon as possible.
BOOL SetInterval(UINT milliseconds, IOVTimerCallback* callback, UINT timerId);
// Stops the timer of (callback, id); also from inside its own callback.
void EraseTimerCallback(IOVTimerCallback* callback, UINT timerId);
}  // namespace OVTimer
