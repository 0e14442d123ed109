// NotifierLoop: the message loop of the thread that owns a CSHChangeNotifier.
// It tells its delegate when the notification descriptor has data and when
// the one timer is due. Every call, in both directions, happens on that thread.
#ifndef WATCHNODE_NOTIFIER_NOTIFIER_LOOP_H_
#define WATCHNODE_NOTIFIER_NOTIFIER_LOOP_H_

#include <cstdint>

namespace cirrola {

class NotifierLoop {
 public:
  class Delegate {
   public:
    virtual void OnReadable() = 0;
    virtual void OnTimer() = 0;

   protected:
    ~Delegate() = default;
  };

  virtual ~NotifierLoop() = default;

  // The delegate is set once, before anything is watched or armed.
  virtual void SetDelegate(Delegate* delegate) = 0;
  // Reports readability of |fd| until UnwatchFd; one descriptor at a time.
  // False when the loop cannot watch it.
  virtual bool WatchFd(int fd) = 0;
  virtual void UnwatchFd() = 0;
  // The one timer: (re)armed to fire once after |delay_ms|.
  virtual void ArmTimer(uint64_t delay_ms) = 0;
  virtual void DisarmTimer() = 0;
  // Monotonic milliseconds.
  virtual uint64_t NowMs() = 0;
};

}  // namespace cirrola

#endif  // WATCHNODE_NOTIFIER_NOTIFIER_LOOP_H_
