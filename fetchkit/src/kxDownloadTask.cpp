/*
 * Keeps a registry of downloads, one task per key, which several callers can share, each under an
 * id made from the key and its own sequence number. The factory creates or joins a task, startTask
 * and stopTask act on it by id, and its events are posted to the host lane and go to each live id.
 * The registry lock guards the map and the id sets; a task's delivery lock is held while its host
 * callbacks run. A thread that needs both takes delivery first.
 */
#include "kxDownloadTask.h"

#include <mutex>

#include "DownloadFileHandle.h"
#include "DownloadOffsetTable.h"
#include "kxDownloadTaskImpl.h"
#include "kxLog.h"
#include "kxTaskId.h"
#include "kxWorkLane.h"

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<kxDownloadTask>> tasks;
  // Separate from lock because the factory calls nextSeq while already holding that one.
  std::mutex seqLock;
  int seq = 0;
};

Registry& registry() {
  static Registry* r = new Registry();  // outlives every engine thread
  return *r;
}

int nextSeq() {
  std::lock_guard<std::mutex> lock(registry().seqLock);
  return ++registry().seq;
}

std::vector<std::string> idsOf(const kxDownloadTask& task, const std::string& key) {
  std::vector<std::string> ids;
  for (int seq : task.ids) ids.push_back(fetchkit::makeTaskId(key, seq));
  return ids;
}

// Removes the registry entry of the key when it still is this task.
void removeEntry(const std::string& key, const std::shared_ptr<kxDownloadTask>& task) {
  std::lock_guard<std::mutex> lock(registry().lock);
  auto it = registry().tasks.find(key);
  // A newer task may have taken the key since, for instance one created from the finish callback;
  // comparing pointers leaves that entry alone.
  if (it != registry().tasks.end() && it->second == task) registry().tasks.erase(it);
}

// Lane 4: the ids that an event of the task goes to now: none once the task
// was stopped or has left the registry. Called with the task's delivery held.
std::vector<std::string> liveIdsOf(const std::shared_ptr<kxDownloadTask>& task, const std::string& key) {
  if (task->stopped.load()) return {};
  std::lock_guard<std::mutex> lock(registry().lock);
  auto it = registry().tasks.find(key);
  if (it == registry().tasks.end() || it->second != task) return {};
  return idsOf(*task, key);
}

// Waits until no event of the task is being handed to the host.
void waitForDelivery(const std::shared_ptr<kxDownloadTask>& task) {
  // The mutex is recursive, so a host callback that stops its own task passes straight through,
  // while another thread waits for the callbacks to return. The registry lock must not be held
  // here, as the delivering thread needs it in liveIdsOf.
  std::lock_guard<std::recursive_mutex> gate(task->delivery);
}

}  // namespace

// The first call for a key creates the task without starting it. A later call, while that task has
// not ended, only adds its number: the first caller's URLs, priority and host callbacks serve
// both. If the callers got 5 and 6, each progress event calls hostProgress twice, once per id.
std::string kxDownloadTask::kxDownloadTaskFactory(const std::string& dir, const std::string& name, int64_t fileSize,
                                                  const std::vector<kxUrlCandidate>& candidates,
                                                  const std::map<std::string, std::string>& headers,
                                                  const std::string& key, int priority, const std::string& sha,
                                                  HostProgress progress, HostFinish finish) {
  std::lock_guard<std::mutex> lock(registry().lock);
  const int seq = nextSeq();
  auto it = registry().tasks.find(key);
  // A task that has already ended is replaced: the key gets a new download.
  if (it == registry().tasks.end() || it->second->impl->ended()) {
    auto task = std::make_shared<kxDownloadTask>();
    task->impl = std::make_shared<kxDownloadTaskImpl>(dir, name, fileSize, candidates, headers, key, priority, sha);
    task->hostProgress = std::move(progress);
    task->hostFinish = std::move(finish);
    // The task owns its implementation, which keeps these callbacks, so a strong pointer captured
    // in them would form a cycle and neither would be freed.
    std::weak_ptr<kxDownloadTask> weak = task;
    task->impl->setCallbacks(
        [weak](const std::string& k, uint64_t done, uint64_t total, uint64_t speed) {
          auto t = weak.lock();
          if (!t) return;
          // The job holds the task itself, so it stays alive until the event is handled even if
          // the registry drops it. The ids are looked up when the job runs, so one stopped before
          // that gets nothing.
          kxWorkLanes::post(kxWorkLanes::kHostLane, [t, k, done, total, speed] {
            std::lock_guard<std::recursive_mutex> gate(t->delivery);
            for (const auto& id : liveIdsOf(t, k))
              if (t->hostProgress) t->hostProgress(id, done, total, speed);
          });
        },
        [weak](const std::string& k, uint32_t code, const std::string& message, const std::string& path) {
          auto t = weak.lock();
          if (!t) return;
          kxWorkLanes::post(kxWorkLanes::kHostLane, [t, k, code, message, path] {
            std::lock_guard<std::recursive_mutex> gate(t->delivery);
            for (const auto& id : liveIdsOf(t, k))
              if (t->hostFinish) t->hostFinish(id, code, message, path);
            // Comes after the loop, since liveIdsOf returns no ids for a task that has left the
            // registry.
            removeEntry(k, t);
          });
        },
        [weak](const std::string& k) {
          auto t = weak.lock();
          if (!t) return;
          kxWorkLanes::post(kxWorkLanes::kHostLane, [t, k] { removeEntry(k, t); });
        });
    task->ids.insert(seq);
    registry().tasks[key] = task;
  } else {
    it->second->ids.insert(seq);
  }
  FK_DEBUG("createTask key=%s seq=%d size=%lld p=%s", key.c_str(), seq, static_cast<long long>(fileSize),
           priority == 1 ? "high" : "low");
  return fetchkit::makeTaskId(key, seq);
}

