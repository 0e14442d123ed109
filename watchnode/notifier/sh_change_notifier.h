// CSHChangeNotifier: finds out where a placeholder file that the user dragged
// out of the client landed. While a watch exists it is registered for the
// creation of items in the folders a user drops files into; for a created
// file that is a copy of a watched placeholder (same name, same identity or
// same size and content) it calls that watch's path callback with the file's
// name and folder and deletes the copy. Ending a watch deletes the
// placeholder; a watch that sees no landing ends after its own time-out.
//
// Owning thread: the thread of its NotifierLoop. Every operation and callback
// runs there; callbacks may add and end watches on the same notifier.
#ifndef WATCHNODE_NOTIFIER_SH_CHANGE_NOTIFIER_H_
#define WATCHNODE_NOTIFIER_SH_CHANGE_NOTIFIER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_fingerprint.h"
#include "notifier_loop.h"
#include "watched_folders.h"

namespace cirrola {

class InotifySource;

class CSHChangeNotifier : public NotifierLoop::Delegate {
 public:
  // (file name, folder), UTF-8.
  using PathCallback = std::function<void(const std::string&, const std::string&)>;
  using LogCallback = std::function<void(const std::string&)>;
  using FolderList = std::function<std::vector<WatchRoot>()>;

  static constexpr int kFirstMonitorIndex = 100;
  static constexpr uint32_t kRepeatWindowMs = 800;

  explicit CSHChangeNotifier(NotifierLoop* loop, FolderList folders = DefaultWatchedFolders);
  CSHChangeNotifier(const CSHChangeNotifier&) = delete;
  CSHChangeNotifier& operator=(const CSHChangeNotifier&) = delete;
  ~CSHChangeNotifier();

  // Starts watching the placeholder at |path|. 1 when the watch was added
  // and the notifier is registered, 0 otherwise (also for a repeated path).
  int AddMonitorFile(const std::string& path, PathCallback callback, uint32_t timeout_ms);
  // Ends the watch of |path| and deletes the placeholder; a path that is not
  // watched is left alone (0).
  int RemoveMonitorFile(const std::string& path);
  void SetLogCallback(LogCallback callback);

  // The notification of one created item; the registration delivers them,
  // tests may feed them directly.
  void OnShellNotify(const std::string& created_path);

  // NotifierLoop::Delegate.
  void OnReadable() override;
  void OnTimer() override;

  size_t watch_count() const { return monitor_files_.size(); }
  bool registered() const { return notify_id_ != 0; }
  uint32_t notify_id() const { return notify_id_; }
  int monitor_index() const { return monitor_index_; }

  // File name and folder of a path: "/a/b.txt" gives "b.txt" and "/a";
  // an item directly in the root has the folder "/".
  static std::string FileNameOf(const std::string& path);
  static std::string FolderOf(const std::string& path);

 private:
  struct Watch {
    PathCallback callback;
    int index = 0;
    uint64_t deadline = 0;
    FileFingerprint placeholder;  // as last seen at the watched path
  };

  int RegisterShellNotify();
  void UnregisterShellNotify();
  bool IsRepeatNotify(const std::string& path);
  // Calls the callback of the watch whose placeholder |created| is a copy of;
  // false when there is none.
  bool NotifyTargetPath(const std::string& created_path, const std::string& name,
                        const std::string& folder);
  bool IsCopyOf(const std::string& watched_path, Watch* watch, const std::string& created_path,
                const FileFingerprint& created);
  void DeleteTmpFile(const std::string& path);
  void DeleteLandedCopy(const std::string& path, const FileFingerprint& created);
  void OnMonitorTimeout(int index);
  void RearmTimer();
  void Log(const std::string& line);

  NotifierLoop* const loop_;
  FolderList folders_;
  LogCallback log_callback_;

  int monitor_index_ = kFirstMonitorIndex;
  uint32_t last_notify_id_ = 0;
  uint32_t notify_id_ = 0;
  std::unique_ptr<InotifySource> source_;

  std::map<std::string, Watch> monitor_files_;  // by placeholder path
  std::map<int, std::string> monitor_index_map_;  // registration number to path

  // The last landing reported: its tick and path.
  uint64_t repeat_tick_ = 0;
  std::string repeat_path_;
};

}  // namespace cirrola

#endif  // WATCHNODE_NOTIFIER_SH_CHANGE_NOTIFIER_H_
