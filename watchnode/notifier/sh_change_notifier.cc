#include "sh_change_notifier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "inotify_source.h"

namespace cirrola {
namespace {

template <class... Args>
std::string Format(const char* format, Args... args) {
  int size = std::snprintf(nullptr, 0, format, args...);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, args...);
  text.resize(static_cast<size_t>(size));
  return text;
}

}  // namespace

CSHChangeNotifier::CSHChangeNotifier(NotifierLoop* loop, FolderList folders)
    : loop_(loop), folders_(std::move(folders)), log_callback_([](const std::string&) {}) {
  loop_->SetDelegate(this);
}

CSHChangeNotifier::~CSHChangeNotifier() {
  UnregisterShellNotify();
  loop_->DisarmTimer();
}

void CSHChangeNotifier::SetLogCallback(LogCallback callback) {
  log_callback_ = callback ? std::move(callback) : [](const std::string&) {};
}

void CSHChangeNotifier::Log(const std::string& line) {
  LogCallback log = log_callback_;  // may be replaced from inside the call
  log(line);
}

std::string CSHChangeNotifier::FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CSHChangeNotifier::FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int CSHChangeNotifier::AddMonitorFile(const std::string& path, PathCallback callback,
                                      uint32_t timeout_ms) {
  Log(Format("[WARNING]  %d items in monitor,if this isnot right,check your code!!!",
             static_cast<int>(monitor_files_.size())));
  if (monitor_files_.count(path)) {
    Log("[WARNING] repeat add monitor file");
    return 0;
  }
  int index = ++monitor_index_;
  monitor_index_map_[index] = path;
  Watch& watch = monitor_files_[path];
  watch.callback = std::move(callback);
  watch.index = index;
  watch.deadline = loop_->NowMs() + timeout_ms;
  watch.placeholder = TakeFingerprint(path);
  RearmTimer();
  return RegisterShellNotify();
}

int CSHChangeNotifier::RegisterShellNotify() {
  // A registration that is in place stays: creations queued on it are landings
  // of earlier watches that must not be lost.
  if (notify_id_ != 0) return 1;
  std::vector<WatchRoot> roots = folders_();
  if (roots.empty()) {
    Log("SHGetSpecialFolderLocation Failed");
    return 0;
  }
  auto source = std::make_unique<InotifySource>(std::move(roots));
  if (!source->Open() || !loop_->WatchFd(source->fd())) {
    Log("SHChangeNotifyRegister Failed, m_ulNotifyId is 0");
    return 0;
  }
  source_ = std::move(source);
  notify_id_ = ++last_notify_id_;
  return 1;
}

void CSHChangeNotifier::UnregisterShellNotify() {
  if (notify_id_ == 0) return;
  loop_->UnwatchFd();
  if (!source_->Close()) Log("SHChangeNotifyDeregister return FALSE");
  source_.reset();
  notify_id_ = 0;
}

void CSHChangeNotifier::OnReadable() {
  if (!source_) return;
  std::vector<std::string> items;
  if (!source_->ReadCreatedItems(&items)) Log("SHChangeNotification_Lock Failed");
  // The source may go while these are handled (a callback ends the last watch).
  for (const std::string& item : items) OnShellNotify(item);
}

void CSHChangeNotifier::OnShellNotify(const std::string& created_path) {
  std::string name = FileNameOf(created_path);
  std::string folder = FolderOf(created_path);
  Log(Format("[INFO] get shell changed file %s", created_path.c_str()));
  struct stat st;
  if (lstat(created_path.c_str(), &st) != 0) return;
  if (IsRepeatNotify(created_path)) return;
  Log(Format("[INFO] get shell changed path %s", folder.c_str()));
  NotifyTargetPath(created_path, name, folder);
}

// The same item announced again within the repeat window (a copy whose
// deletion failed, announced once more) counts once; other items, in the same
// folder or not, are never held back by it.
bool CSHChangeNotifier::IsRepeatNotify(const std::string& path) {
  uint64_t now = loop_->NowMs();
  return path == repeat_path_ && now - repeat_tick_ < kRepeatWindowMs;
}