void kxDownloadTask::startTask(const std::string& id) {
  std::string key;
  int seq = 0;
  fetchkit::readTaskId(id, key, seq);
  std::lock_guard<std::mutex> lock(registry().lock);
  auto it = registry().tasks.find(key);
  // On a shared task the start of one id serves all of them, and a further start while it runs
  // does nothing.
  if (it == registry().tasks.end() || it->second->impl->running() || it->second->impl->ended()) return;
  FK_DEBUG("startTask key=%s seq=%d", key.c_str(), seq);
  it->second->impl->startTask();
}

void kxDownloadTask::stopTask(const std::string& id) {
  std::string key;
  int seq = 0;
  fetchkit::readTaskId(id, key, seq);
  std::shared_ptr<kxDownloadTask> task;
  {
    std::lock_guard<std::mutex> lock(registry().lock);
    auto it = registry().tasks.find(key);
    if (it == registry().tasks.end()) return;
    task = it->second;
    // A number that was already stopped is no longer in the set, so stopping it twice cannot end
    // the download for the remaining ids.
    if (!task->ids.count(seq)) {
      FK_DEBUG("exception!");
      return;
    }
    // Only the last id ends the download: with 5 and 6 sharing it, stopping 5 just removes that
    // number, and stopping 6 then stops the transfer and drops the entry.
    if (task->ids.size() == 1) {
      const auto& c = task->impl->candidates();
      FK_WARN("stopTask key=%s seq=%d url=%s", key.c_str(), seq, c.empty() ? "" : fetchkit::logUrl(c[0].url).c_str());
      task->stopped.store(true);
      task->impl->stop();
      registry().tasks.erase(it);
    } else {
      FK_ERROR("fake stopTask key=%s seq=%d", key.c_str(), seq);
      task->ids.erase(seq);
    }
  }
  // Progress or a finish already queued for it is dropped from here on.
  waitForDelivery(task);
}

std::vector<std::string> kxDownloadTask::allTaskIds() {
  std::lock_guard<std::mutex> lock(registry().lock);
  std::vector<std::string> ids;
  for (const auto& [key, task] : registry().tasks)
    for (const auto& id : idsOf(*task, key)) ids.push_back(id);
  return ids;
}

void kxDownloadTask::stopAll() {
  std::vector<std::shared_ptr<kxDownloadTask>> stopped;
  {
    std::lock_guard<std::mutex> lock(registry().lock);
    for (const auto& [key, task] : registry().tasks) {
      // The entries stay in the map here, so this flag is what makes liveIdsOf drop events that
      // are still queued.
      task->stopped.store(true);
      task->impl->stop();
      stopped.push_back(task);
    }
  }
  // Done on the collected pointers once the registry lock is released, because a delivery in
  // progress may need that lock to finish.
  for (const auto& task : stopped) waitForDelivery(task);
}

void kxDownloadTask::clearTaskFile(const std::string& path, const std::string& name) {
  // The strings are copied into the job, so it does not depend on the caller's arguments still
  // existing when it runs.
  kxWorkLanes::post(kxWorkLanes::kTaskLane, [path, name] {
    FK_WARN("clearTaskFile path=%s name=%s", path.c_str(), name.c_str());
    DownloadOffsetTable table(path, name, 0, 524288);
    table.removeTable();
    DownloadFileHandle file(path, name);
    file.removeFile();
  });
}

// Null for an unknown key. The result shares ownership, so it stays valid after the registry drops
// the task, though the download may have been stopped by then.
std::shared_ptr<kxDownloadTaskImpl> kxDownloadTask::find(const std::string& key) {
  std::lock_guard<std::mutex> lock(registry().lock);
  auto it = registry().tasks.find(key);
  return it == registry().tasks.end() ? nullptr : it->second->impl;
}
