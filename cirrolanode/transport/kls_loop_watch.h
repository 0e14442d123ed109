// KlsLoopWatch: the script thread's event loop reads the answers of the
// requests that thread sends through one KlsSDK (KlsSDK::attachLoop). A uv
// poll handle on the SDK's descriptor runs KlsSDK::runLoopEvents inside a
// LoopDispatchScope, so an answer wakes the script thread alone and its
// completion reaches script from that callback, with no post through the
// loop's async handle.
//
// Thread ownership: script thread only. Close() -- from the destructor, from
// the owner, or from the environment's clean-up, whichever comes first --
// stops the watch and gives the SDK's requests back to its worker; the poll
// handle and its duplicate of the descriptor go in the handle's close
// callback, which the environment's clean-up waits for. The SDK is held
// weakly and may go first. Close() touches no script value and needs no
// current context: the destructor may run inside a collection.
#ifndef CIRROLA_TRANSPORT_KLS_LOOP_WATCH_H_
#define CIRROLA_TRANSPORT_KLS_LOOP_WATCH_H_

#include <node.h>
#include <uv.h>

#include <memory>

#include "klssdk/kls_sdk.h"

namespace cirrola {

class KlsLoopWatch {
 public:
  // Script thread: attaches |sdk| to the current environment's loop. When
  // that fails the watch does nothing (the SDK answers on its worker).
  explicit KlsLoopWatch(const std::shared_ptr<KlsSDK>& sdk);
  KlsLoopWatch(const KlsLoopWatch&) = delete;
  KlsLoopWatch& operator=(const KlsLoopWatch&) = delete;
  ~KlsLoopWatch();

  // Idempotent.
  void Close();
  bool watching() const { return handle_ != nullptr; }

 private:
  struct Handle;
  static void OnReadable(uv_poll_t* poll, int status, int events);
  static void OnCleanup(void* watch, void (*done)(void*), void* done_arg);
  // Close(), then |done|(|done_arg|) once the poll handle is closed (at once
  // when there is none).
  void CloseThen(void (*done)(void*), void* done_arg);

  std::weak_ptr<KlsSDK> sdk_;
  Handle* handle_ = nullptr;
  // The environment's clean-up hook while it is registered. Removed through
  // this handle, which names its environment: the removal needs no current
  // context (a destructor run by the collector has none).
  node::AsyncCleanupHookHandle cleanup_;
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_KLS_LOOP_WATCH_H_
