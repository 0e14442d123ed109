// Settings of the engine that every request reads: a copy is taken per task
// run (EngineSettings) and the speed policy is shared (SpeedPolicy).
#ifndef SENDCORE_SRC_ENGINE_SETTINGS_H_
#define SENDCORE_SRC_ENGINE_SETTINGS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sendcore/kx_restful_sdk.h"

namespace sendcore {

struct EngineSettings {
  std::string endpoint;
  std::string test_endpoint;
  std::string user_id;
  std::string token;
  std::string client_id;
  bool test_env = false;
  std::string proxy;  // "host:port"
  std::string proxy_user;
  std::string proxy_password;
  std::map<std::string, std::string> pinned;  // host -> address
  RESTful::uploadNetType net_type = RESTful::kNetUnknown;

  const std::string& BaseUrl() const { return test_env ? test_endpoint : endpoint; }
};

// Thread ownership: any thread.
class SpeedPolicy {
 public:
  // Cap of the normal mode on a mobile network, bytes per second.
  static constexpr int64_t kMobileCap = 1 << 20;

  void TrialFor(uint32_t seconds);
  void SetVip(bool vip);
  void SetNetType(RESTful::uploadNetType type);
  RESTful::uploadSpeedMode Mode() const;
  // Bytes per second a request may send, 0 for no cap.
  int64_t Cap() const;

 private:
  mutable std::mutex lock_;
  bool vip_ = false;
  std::chrono::steady_clock::time_point trial_until_{};
  RESTful::uploadNetType net_type_ = RESTful::kNetUnknown;
};

}  // namespace sendcore

#endif  // SENDCORE_SRC_ENGINE_SETTINGS_H_
