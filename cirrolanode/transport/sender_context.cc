#include "sender_context.h"

#include <google/protobuf/message_lite.h>

#include <climits>
#include <utility>

#include "command_name.h"
#include "protocol_v3.h"
#include "transport_trace.h"

namespace cirrola {

CSenderContext::CSenderContext(uint32_t timeout_ms) : timeout_ms_(timeout_ms) {}

CSenderContext::~CSenderContext() = default;

void CSenderContext::SetKlsSdk(std::shared_ptr<KlsSDK> sdk) {
  TRANSPORT_TRACE(static_cast<const void*>(this) << " SetKlsSdk");
  std::lock_guard<std::mutex> hold(lock_);
  sdk_ = std::move(sdk);
}

void CSenderContext::SendRequest(const std::string& command, const char* data, int32_t length,
                                 RequestCompletion completion) {
  std::shared_ptr<KlsSDK> sdk;
  {
    std::lock_guard<std::mutex> hold(lock_);
    sdk = sdk_;
  }
  TRANSPORT_TRACE(static_cast<const void*>(this) << "SendRequest \t " << static_cast<const void*>(sdk.get())
                                                 << command << length);
  if (length < 0 || (length > 0 && data == nullptr)) {
    if (completion) completion(kErrSendFailed, nullptr, 0);
    return;
  }
  std::string bytes(data ? data : "", static_cast<size_t>(length));
  const int32_t number = CommandNumberOf(command);

  auto request = std::make_shared<CProtocolV3>(number, sdk);
  sdk.reset();  // the request keeps it weakly; the SDK belongs to its owners
  std::weak_ptr<CProtocolV3> weak_request = request;
  std::weak_ptr<CSenderContext> weak_sender = shared_from_this();
  request->SetFinished([weak_request, weak_sender, completion]() mutable {
    std::shared_ptr<CProtocolV3> self = weak_request.lock();
    if (!self) return;
    TRANSPORT_TRACE("start to call back");
    // The request is held here and its answer no longer changes: the bytes
    // stay valid during the call without a copy.
    const std::string& answer = self->answer();
    if (completion) {
      completion(self->code(), answer.empty() ? nullptr : answer.data(), static_cast<int32_t>(answer.size()));
      // What the caller's completion holds goes at once, before the
      // bookkeeping below: whatever it hands on elsewhere is then no longer
      // shared with this thread.
      completion = nullptr;
    }
    if (std::shared_ptr<CSenderContext> sender = weak_sender.lock()) sender->Remove(self);
  });
  request->SetRequestData(std::move(bytes));

  size_t size = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    m_protocolV3Holder.insert(request);
    size = m_protocolV3Holder.size();
  }
  TRANSPORT_TRACE("m_protocolV3Holder size " << size);
  request->Send(command, timeout_ms_);
}

void CSenderContext::SendMessage(const std::string& command, const google::protobuf::MessageLite& request,
                                 RequestCompletion completion) {
  std::string bytes;
  if (!SerializeRequestMessage(request, &bytes)) {
    TRANSPORT_TRACE(static_cast<const void*>(this) << " request not sent: incomplete message "
                                                   << request.GetTypeName());
    if (completion) completion(kErrSendFailed, nullptr, 0);
    return;
  }
  SendRequest(command, bytes.data(), static_cast<int32_t>(bytes.size()), std::move(completion));
}

void CSenderContext::Remove(const std::shared_ptr<CProtocolV3>& request) {
  size_t size = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    m_protocolV3Holder.erase(request);
    size = m_protocolV3Holder.size();
  }
  TRANSPORT_TRACE("m_protocolV3Holder size " << size);
}

size_t CSenderContext::InFlightCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return m_protocolV3Holder.size();
}

bool SerializeRequestMessage(const google::protobuf::MessageLite& message, std::string* out) {
  // The checked serialisers abort the process on a missing required field;
  // test first, then use the unchecked one.
  if (!message.IsInitialized()) return false;
  const size_t size = message.ByteSizeLong();
  if (size > static_cast<size_t>(INT32_MAX)) return false;
  std::string bytes;
  if (!message.SerializePartialToString(&bytes)) return false;
  out->swap(bytes);
  return true;
}

}  // namespace cirrola
