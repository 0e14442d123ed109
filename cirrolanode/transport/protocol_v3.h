// CProtocolV3: one request in flight through the network-service SDK. It is
// KlsSDK's callback for the request: whichever notification ends it becomes
// one (code, answer bytes, length), a failure's description goes to the
// error-text table, and the finished closure runs exactly once.
//
// Thread ownership: created and sent on the sender's calling thread; the
// notifications come where KlsSDK reports the request (its worker thread, or
// the attached loop thread that sent it). Always held by shared
// ownership (the sender's in-flight set and KlsSDK share it).
#ifndef CIRROLA_TRANSPORT_PROTOCOL_V3_H_
#define CIRROLA_TRANSPORT_PROTOCOL_V3_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "klssdk/kls_callbacks.h"
#include "klssdk/kls_sdk.h"

namespace cirrola {

class CProtocolV3 : public KlsTransferCallback, public std::enable_shared_from_this<CProtocolV3> {
 public:
  CProtocolV3(int32_t number, const std::shared_ptr<KlsSDK>& sdk);
  CProtocolV3(const CProtocolV3&) = delete;
  CProtocolV3& operator=(const CProtocolV3&) = delete;
  ~CProtocolV3() override;

  // KlsRequestCallback / KlsTransferCallback, where KlsSDK reports.
  void didRequestTimeout() override;
  void didReceivedData(std::shared_ptr<KlsData> data, const KlsErrorInfos& errors) override;
  void didSendDataFail(const KlsErrorInfos& errors) override;
  void didSendDataTimeout() override;
  void didSendDataStatusChanged(int32_t status) override;
  bool wantsStatusChanges() override { return true; }

  // Set by the sender before Send.
  void SetRequestData(std::string bytes) { request_ = std::move(bytes); }
  void SetFinished(std::function<void()> finished) { finished_ = std::move(finished); }

  // Sends through the SDK, or ends at once with 510005 when there is none.
  void Send(const std::string& command, uint32_t timeout_ms);

  // The outcome, valid once ended (read by the finished closure).
  int32_t number() const { return number_; }
  int32_t code() const { return code_; }
  const std::string& description() const { return description_; }
  const std::string& answer() const { return answer_; }

 private:
  void End(int32_t code, std::string description);
  void EndWithAnswer(std::shared_ptr<KlsData> data, const KlsErrorInfos& errors);

  const int32_t number_;
  const std::weak_ptr<KlsSDK> sdk_;
  std::string request_;
  int32_t code_ = 0;
  std::string description_;
  std::string answer_;
  std::function<void()> finished_;
  std::atomic<bool> ended_{false};  // a second ending notification is ignored
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_PROTOCOL_V3_H_
