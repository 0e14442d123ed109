// The add-on's one script-thread queue: engine events reach the scripts only
// through it. Made while the library loads, before the module registers, on
// the host's default loop; every post is accepted.
#ifndef LIFTNODE_BINDING_UPLOAD_QUEUE_H_
#define LIFTNODE_BINDING_UPLOAD_QUEUE_H_

#include <string>

#include "v8_task_service.h"

namespace liftnode {

// Any thread.
cirrola::CirrolaV8TaskService& UploadQueue();

// Script thread. While a started task has not reported its end or its stop,
// the queue keeps the host's loop alive so the script is there to hear it.
// Starting a task twice holds once.
void KeepAliveUntilSettled(const std::string& task_id);
void TaskSettled(const std::string& task_id);

}  // namespace liftnode

#endif  // LIFTNODE_BINDING_UPLOAD_QUEUE_H_
