/*
 * Puts the notifier's one descriptor and one timer on libuv's default loop and passes their events
 * to the delegate. Each handle's data field holds this object, which lets the static callbacks
 * find their way back. A poll handle lasts from one WatchFd to the next UnwatchFd, while the timer
 * handle is made once and then restarted.
 */
#include "uv_notifier_loop.h"

namespace cirrola {

bool UvNotifierLoop::WatchFd(int fd) {
  UnwatchFd();
  auto* poll = new uv_poll_t;
  if (uv_poll_init(uv_default_loop(), poll, fd) != 0) {
    delete poll;
    return false;
  }
  poll->data = this;
  if (uv_poll_start(poll, UV_READABLE, &UvNotifierLoop::OnPoll) != 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(poll),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_poll_t*>(handle); });
    return false;
  }
  poll_ = poll;
  return true;
}

void UvNotifierLoop::UnwatchFd() {
  if (!poll_) return;
  uv_poll_stop(poll_);
  // uv_close finishes on a later turn of the loop, so the memory is freed in the close callback
  // and not here.
  uv_close(reinterpret_cast<uv_handle_t*>(poll_),
           [](uv_handle_t* handle) { delete reinterpret_cast<uv_poll_t*>(handle); });
  poll_ = nullptr;
}

void UvNotifierLoop::ArmTimer(uint64_t delay_ms) {
  if (!timer_) {
    timer_ = new uv_timer_t;
    uv_timer_init(uv_default_loop(), timer_);
    timer_->data = this;
  }
  // The loop caches its clock; without this refresh, time already spent in the current turn would
  // shorten the delay.
  uv_update_time(uv_default_loop());
  uv_timer_start(timer_, &UvNotifierLoop::OnTimer, delay_ms, 0);
}

void UvNotifierLoop::DisarmTimer() {
  if (timer_) uv_timer_stop(timer_);
}

uint64_t UvNotifierLoop::NowMs() { return uv_hrtime() / 1000000; }

void UvNotifierLoop::OnPoll(uv_poll_t* handle, int status, int) {
  auto* self = static_cast<UvNotifierLoop*>(handle->data);
  // An error on the descriptor is read as one: the read reports it.
  (void)status;
  if (self->delegate_) self->delegate_->OnReadable();
}

void UvNotifierLoop::OnTimer(uv_timer_t* handle) {
  auto* self = static_cast<UvNotifierLoop*>(handle->data);
  if (self->delegate_) self->delegate_->OnTimer();
}

}  // namespace cirrola
