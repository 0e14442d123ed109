/*
 * Carries closures to the loop thread: post() queues one and signals the async handle, whose
 * callback drains the queue there. run() calls its closure directly when the loop thread is inside
 * a LoopDispatchScope and nothing is queued, and otherwise falls back to post(). Hold() and
 * Unhold() count whether the handle keeps the loop alive.
 */
#include "v8_task_service.h"

#include <utility>

namespace cirrola {
namespace {
thread_local bool g_dispatch_open = false;
}  // namespace

LoopDispatchScope::LoopDispatchScope() : was_open_(g_dispatch_open) { g_dispatch_open = true; }

LoopDispatchScope::~LoopDispatchScope() { g_dispatch_open = was_open_; }

CirrolaV8TaskService::CirrolaV8TaskService(uv_loop_t* loop) {
  handle_.data = this;
  if (uv_async_init(loop ? loop : uv_default_loop(), &handle_, &drainTaskService) == 0) {
    handle_open_ = true;
    // Unreferenced from the start, so an idle service lets the loop end until Hold() is called.
    uv_unref(reinterpret_cast<uv_handle_t*>(&handle_));
  } else {
    // With no handle to wake the loop, queued closures would never run, so posts are refused.
    queue_.Close();
  }
}

CirrolaV8TaskService::~CirrolaV8TaskService() { Close(); }

bool CirrolaV8TaskService::post(std::function<void()> closure) {
  if (!queue_.Push(std::move(closure))) return false;
  posts_.fetch_add(1, std::memory_order_relaxed);
  uv_async_send(&handle_);
  return true;
}

bool CirrolaV8TaskService::run(std::function<void()> closure) {
  // Running at once while closures wait would overtake them, so this one joins the tail.
  if (!g_dispatch_open || !OnLoopThread() || queue_.size() != 0 || queue_.closed()) return post(std::move(closure));
  ran_at_once_.fetch_add(1, std::memory_order_relaxed);
  g_dispatch_open = false;  // what the closure calls is below script
  closure();
  closure = nullptr;  // what it holds goes while the scope is still closed
  g_dispatch_open = true;
  return true;
}

void CirrolaV8TaskService::Hold() {
  if (holds_++ == 0 && handle_open_) uv_ref(reinterpret_cast<uv_handle_t*>(&handle_));
}

void CirrolaV8TaskService::Unhold() {
  if (holds_ > 0 && --holds_ == 0 && handle_open_)
    uv_unref(reinterpret_cast<uv_handle_t*>(&handle_));
}

void CirrolaV8TaskService::Close() {
  queue_.Close();
  if (handle_open_) {
    handle_open_ = false;
    uv_close(reinterpret_cast<uv_handle_t*>(&handle_), nullptr);
  }
}

void CirrolaV8TaskService::drainTaskService(uv_async_t* handle) {
  auto* self = static_cast<CirrolaV8TaskService*>(handle->data);
  self->drains_.fetch_add(1, std::memory_order_relaxed);
  self->queue_.RunPending();
}

}  // namespace cirrola
