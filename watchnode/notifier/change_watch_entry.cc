/*
 * Passes a host's requests on to the notifier, giving each watch the path callback stored last and
 * the one time-out. The path callback has to be set before NotifyChangeStart, which otherwise logs
 * a line and adds no watch.
 */
#include "change_watch_entry.h"

#include <string>
#include <utility>

namespace cirrola {

ChangeWatchEntry::ChangeWatchEntry(CSHChangeNotifier* notifier, uint32_t timeout_ms)
    : notifier_(notifier), timeout_ms_(timeout_ms), log_callback_([](const std::string&) {}) {}

void ChangeWatchEntry::Log(const char* line) {
  CSHChangeNotifier::LogCallback log = log_callback_;  // may be replaced from inside
  log(line);
}

void ChangeWatchEntry::LogTrace(CSHChangeNotifier::LogCallback callback) {
  if (!callback) callback = [](const std::string&) {};
  // Copied before the move below, so that lines from here and from the notifier reach the same
  // callback.
  log_callback_ = callback;
  notifier_->SetLogCallback(std::move(callback));
}

void ChangeWatchEntry::NotifyChangeTargetPath(CSHChangeNotifier::PathCallback callback) {
  path_callback_ = std::move(callback);
}

void ChangeWatchEntry::NotifyChangeStart(const char* path) {
  if (!path_callback_) {
    Log("path callback has not been initialed");
    return;
  }
  Log("[INFO] Call NotifyChangeStart");
  // The result is dropped: a repeated path or a failed registration shows only in the log.
  notifier_->AddMonitorFile(path ? path : "", path_callback_, timeout_ms_);
}

void ChangeWatchEntry::NotifyChangeEnd(const char* path) {
  Log("[INFO] Call NotifyChangeEnd");
  notifier_->RemoveMonitorFile(path ? path : "");
}

}  // namespace cirrola