bool CSHChangeNotifier::IsCopyOf(const std::string& watched_path, Watch* watch,
                                 const std::string& created_path, const FileFingerprint& created) {
  if (created_path == watched_path || !created.valid) return false;
  // While the placeholder is at its path its current state counts; once it
  // was moved away, the state it had when last seen.
  FileFingerprint now = TakeFingerprint(watched_path);
  if (now.valid) watch->placeholder = now;
  const FileFingerprint& placeholder = watch->placeholder;
  return created.SameFile(placeholder) || created.SameContent(placeholder);
}

bool CSHChangeNotifier::NotifyTargetPath(const std::string& created_path, const std::string& name,
                                         const std::string& folder) {
  FileFingerprint created;  // read only once a watched name matches
  bool created_read = false;
  for (auto& [watched_path, watch] : monitor_files_) {
    if (FileNameOf(watched_path) != name) continue;
    if (!created_read) {
      created = TakeFingerprint(created_path);
      created_read = true;
    }
    if (!IsCopyOf(watched_path, &watch, created_path, created)) continue;
    // Holding the copy open keeps its inode from being reused, so that the
    // deletion below can tell it from a file put in its place meanwhile.
    int held = open(created_path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (held < 0 || fstat(held, &st) != 0 || st.st_dev != created.device ||
        st.st_ino != created.inode) {
      if (held >= 0) close(held);
      return false;  // replaced since it was read
    }
    repeat_path_ = created_path;
    repeat_tick_ = loop_->NowMs();
    // The callback may add or end watches: it runs from its own copy and the
    // map is not touched after it.
    PathCallback callback = watch.callback;
    if (callback) callback(name, folder);
    DeleteLandedCopy(created_path, created);
    // A copy that was a placeholder itself (moved here) is gone now, and its
    // inode number may go to the next file made, e.g. the real file the host
    // puts where it landed: no watch takes that for its placeholder.
    if (fstat(held, &st) == 0 && st.st_nlink == 0)
      for (auto& [other_path, other] : monitor_files_)
        if (other.placeholder.SameFile(created)) other.placeholder.identity = false;
    close(held);
    return true;
  }
  return false;
}

void CSHChangeNotifier::DeleteLandedCopy(const std::string& path, const FileFingerprint& created) {
  // Only the copy that was matched; a file put there since is left alone.
  if (!SameEntry(path, created.device, created.inode)) return;
  if (unlink(path.c_str()) != 0) Log("tmp file has already be removed");
}

void CSHChangeNotifier::DeleteTmpFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (unlink(path.c_str()) != 0) Log("tmp file has already be removed");
}

int CSHChangeNotifier::RemoveMonitorFile(const std::string& path) {
  auto found = monitor_files_.find(path);
  if (found == monitor_files_.end()) {
    if (monitor_files_.empty()) UnregisterShellNotify();
    return 0;
  }
  int index = found->second.index;
  monitor_files_.erase(found);
  DeleteTmpFile(path);
  monitor_index_map_.erase(index);
  if (monitor_files_.empty()) UnregisterShellNotify();
  RearmTimer();
  return 1;
}

void CSHChangeNotifier::OnTimer() {
  uint64_t now = loop_->NowMs();
  std::vector<int> due;
  for (const auto& [path, watch] : monitor_files_)
    if (watch.deadline <= now) due.push_back(watch.index);
  std::sort(due.begin(), due.end());
  for (int index : due) OnMonitorTimeout(index);
  RearmTimer();
}

void CSHChangeNotifier::OnMonitorTimeout(int index) {
  auto entry = monitor_index_map_.find(index);
  if (entry == monitor_index_map_.end()) return;
  const std::string path = entry->second;
  auto found = monitor_files_.find(path);
  if (found == monitor_files_.end()) return;
  // This watch's own callback learns, by the empty folder, that no landing
  // place was seen.
  PathCallback callback = found->second.callback;
  if (callback) callback(FileNameOf(path), std::string());
  // Unless the callback ended it (or replaced it by a new watch) itself.
  auto still = monitor_files_.find(path);
  if (still != monitor_files_.end() && still->second.index == index) RemoveMonitorFile(path);
}

void CSHChangeNotifier::RearmTimer() {
  if (monitor_files_.empty()) {
    loop_->DisarmTimer();
    return;
  }
  uint64_t earliest = UINT64_MAX;
  for (const auto& [path, watch] : monitor_files_)
    if (watch.deadline < earliest) earliest = watch.deadline;
  uint64_t now = loop_->NowMs();
  loop_->ArmTimer(earliest > now ? earliest - now : 0);
}

}  // namespace cirrola
