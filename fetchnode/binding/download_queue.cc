#include "download_queue.h"

#include <set>

namespace fetchnode {
namespace {
// Script thread only.
std::set<std::string>& Unsettled() {
  static std::set<std::string>* ids = new std::set<std::string>();
  return *ids;
}
// Script thread only: ids handed out and not finished yet.
std::set<std::string>& Live() {
  static std::set<std::string>* ids = new std::set<std::string>();
  return *ids;
}
}  // namespace

DownloadQueue& DownloadQueue::Get() {
  static DownloadQueue* queue = new DownloadQueue();
  return *queue;
}

DownloadQueue::DownloadQueue() : m_service(std::make_shared<cirrola::CirrolaV8TaskService>()) {}

void DownloadQueue::Post(std::function<void()> closure) {
  if (m_closing.load()) return;
  m_service->post(std::move(closure));
}

void DownloadQueue::TaskCreated(const std::string& taskId) { Live().insert(taskId); }

void DownloadQueue::KeepAliveUntilSettled(const std::string& taskId) {
  if (!Live().count(taskId)) return;
  if (Unsettled().insert(taskId).second) m_service->Hold();
}

bool DownloadQueue::TaskSettled(const std::string& taskId) {
  const bool live = Live().erase(taskId) > 0;
  if (Unsettled().erase(taskId)) m_service->Unhold();
  return live;
}

void DownloadQueue::SettleAll() {
  // A copy of each id: settling erases the set's own string before it is
  // done with the id.
  while (!Live().empty()) TaskSettled(std::string(*Live().begin()));
  while (!Unsettled().empty()) TaskSettled(std::string(*Unsettled().begin()));
}

bool DownloadQueue::IsLive(const std::string& taskId) const { return Live().count(taskId) > 0; }

}  // namespace fetchnode
