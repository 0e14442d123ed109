/*
 * Holds the shared speed state under one lock and derives mode and cap from it on each call, so a
 * trial ends without a timer.
 */
#include "engine_settings.h"

namespace sendcore {

void SpeedPolicy::TrialFor(uint32_t seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  trial_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

void SpeedPolicy::SetVip(bool vip) {
  std::lock_guard<std::mutex> hold(lock_);
  vip_ = vip;
  // Leaving vip also ends a running trial.
  if (!vip) trial_until_ = {};
}

void SpeedPolicy::SetNetType(RESTful::uploadNetType type) {
  std::lock_guard<std::mutex> hold(lock_);
  net_type_ = type;
}

RESTful::uploadSpeedMode SpeedPolicy::Mode() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (vip_) return RESTful::kSpeedVip;
  if (std::chrono::steady_clock::now() < trial_until_) return RESTful::kSpeedTrial;
  return RESTful::kSpeedNormal;
}

int64_t SpeedPolicy::Cap() const {
  // Mode() takes |lock_| itself and std::mutex is not recursive, so this must precede the lock
  // below.
  if (Mode() != RESTful::kSpeedNormal) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  return net_type_ == RESTful::kNetMobile ? kMobileCap : 0;
}

}  // namespace sendcore
