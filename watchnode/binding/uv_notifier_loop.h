// UvNotifierLoop: runs the notifier on the script thread's libuv loop: a poll
// handle on the notification descriptor and one timer. While a watch waits,
// both keep the loop alive, as an fs.watch does.
//
// Owning thread: the script thread. Nothing touches libuv before the first
// watch, so it can be made while the add-on loads.
#ifndef WATCHNODE_BINDING_UV_NOTIFIER_LOOP_H_
#define WATCHNODE_BINDING_UV_NOTIFIER_LOOP_H_

#include <uv.h>

#include "notifier_loop.h"

namespace cirrola {

class UvNotifierLoop : public NotifierLoop {
 public:
  UvNotifierLoop() = default;
  UvNotifierLoop(const UvNotifierLoop&) = delete;
  UvNotifierLoop& operator=(const UvNotifierLoop&) = delete;

  void SetDelegate(Delegate* delegate) override { delegate_ = delegate; }
  bool WatchFd(int fd) override;
  void UnwatchFd() override;
  void ArmTimer(uint64_t delay_ms) override;
  void DisarmTimer() override;
  uint64_t NowMs() override;

 private:
  static void OnPoll(uv_poll_t* handle, int status, int events);
  static void OnTimer(uv_timer_t* handle);

  Delegate* delegate_ = nullptr;
  uv_poll_t* poll_ = nullptr;    // closed and freed by libuv when unwatched
  uv_timer_t* timer_ = nullptr;  // made on first use, kept for the process
};

}  // namespace cirrola

#endif  // WATCHNODE_BINDING_UV_NOTIFIER_LOOP_H_
