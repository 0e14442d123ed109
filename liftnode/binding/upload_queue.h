// The add-on's one script-thread queue: engine events reach the scripts only
// through it. Made while the library loads, before the module registers, on
// the host's default loop; every post is accepted.
#ifndef LIFTNODE_BINDING_UPLOAD_QUEUE_H_
#define LIFTNODE_BINDING_UPLOAD_QUEUE_H_

#include "v8_task_service.h"

namespace liftnode {

// Any thread.
cirrola::CirrolaV8TaskService& UploadQueue();

}  // namespace liftnode

#endif  // LIFTNODE_BINDING_UPLOAD_QUEUE_H_
