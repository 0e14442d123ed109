// Engine log lines, handed to the host delegate's log operation.
#pragma once

#include "kxFetchKitPrv.h"

namespace fetchkit {

const char* levelTag(int level);
// Decimal text of the calling thread's id, in a buffer of at least 24 bytes.
void threadIdText(char* out);
// Compile-time check of a log format against its values; never called.
[[gnu::format(printf, 1, 2)]] inline void checkLogFormat(const char*, ...) {}

// The delegate when the host wants lines of this level, else null.
inline kxDownloadDelegate* logDelegate(int level) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  if (!prv->initialised()) return nullptr;
  if (prv->logLevelSource && level > prv->logLevelSource->logLevel()) return nullptr;
  return prv->delegate.get();
}

inline bool logWanted(int level) { return logDelegate(level) != nullptr; }

}  // namespace fetchkit

#define FK_LOG(level, ...)                                                                              \
  do {                                                                                                  \
    if (false) ::fetchkit::checkLogFormat(__VA_ARGS__);                                                 \
    if (kxDownloadDelegate* fk_d_ = ::fetchkit::logDelegate(level)) {                                        \
      char fk_t_[24];                                                                                   \
      ::fetchkit::threadIdText(fk_t_);                                                                  \
      fk_d_->log(level, ::fetchkit::levelTag(level), __FILE__, __func__, __LINE__, fk_t_, __VA_ARGS__); \
    }                                                                                                   \
  } while (0)

#define FK_ERROR(...) FK_LOG(1, __VA_ARGS__)
#define FK_WARN(...) FK_LOG(2, __VA_ARGS__)
#define FK_DEBUG(...) FK_LOG(3, __VA_ARGS__)
