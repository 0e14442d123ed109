/*
 * Numbers sessions and requests and passes the requests to the transport that kxFetchKitPrv held
 * when the session was made. GET and Post follow one order: take an id, register the callbacks
 * with kxDownloadRequestMgr, then call the transport, whose reports find their way back by that
 * id. The session itself keeps no record of its requests.
 */
#include "kxDownloadSession.h"

#include <mutex>

#include "fetchkit/SessionCurlImpl.h"
#include "kxFetchKitPrv.h"
#include "kxLog.h"

namespace {

uint32_t nextSessionId() {
  static std::mutex m;
  static uint32_t counter = 0;
  std::lock_guard<std::mutex> lock(m);
  return ++counter;
}

}  // namespace

uint32_t kxDownloadSession::nextRequestId() {
  static std::mutex m;
  static uint32_t counter = 0;
  std::lock_guard<std::mutex> lock(m);
  // 0 is skipped when the counter wraps, because kxDownloadSlice reads a request id of 0 as no
  // request: after 4294967295 comes 1.
  if (++counter == 0) ++counter;
  return counter;
}

// The transport is kept for the session's life, so the destructor closes the id on the one that
// opened it. m_ownTransport is computed from m_transport and so must stay declared after it.
kxDownloadSession::kxDownloadSession()
    : m_id(nextSessionId()),
      m_transport(kxFetchKitPrv::sharedInstance()->transport),
      m_ownTransport(dynamic_cast<SessionCurlImpl*>(m_transport.get()) != nullptr) {
  FK_DEBUG("create session sessionID=%d", static_cast<int>(m_id));
  if (m_transport) m_transport->initSession(m_id);
}

kxDownloadSession::~kxDownloadSession() {
  FK_DEBUG("finish session sessionID=%d", static_cast<int>(m_id));
  if (m_transport) m_transport->finiSession(m_id);
}

uint32_t kxDownloadSession::getData(const std::string& url, const std::map<std::string, std::string>& headers,
                                    kxDownloadRequestMgr::ProgressCallback progress,
                                    kxDownloadRequestMgr::ResultCallback result) {
  return getData(url, std::string(), headers, std::move(progress), std::move(result), nullptr,
                 kxFetchKitPrv::sharedInstance()->requestTimeLimit.load());
}

uint32_t kxDownloadSession::getData(const std::string& url, const std::string& address,
                                    const std::map<std::string, std::string>& headers,
                                    kxDownloadRequestMgr::ProgressCallback progress,
                                    kxDownloadRequestMgr::ResultCallback result,
                                    kxDownloadRequestMgr::StreamSink sink, uint32_t timeLimit) {
  const uint32_t requestId = nextRequestId();
  FK_DEBUG("getData requestID=%d", static_cast<int>(requestId));
  // Registered before the transport is called, because a report for an id the table does not know
  // is dropped.
  kxDownloadRequestMgr::sharedInstance()->add(requestId, std::move(progress), std::move(result), std::move(sink));
  FK_DEBUG("getData requestID=%d url=%s", static_cast<int>(requestId), fetchkit::logUrl(url).c_str());
  const uint32_t limit = timeLimit;
  if (!m_transport) {
    // The result callback runs right here with code 100002, before the caller has the id, and the
    // entry is gone when getData returns.
    kxDownloadRequestMgr::sharedInstance()->resultCB(requestId, 100000 + 2, "no transport");
    return requestId;
  }
  // Without an address, or on a transport that lacks the pinning interface, the plain get below is
  // used.
  auto* pinning = address.empty() ? nullptr : dynamic_cast<kxSessionAddressPinning*>(m_transport.get());
  if (pinning)
    pinning->getPinned(m_id, requestId, url, address, headers, limit);
  else
    m_transport->get(m_id, requestId, url, headers, limit);
  return requestId;
}

uint32_t kxDownloadSession::Post(const std::string& url, const std::map<std::string, std::string>& headers,
                                 const std::string& body, kxDownloadRequestMgr::ResultCallback result) {
  const uint32_t requestId = nextRequestId();
  FK_DEBUG("Post requestID=%d", static_cast<int>(requestId));
  kxDownloadRequestMgr::sharedInstance()->add(requestId, nullptr, std::move(result));
  FK_DEBUG("Post requestID=%d url=%s", static_cast<int>(requestId), fetchkit::logUrl(url).c_str());
  if (m_transport) m_transport->post(m_id, requestId, url, headers, body);
  return requestId;
}

int kxDownloadSession::close(uint32_t requestId) {
  FK_DEBUG("close requestID=%d", static_cast<int>(requestId));
  // The table entry is not touched here; it goes when resultCB is called for the id.
  if (m_transport) m_transport->close(requestId);
  return 0;
}
