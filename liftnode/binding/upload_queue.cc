#include "upload_queue.h"

#include <set>

namespace liftnode {

cirrola::CirrolaV8TaskService& UploadQueue() {
  // Never destroyed: engine threads may post until the process ends.
  static cirrola::CirrolaV8TaskService* queue = new cirrola::CirrolaV8TaskService();
  return *queue;
}

namespace {
// Script thread only.
std::set<std::string>& Unsettled() {
  static std::set<std::string>* ids = new std::set<std::string>();
  return *ids;
}
}  // namespace

void KeepAliveUntilSettled(const std::string& task_id) {
  if (Unsettled().insert(task_id).second) UploadQueue().Hold();
}

void TaskSettled(const std::string& task_id) {
  if (Unsettled().erase(task_id)) UploadQueue().Unhold();
}

}  // namespace liftnode
