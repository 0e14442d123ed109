// The process's time zone (TZ) for the length of a scope: the zone before is
// put back when the scope ends, also when an assertion leaves a test early.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

namespace testing_support {

class ScopedZone {
 public:
  ScopedZone() {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
  }
  explicit ScopedZone(const char* zone) : ScopedZone() { Set(zone); }
  ~ScopedZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

  void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace testing_support
