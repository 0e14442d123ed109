// Kore::AsyncExecuteTask: a task that runs one function once on the loop
// that runs it; the loop then deletes the task together with whatever the
// function holds (a view kept alive until its delayed release, for one).
//
// Thread: made anywhere, run and deleted on the loop's thread.
#pragma once

#include <boost/signals2/signal.hpp>
#include <functional>
#include <utility>

#include "corekit/thread/task.h"

namespace Kore {

class AsyncExecuteTask : public CTask {
 public:
  explicit AsyncExecuteTask(std::function<void()> function) { m_signal.connect(std::move(function)); }
  void Run() override { m_signal(); }

 private:
  boost::signals2::signal<void()> m_signal;
};

}  // namespace Kore
