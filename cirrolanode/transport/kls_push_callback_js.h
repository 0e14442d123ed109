// KlsJSPushCallback: KlsSDK's push callback for one network-service object.
// Each notification copies what it gets and posts it to the push queue; on
// the script thread the function of its slot (read at delivery) is called.
//
// Thread ownership: slots written and read on the script thread only;
// notifications on KlsSDK's threads. Always held by shared ownership: a
// queued event shares it, so the callback outlives every event posted from
// it; its function holders are released on the script thread whichever
// thread lets the callback go.
#ifndef CIRROLA_TRANSPORT_KLS_PUSH_CALLBACK_JS_H_
#define CIRROLA_TRANSPORT_KLS_PUSH_CALLBACK_JS_H_

#include <array>
#include <functional>
#include <memory>


#include "klssdk/kls_callbacks.h"
#include "safe_destroy_persistent.h"

namespace cirrola {

class KlsJSPushCallback : public KlsPushCallback,
                          public std::enable_shared_from_this<KlsJSPushCallback> {
 public:
  using Functions = std::array<CallbackPtr, 4>;

  KlsJSPushCallback() = default;
  ~KlsJSPushCallback() override = default;

  // Script thread: replaces the four functions (first to fourth slot).
  void SetFunctions(Functions functions) { slots_ = std::move(functions); }

  // KlsSDK's threads.
  void didRequestTimeout() override;
  void onPushTexts(const kx::strutf8& first, const kx::strutf8& second) override;
  void onPushNotice() override;
  void onPushError(const KlsErrorInfos& errors) override;

 private:
  void Post(std::function<void()> closure);
  // Script thread: calls the function of |slot| (0-based) with |argv|.
  void Call(int slot, int argc, v8::Local<v8::Value>* argv);

  Functions slots_;
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_KLS_PUSH_CALLBACK_JS_H_
