// CSenderContext: hands server requests to the network-service SDK. It names
// the command's number, wraps each request in a CProtocolV3 that it keeps in
// its in-flight set until the completion has run, and sends it with the
// request time-out (10000 ms unless a test gives another).
//
// Thread ownership: SendRequest from any thread (script thread or a
// cloud-drive SDK thread); completions run where KlsSDK reports the request
// (its worker thread, or the script thread for a request sent from an
// attached loop thread, never below SendRequest), or at once on the calling
// thread when nothing can be sent. The lock guards only
// the set and the SDK reference and is never held while calling out.
#ifndef CIRROLA_TRANSPORT_SENDER_CONTEXT_H_
#define CIRROLA_TRANSPORT_SENDER_CONTEXT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "klssdk/kls_sdk.h"
#include "transport_codes.h"

namespace google {
namespace protobuf {
class MessageLite;
}
}  // namespace google

namespace cirrola {

class CProtocolV3;

// (code, answer bytes valid during the call only, their number). A failure
// comes with no bytes; its description is only in the error-text table.
using RequestCompletion = std::function<void(int32_t code, const char* bytes, int32_t length)>;

class CSenderContext : public std::enable_shared_from_this<CSenderContext> {
 public:
  explicit CSenderContext(uint32_t timeout_ms = kRequestTimeoutMs);
  CSenderContext(const CSenderContext&) = delete;
  CSenderContext& operator=(const CSenderContext&) = delete;
  ~CSenderContext();

  // Binds the SDK requests go through; an empty reference unbinds.
  void SetKlsSdk(std::shared_ptr<KlsSDK> sdk);

  // Sends |length| bytes from |data| as |command|. |completion| is called
  // exactly once: later where KlsSDK reports it, or at once with 510005 when no
  // SDK is bound, or with 510008 for a negative length or missing bytes.
  void SendRequest(const std::string& command, const char* data, int32_t length,
                   RequestCompletion completion);

  // Serialises |request| and sends it. A message whose required fields are
  // not all set is not sent: the completion gets 510008 at once.
  void SendMessage(const std::string& command, const google::protobuf::MessageLite& request,
                   RequestCompletion completion);

  size_t InFlightCount() const;
  uint32_t timeout_ms() const { return timeout_ms_; }

 private:
  using Holder = std::set<std::shared_ptr<CProtocolV3>, std::owner_less<std::shared_ptr<CProtocolV3>>>;

  void Remove(const std::shared_ptr<CProtocolV3>& request);

  const uint32_t timeout_ms_;
  mutable std::mutex lock_;
  std::shared_ptr<KlsSDK> sdk_;    // guarded by lock_
  Holder m_protocolV3Holder;       // guarded by lock_
};

// Serialises |message| into |*out| without ever aborting: false (and |*out|
// untouched) when a required field is missing or the message is too large.
bool SerializeRequestMessage(const google::protobuf::MessageLite& message, std::string* out);

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_SENDER_CONTEXT_H_
