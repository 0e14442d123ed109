// Callback interfaces that the SDK's users implement. The SDK calls them on
// its own worker thread (or, for requests sent from an attached loop thread,
// on that thread), never while holding a lock of its own.
#ifndef KLSSDK_KLS_CALLBACKS_H_
#define KLSSDK_KLS_CALLBACKS_H_

#include <cstdint>
#include <memory>

#include "klssdk/kls_types.h"

class KlsRequestCallback {
 public:
  virtual ~KlsRequestCallback() = default;
  // A request made on the callback's behalf (push registration) timed out.
  virtual void didRequestTimeout() = 0;
};

// One request in flight. Exactly one of didReceivedData, didSendDataFail and
// didSendDataTimeout ends it; didSendDataStatusChanged may come before.
class KlsTransferCallback : public KlsRequestCallback {
 public:
  virtual void didReceivedData(std::shared_ptr<KlsData> data, const KlsErrorInfos& errors) = 0;
  virtual void didSendDataFail(const KlsErrorInfos& errors) = 0;
  virtual void didSendDataTimeout() = 0;
  // 1: the request is being sent; 2: the request went out, the answer is awaited.
  virtual void didSendDataStatusChanged(int32_t status) = 0;
  // Asked once before sending: whether status changes are wanted.
  virtual bool wantsStatusChanges() = 0;
};

class KlsPushCallback : public KlsRequestCallback {
 public:
  virtual void onPushTexts(const kx::strutf8& first, const kx::strutf8& second) = 0;
  virtual void onPushNotice() = 0;
  virtual void onPushError(const KlsErrorInfos& errors) = 0;
};

// The outcome of one login. Exactly one of loginSucceed and loginFail ends a
// login; notices may come before it.
class KlsLoginCallback {
 public:
  virtual ~KlsLoginCallback() = default;
  virtual void loginSucceed(int32_t value, const KlsLoginInfoMap& info) = 0;
  virtual void loginFail(const KlsErrorInfos& errors, const KlsLoginInfoMap& info) = 0;
  // The account was signed in elsewhere; the session ended.
  virtual void loginKickedOut(const KlsErrorInfos& errors) { (void)errors; }
  // The stored tickets were refreshed by the service.
  virtual void loginTicketsRefreshed(const KlsLoginInfoMap& info) { (void)info; }
  virtual void loginNotice(const kx::strutf8& text) = 0;
  virtual void loginNoticeValue(const kx::strutf8& text, int64_t value) = 0;
};

#endif  // KLSSDK_KLS_CALLBACKS_H_
