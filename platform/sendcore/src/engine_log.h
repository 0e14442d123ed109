// Log lines of the engine, sent to the host's delegate on the calling thread.
// Level 1 errors, 2 warnings, 3 debug lines (only when init asked for them).
#ifndef SENDCORE_SRC_ENGINE_LOG_H_
#define SENDCORE_SRC_ENGINE_LOG_H_

#include <string>

namespace sendcore {

enum LogLevel { kLogError = 1, kLogWarning = 2, kLogDebug = 3 };

const char* LevelTag(int level);
bool LogEnabled(int level);
void SetVerboseLog(bool verbose);
// The calling thread's id as decimal text.
std::string ThreadText();

}  // namespace sendcore

#define SC_LOG(delegate, level, ...)                                                     \
  do {                                                                                   \
    auto&& sc_log_delegate_ = (delegate);                                                \
    if (sc_log_delegate_ && ::sendcore::LogEnabled(level)) {                             \
      sc_log_delegate_->log(level, ::sendcore::LevelTag(level), __FILE__, __func__,      \
                            __LINE__, ::sendcore::ThreadText().c_str(), __VA_ARGS__);    \
    }                                                                                    \
  } while (0)

#endif  // SENDCORE_SRC_ENGINE_LOG_H_
