// Kore::CMessagePumpUI: the pump of a UI loop (type 1), over GLib's main loop
// of its thread, so that GTK and the loop's tasks share one loop.
//
// The pump attaches a source to the thread's main context: the global default
// context on the process's main thread (where GTK runs), the thread-default
// context when one is pushed, otherwise a new context that it pushes as the
// thread-default for its lifetime. Whoever iterates that context runs the
// loop's tasks: Run, but also a nested modal loop that a task starts (a GTK
// dialog's run, a nested GMainLoop), which keeps running posted and due
// delayed tasks while it lasts. Before Run (no delegate yet) and after Quit,
// such foreign iterations run no task.
//
// Thread: constructed, run and destroyed on the loop's thread; NotifyWork from
// any thread.
#pragma once

#include <atomic>

#include "corekit/thread/message_pump.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;

namespace Kore {

class COREKIT_API CMessagePumpUI : public CMessagePump {
 public:
  CMessagePumpUI();
  ~CMessagePumpUI() override;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void NotifyWork() override;
  void SetDelayedWorkTime(const Time& delayedWorkTime) override;

  // The main context whose iterations run this pump's tasks.
  GMainContext* GetContext() const { return m_context; }

  // GLib's callbacks of the pump's source (the context's thread).
  static int Prepare(GSource* source, int* timeout);
  static int Check(GSource* source);
  static int Dispatch(GSource* source, void* callback, void* data);

 private:
  struct Source;
  bool HasDueWork(int* timeoutMs);
  void HandleWork();

  std::atomic<int> m_quit{0};
  std::atomic<int> m_haveWork{0};
  Time m_delayedWorkTime;
  Delegate* m_delegate = nullptr;
  GMainContext* m_context = nullptr;
  bool m_pushedContext = false;
  GMainLoop* m_runLoop = nullptr;
  GSource* m_source = nullptr;
};

}  // namespace Kore
