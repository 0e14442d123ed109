#include "corekit/thread/message_pump_ui.h"

#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Kore {

struct CMessagePumpUI::Source {
  GSource base;
  CMessagePumpUI* pump;
};

namespace {

bool OnMainThread() { return syscall(SYS_gettid) == getpid(); }

GSourceFuncs g_funcs = {
    [](GSource* s, gint* timeout) -> gboolean {
      return CMessagePumpUI::Prepare(s, reinterpret_cast<int*>(timeout));
    },
    [](GSource* s) -> gboolean { return CMessagePumpUI::Check(s); },
    [](GSource* s, GSourceFunc cb, gpointer data) -> gboolean {
      return CMessagePumpUI::Dispatch(s, reinterpret_cast<void*>(cb), data);
    },
    nullptr, nullptr, nullptr};

}  // namespace

CMessagePumpUI::CMessagePumpUI() {
  GMainContext* pushed = g_main_context_get_thread_default();
  if (pushed) {
    m_context = g_main_context_ref(pushed);
  } else if (OnMainThread()) {
    m_context = g_main_context_ref(g_main_context_default());
  } else {
    m_context = g_main_context_new();
    g_main_context_push_thread_default(m_context);
    m_pushedContext = true;
  }
  m_source = g_source_new(&g_funcs, sizeof(Source));
  reinterpret_cast<Source*>(m_source)->pump = this;
  // A task may iterate the context again (a modal loop): the source must be
  // dispatched inside its own dispatch.
  g_source_set_can_recurse(m_source, TRUE);
  g_source_set_name(m_source, "Kore::CMessagePumpUI");
  g_source_attach(m_source, m_context);
}

CMessagePumpUI::~CMessagePumpUI() {
  g_source_destroy(m_source);
  g_source_unref(m_source);
  if (m_pushedContext) g_main_context_pop_thread_default(m_context);
  g_main_context_unref(m_context);
}

void CMessagePumpUI::Run(Delegate* delegate) {
  if (m_quit) return;
  m_delegate = delegate;
  // Tasks posted before Run may have been seen by a foreign iteration that
  // had no delegate to give them to: look at the queue at once.
  m_haveWork = 1;
  m_runLoop = g_main_loop_new(m_context, FALSE);
  g_main_loop_run(m_runLoop);
  g_main_loop_unref(m_runLoop);
  m_runLoop = nullptr;
}

void CMessagePumpUI::Quit() {
  m_quit = 1;
  // Leaves Run once the current dispatch (and any modal loop inside it) has
  // returned.
  if (m_runLoop) g_main_loop_quit(m_runLoop);
}

void CMessagePumpUI::NotifyWork() {
  // At most one wake-up is outstanding however many posts arrive.
  if (m_haveWork.exchange(1) == 0) g_main_context_wakeup(m_context);
}

void CMessagePumpUI::SetDelayedWorkTime(const Time& t) { m_delayedWorkTime = t; }

bool CMessagePumpUI::HasDueWork(int* timeoutMs) {
  *timeoutMs = -1;
  if (m_quit || !m_delegate) {
    // Nothing runs; a pending wake-up is consumed by the dispatch.
    if (m_haveWork) { *timeoutMs = 0; return true; }
    return false;
  }
  if (m_haveWork) { *timeoutMs = 0; return true; }
  if (m_delayedWorkTime.IsNull()) return false;
  int64_t us = m_delayedWorkTime.ToInternalValue() - Time::SteadyNow().ToInternalValue();
  if (us <= 0) { *timeoutMs = 0; return true; }
  // Rounded up, so the source never wakes before the task is due.
  int64_t ms = (us + 999) / 1000;
  *timeoutMs = ms > 2147483647LL ? 2147483647 : static_cast<int>(ms);
  return false;
}

int CMessagePumpUI::Prepare(GSource* source, int* timeout) {
  return reinterpret_cast<Source*>(source)->pump->HasDueWork(timeout) ? TRUE : FALSE;
}

int CMessagePumpUI::Check(GSource* source) {
  int timeout;
  return reinterpret_cast<Source*>(source)->pump->HasDueWork(&timeout) ? TRUE : FALSE;
}

int CMessagePumpUI::Dispatch(GSource* source, void*, void*) {
  reinterpret_cast<Source*>(source)->pump->HandleWork();
  return G_SOURCE_CONTINUE;
}

void CMessagePumpUI::HandleWork() {
  m_haveWork = 0;
  if (m_quit || !m_delegate) return;
  // One immediate and one due delayed task per dispatch, so window events
  // get their turn between tasks.
  if (m_delegate->DoWork()) m_haveWork = 1;  // more may be waiting
  if (m_quit) return;
  Time next;
  m_delegate->DoDelayedWork(&next);
  m_delayedWorkTime = next;
}

}  // namespace Kore
