// The add-on's script-thread queues, one per kind of traffic. All are made
// while the library loads (on the script thread) and live until it unloads.
#ifndef CIRROLANODE_BINDING_TASK_SERVICES_H_
#define CIRROLANODE_BINDING_TASK_SERVICES_H_

#include <memory>

#include "v8_task_service.h"

namespace cirrola {

// Answers of drive operations and results of the drive workers.
std::shared_ptr<CirrolaV8TaskService> DriveResultsQueue();
// Trace lines of the cloud-drive SDK for the script's log function.
CirrolaV8TaskService& TraceLogQueue();
// Configuration updates of the network-service SDK.
CirrolaV8TaskService& ConfigQueue();
// Push events of the network-service SDK.
CirrolaV8TaskService& PushQueue();
// Login events of the network-service SDK.
CirrolaV8TaskService& LoginQueue();
// Answers to requests that scripts send through the network-service SDK.
CirrolaV8TaskService& RequestAnswerQueue();

}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_TASK_SERVICES_H_
