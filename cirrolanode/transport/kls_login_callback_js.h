// KlsLoginCallbackJS: the login event handler of one KlsLoginManagerJS. Each
// notification copies what it gets and posts it to the login queue; on the
// script thread the function of its slot (read at delivery) is called. No
// login value ever reaches a trace line.
//
// Thread ownership: slots and the count of logins awaiting their outcome are
// used on the script thread only; notifications come on KlsSDK's threads.
// Always held by shared ownership: a queued event shares it, so the handler
// outlives every event posted from it; its function holders are released on
// the script thread whichever thread lets the handler go.
#ifndef CIRROLA_TRANSPORT_KLS_LOGIN_CALLBACK_JS_H_
#define CIRROLA_TRANSPORT_KLS_LOGIN_CALLBACK_JS_H_

#include <array>
#include <functional>
#include <memory>

#include "klssdk/kls_callbacks.h"
#include "safe_destroy_persistent.h"

namespace cirrola {

class KlsLoginCallbackJS : public KlsLoginCallback,
                           public std::enable_shared_from_this<KlsLoginCallbackJS> {
 public:
  using Functions = std::array<CallbackPtr, 4>;

  KlsLoginCallbackJS() = default;
  ~KlsLoginCallbackJS() override = default;

  // Script thread: replaces the four functions (first to fourth slot).
  void SetFunctions(Functions functions) { slots_ = std::move(functions); }

  // Script thread. A login was started: the loop stays alive until its
  // outcome (success or failure) has been delivered. LoginNotStarted undoes it.
  void LoginStarted();
  void LoginNotStarted();

  // KlsSDK's threads.
  void loginSucceed(int32_t value, const KlsLoginInfoMap& info) override;
  void loginFail(const KlsErrorInfos& errors, const KlsLoginInfoMap& info) override;
  void loginNotice(const kx::strutf8& text) override;
  void loginNoticeValue(const kx::strutf8& text, int64_t value) override;

 private:
  // Script thread.
  void Call(int slot, int argc, v8::Local<v8::Value>* argv);
  void OutcomeDelivered();

  Functions slots_;
  int awaiting_outcome_ = 0;
};

// Script thread: the login-information object scripts see (one property per
// kind, ascending; byte kinds as upper-case hexadecimal).
v8::Local<v8::Object> LoginInfoToScript(const KlsLoginInfoMap& info);

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_KLS_LOGIN_CALLBACK_JS_H_
