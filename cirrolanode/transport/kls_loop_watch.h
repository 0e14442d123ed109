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
// callback. The SDK is held weakly and may go first.
#ifndef CIRROLA_TRANSPORT_KLS_LOOP_WATCH_H_
#define CIRROLA_TRANSPORT_KLS_LOOP_WATCH_H_

#include <uv.h>
#include <v8.h>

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
  static void OnCleanup(void* watch);

  std::weak_ptr<KlsSDK> sdk_;
  Handle* handle_ = nullptr;
  v8::Isolate* isolate_ = nullptr;  // set while the clean-up hook is registered
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_KLS_LOOP_WATCH_H_
