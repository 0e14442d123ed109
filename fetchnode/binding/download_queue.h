// The add-on's download event queue: engine events reach the scripts only
// through it. Made while the library loads, on the host's default loop, and
// never destroyed (engine threads may post until the process ends). Its
// closing flag, set once by forceQuit, drops every later event.
#ifndef FETCHNODE_BINDING_DOWNLOAD_QUEUE_H_
#define FETCHNODE_BINDING_DOWNLOAD_QUEUE_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "v8_task_service.h"

namespace fetchnode {

class DownloadQueue {
 public:
  // Any thread.
  static DownloadQueue& Get();

  // Any thread. Queues |closure| for the script thread unless closing; a
  // dropped closure is destroyed here.
  void Post(std::function<void()> closure);

  // Any thread; set once, never cleared.
  void SetClosing() { m_closing.store(true); }
  bool closing() const { return m_closing.load(); }

  // Script thread. While a started task has not delivered its finish (or
  // been stopped by the script), the queue keeps the host's loop alive so
  // that a bare script is still there to hear it. Starting twice holds once.
  // Only ids that createDownloadTask handed out and whose finish has not
  // been delivered yet are held: the engine ignores the start of any other.
  void TaskCreated(const std::string& taskId);
  void KeepAliveUntilSettled(const std::string& taskId);
  // True when the id was still live: its finish has not been delivered and
  // the script has not stopped it.
  bool TaskSettled(const std::string& taskId);
  // Every live id is settled (fini stopped every task).
  void SettleAll();
  // Script thread: an event of a settled id is not delivered, also when the
  // engine queued it before the script stopped the task or called fini.
  bool IsLive(const std::string& taskId) const;

 private:
  DownloadQueue();
  std::shared_ptr<cirrola::CirrolaV8TaskService> m_service;
  std::atomic<bool> m_closing{false};
};

}  // namespace fetchnode

#endif  // FETCHNODE_BINDING_DOWNLOAD_QUEUE_H_
