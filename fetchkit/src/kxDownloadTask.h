// The task registry: one task per key, held by the host through task ids.
// The registry lock guards the registry and every task's ids.
#pragma once

#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kxDownloadSlice.h"

class kxDownloadTaskImpl;

class kxDownloadTask {
 public:
  // Host-level callbacks, called once for every id of the task, on lane 4.
  using HostProgress = std::function<void(const std::string& id, uint64_t done, uint64_t total, uint64_t speed)>;
  using HostFinish =
      std::function<void(const std::string& id, uint32_t code, const std::string& message, const std::string& path)>;

  static std::string kxDownloadTaskFactory(const std::string& dir, const std::string& name, int64_t fileSize,
                                           const std::vector<kxUrlCandidate>& candidates,
                                           const std::map<std::string, std::string>& headers, const std::string& key,
                                           int priority, const std::string& sha, HostProgress progress,
                                           HostFinish finish);
  static void startTask(const std::string& id);
  static void stopTask(const std::string& id);
  // Every id of every task, task by task in key order, ids ascending.
  static std::vector<std::string> allTaskIds();
  static void stopAll();
  // Removes the offset table and the temporary file of (path, name) on lane 0.
  static void clearTaskFile(const std::string& path, const std::string& name);

  // For tests: the task of a key, when registered.
  static std::shared_ptr<kxDownloadTaskImpl> find(const std::string& key);

  std::shared_ptr<kxDownloadTaskImpl> impl;
  std::set<int> ids;  // guarded by the registry lock
  HostProgress hostProgress;
  HostFinish hostFinish;
  // Held (on lane 4) while an event of the task is handed to the host. A stop
  // sets `stopped`, or removes an id, and then takes it once: events queued
  // before never reach the host for a stopped task or a stopped id, and
  // stopTask and fini return only when no delivery is under way. Recursive, so
  // a host that stops a task from inside one of its callbacks goes on.
  std::recursive_mutex delivery;
  std::atomic<bool> stopped{false};
};
