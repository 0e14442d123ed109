// A delegate that lets every report of the engine go by: a test derives from
// it and overrides the files it hands out and the reports it looks at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sendcore/kx_restful_delegate.h"

namespace sendcore {

class QuietDelegate : public kxRESTfulDelegate {
 public:
  void notifyFirst(const std::string&, int32_t, const std::string&) override {}
  void notifySecond(const std::string&) override {}
  void notifyThird(const std::string&, int64_t, int64_t, int64_t, int64_t, int64_t, uint32_t) override {}
  void log(int, const char*, const char*, const char*, int, const char*, const char*, ...) override {}
  int32_t queryZero(const std::string&, int64_t) override { return 0; }
  void notifyFifth(const std::string&, int64_t, int64_t) override {}
  void notifySixth(const std::string&, const std::vector<std::string>&, int32_t, uint64_t) override {}
};

}  // namespace sendcore
