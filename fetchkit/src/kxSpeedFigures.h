// Speed figures of a progress report: what speed-up gained (exSpeed) and what
// it would add (adSpeed), by the engine's speed mode. Pure arithmetic; any thread.
#pragma once

#include <cstdint>

namespace fetchkit {

struct SpeedFigures {
  uint64_t exSpeed = 0;
  uint64_t adSpeed = 0;
};

// speed: the task's current speed; baseline: the task's speed without speed-up;
// testSpeed: the last speed test's figure; mode: 0 normal, 1 speed-up, 2 trial.
inline SpeedFigures speedFigures(uint64_t speed, uint64_t baseline, uint64_t testSpeed, int mode) {
  const uint64_t ex = speed > baseline ? speed - baseline : static_cast<uint64_t>(static_cast<double>(speed) * 0.2);
  const uint64_t ad = speed < testSpeed ? testSpeed - speed : static_cast<uint64_t>(static_cast<double>(speed) * 0.2);
  switch (mode) {
    case 1: return {ex, 0};
    case 2: return {ex, ex};
    default: return {0, ad};
  }
}

// The speed test's figure from its elapsed milliseconds (not positive: 1000).
inline uint64_t testSpeedOf(int64_t elapsedMs) {
  return 524288000ULL / static_cast<uint64_t>(elapsedMs > 0 ? elapsedMs : 1000);
}

// Texts of the restart request (code 30501) sent to the host for each task.
constexpr int kRestartCode = 30501;
constexpr const char* kRestartSpeedUp = "会员加速启动重试";
constexpr const char* kRestartTrialStart = "试用加速启动重试";
constexpr const char* kRestartTrialEnd = "试用加速结束重试";

// Speed tests are at least this far apart (engine clock, milliseconds).
constexpr int64_t kSpeedTestInterval = 300000;
constexpr const char* kSpeedTestName = "speed_detect.file";

}  // namespace fetchkit
