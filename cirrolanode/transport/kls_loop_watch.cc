#include "kls_loop_watch.h"

#include <nan.h>
#include <node.h>
#include <unistd.h>
#include <fcntl.h>

#include "v8_task_service.h"

namespace cirrola {

struct KlsLoopWatch::Handle {
  uv_poll_t poll;
  int fd = -1;  // our duplicate: libuv never watches a descriptor the SDK may close
  KlsLoopWatch* watch = nullptr;
};

KlsLoopWatch::KlsLoopWatch(const std::shared_ptr<KlsSDK>& sdk) : sdk_(sdk) {
  if (!sdk) return;
  const int fd = sdk->attachLoop();
  if (fd < 0) return;
  auto* handle = new Handle();
  handle->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  handle->watch = this;
  handle->poll.data = handle;
  if (handle->fd < 0 || uv_poll_init(Nan::GetCurrentEventLoop(), &handle->poll, handle->fd) != 0) {
    if (handle->fd >= 0) close(handle->fd);
    delete handle;
    sdk->detachLoop();
    return;
  }
  handle_ = handle;
  // The watch never keeps the process alive: a call awaiting its answer
  // holds the loop through the add-on's queues.
  uv_unref(reinterpret_cast<uv_handle_t*>(&handle->poll));
  if (uv_poll_start(&handle->poll, UV_READABLE, &KlsLoopWatch::OnReadable) != 0) {
    Close();
    return;
  }
  isolate_ = v8::Isolate::GetCurrent();
  node::AddEnvironmentCleanupHook(isolate_, &KlsLoopWatch::OnCleanup, this);
}

KlsLoopWatch::~KlsLoopWatch() { Close(); }

void KlsLoopWatch::Close() {
  if (isolate_ != nullptr) {
    node::RemoveEnvironmentCleanupHook(isolate_, &KlsLoopWatch::OnCleanup, this);
    isolate_ = nullptr;
  }
  if (handle_ == nullptr) return;
  Handle* handle = handle_;
  handle_ = nullptr;
  handle->watch = nullptr;
  uv_close(reinterpret_cast<uv_handle_t*>(&handle->poll), [](uv_handle_t* closed) {
    auto* h = static_cast<Handle*>(closed->data);
    close(h->fd);
    delete h;
  });
  // The requests in flight are answered on the SDK's worker from now on.
  if (std::shared_ptr<KlsSDK> sdk = sdk_.lock()) sdk->detachLoop();
}

void KlsLoopWatch::OnReadable(uv_poll_t* poll, int, int) {
  auto* handle = static_cast<Handle*>(poll->data);
  if (handle->watch == nullptr) return;
  // The watch may be closed (and the SDK let go) by script the callbacks run.
  std::shared_ptr<KlsSDK> sdk = handle->watch->sdk_.lock();
  if (!sdk) return;
  LoopDispatchScope dispatch;
  sdk->runLoopEvents();
}

void KlsLoopWatch::OnCleanup(void* watch) {
  auto* self = static_cast<KlsLoopWatch*>(watch);
  self->isolate_ = nullptr;  // the hook is being run: nothing to remove
  self->Close();
}

}  // namespace cirrola
