#include "task_services.h"

namespace cirrola {
namespace {

// Made at library load, on the loading (script) thread, in this order.
// Never destroyed before process exit: other threads may post until then.
struct Queues {
  CirrolaV8TaskService push, login, request_answer, trace_log, config;
  std::shared_ptr<CirrolaV8TaskService> drive_results = std::make_shared<CirrolaV8TaskService>();
};

Queues& All() {
  static Queues* queues = new Queues();
  return *queues;
}
const bool kQueuesMade = (All(), true);

}  // namespace

std::shared_ptr<CirrolaV8TaskService> DriveResultsQueue() { return All().drive_results; }
CirrolaV8TaskService& TraceLogQueue() { return All().trace_log; }
CirrolaV8TaskService& ConfigQueue() { return All().config; }
CirrolaV8TaskService& PushQueue() { return All().push; }
CirrolaV8TaskService& LoginQueue() { return All().login; }
CirrolaV8TaskService& RequestAnswerQueue() { return All().request_answer; }

}  // namespace cirrola
