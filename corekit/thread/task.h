// Kore::CTask: one unit of work. The poster allocates it with new; once a
// loop has accepted it (PostTask returned 1) the loop owns it, runs it once
// on the loop's thread and deletes it. A task that never runs (its loop is
// destroyed first) is deleted without running. Tasks must not throw.
#pragma once

#include "corekit/corekit_export.h"

namespace Kore {

class COREKIT_API CTask {
 public:
  virtual ~CTask();
  virtual void Run() = 0;
};

}  // namespace Kore
