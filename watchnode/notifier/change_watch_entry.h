// ChangeWatchEntry: the four entry operations through which a host reaches
// the notifier (LogTrace, NotifyChangeTargetPath, NotifyChangeStart,
// NotifyChangeEnd), shared by the watchnode add-on and libshellwatch.
// Owning thread: the notifier's.
#ifndef WATCHNODE_NOTIFIER_CHANGE_WATCH_ENTRY_H_
#define WATCHNODE_NOTIFIER_CHANGE_WATCH_ENTRY_H_

#include <cstdint>

#include "sh_change_notifier.h"

namespace cirrola {

class ChangeWatchEntry {
 public:
  static constexpr uint32_t kWatchTimeoutMs = 120000;

  ChangeWatchEntry(CSHChangeNotifier* notifier, uint32_t timeout_ms = kWatchTimeoutMs);

  // An empty callback stands for the one that does nothing.
  void LogTrace(CSHChangeNotifier::LogCallback callback);
  // Watches started later take this callback; running ones keep theirs.
  void NotifyChangeTargetPath(CSHChangeNotifier::PathCallback callback);
  // |path|: the placeholder's full path, UTF-8; null counts as empty.
  void NotifyChangeStart(const char* path);
  void NotifyChangeEnd(const char* path);

  uint32_t timeout_ms() const { return timeout_ms_; }

 private:
  void Log(const char* line);

  CSHChangeNotifier* const notifier_;
  const uint32_t timeout_ms_;
  CSHChangeNotifier::LogCallback log_callback_;
  CSHChangeNotifier::PathCallback path_callback_;
};

}  // namespace cirrola

#endif  // WATCHNODE_NOTIFIER_CHANGE_WATCH_ENTRY_H_
