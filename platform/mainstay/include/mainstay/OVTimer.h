// Mainstay's timers, deferred calls and idle callbacks. Each runs on the
// thread that set it, from that thread's GLib main loop (the UI thread's
// loop, which the UI message loop shares), and never after it was erased.
//   timers          SetInterval calls the callback every interval until it is
//                   erased; SetTimeout calls it once. A (callback, id) pair
//                   names one timer of either kind.
//   deferred calls  SetAsyncCallback queues one call of the callback with a
//                   code, made as soon as the loop gets to it, in the order
//                   queued (the loop's ordinary priority).
//   idle callbacks  SetIdleCallback: called each time the loop has become
//                   idle after work, that is after something woke it (an
//                   event, a timer, a task) and nothing more urgent is
//                   ready; never while the loop just sleeps.
#pragma once

#include "win/types.h"

struct IOVTimerCallback {
  virtual void OnTimer(UINT timerId) = 0;

 protected:
  ~IOVTimerCallback() = default;
};

struct IOVAsyncCallback {
  virtual void OnAsyncCallback(UINT code) = 0;

 protected:
  ~IOVAsyncCallback() = default;
};

struct IOVIdleCallback {
  virtual void OnIdle(UINT cookie) = 0;

 protected:
  ~IOVIdleCallback() = default;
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

// Adapts a member function void T::f(UINT code) to a deferred-call sink.
template <class T>
class COVAsyncCallback : public IOVAsyncCallback {
 public:
  typedef void (T::*Method)(UINT);
  COVAsyncCallback(T* object, Method method) : m_object(object), m_method(method) {}
  void OnAsyncCallback(UINT code) override { (m_object->*m_method)(code); }

 private:
  T* m_object;
  Method m_method;
};

// Adapts a member function void T::f(UINT cookie) to an idle callback.
template <class T>
class COVIdleCallback : public IOVIdleCallback {
 public:
  typedef void (T::*Method)(UINT);
  COVIdleCallback(T* object, Method method) : m_object(object), m_method(method) {}
  void OnIdle(UINT cookie) override { (m_object->*m_method)(cookie); }

 private:
  T* m_object;
  Method m_method;
};

namespace OVTimer {
// Starts (or restarts with the new interval) the timer of (callback, id).
// FALSE for a null callback. An interval of 0 fires as soon as possible.
BOOL SetInterval(UINT milliseconds, IOVTimerCallback* callback, UINT timerId);
// The same, firing once after the delay; the timer is gone afterwards.
BOOL SetTimeout(UINT milliseconds, IOVTimerCallback* callback, UINT timerId);
// Stops the timer of (callback, id); also from inside its own callback.
void EraseTimerCallback(IOVTimerCallback* callback, UINT timerId);

// Queues one call of callback->OnAsyncCallback(code). FALSE for a null
// callback.
BOOL SetAsyncCallback(IOVAsyncCallback* callback, UINT code);
// Withdraws the queued calls of callback with that code; code 0 withdraws
// every queued call of callback.
void EraseAsyncCallback(IOVAsyncCallback* callback, UINT code);

// Sets (or replaces the cookie of) an idle callback. FALSE for a null one.
BOOL SetIdleCallback(IOVIdleCallback* callback, UINT cookie);
void EraseIdleCallback(IOVIdleCallback* callback);

// For the program's end (Util::Misc): stops everything set on the calling
// thread; drops the deferred calls of threads that have ended. Each returns
// how many it removed.
int EraseAllOfCurrentThread();
int EraseCallsOfEndedThreads();
}  // namespace OVTimer
