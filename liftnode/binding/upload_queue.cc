#include "upload_queue.h"

namespace liftnode {

cirrola::CirrolaV8TaskService& UploadQueue() {
  // Never destroyed: engine threads may post until the process ends.
  static cirrola::CirrolaV8TaskService* queue = new cirrola::CirrolaV8TaskService();
  return *queue;
}

}  // namespace liftnode
