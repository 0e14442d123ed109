// One transport session: opens and closes its id on the transport and turns
// each request into a request id routed through kxDownloadRequestMgr.
// Thread: any caller; callbacks run on the transport's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "fetchkit/kxSessionDelegate.h"
#include "kxDownloadRequestMgr.h"

class kxDownloadSession {
 public:
  static constexpr uint32_t kGetTimeLimit = 100;

  kxDownloadSession();
  virtual ~kxDownloadSession();

  uint32_t getData(const std::string& url, const std::map<std::string, std::string>& headers,
                   kxDownloadRequestMgr::ProgressCallback progress, kxDownloadRequestMgr::ResultCallback result);
  // A GET whose host name may be pinned to an address (empty: resolved as
  // usual). With a sink, the body goes to it as it arrives instead of to the
  // result. timeLimit: the whole transfer's limit in seconds; 0 for none (the
  // transport's low-speed limit bounds it then).
  uint32_t getData(const std::string& url, const std::string& address,
                   const std::map<std::string, std::string>& headers,
                   kxDownloadRequestMgr::ProgressCallback progress, kxDownloadRequestMgr::ResultCallback result,
                   kxDownloadRequestMgr::StreamSink sink, uint32_t timeLimit);
  uint32_t Post(const std::string& url, const std::map<std::string, std::string>& headers, const std::string& body,
                kxDownloadRequestMgr::ResultCallback result);
  int close(uint32_t requestId);

  uint32_t id() const { return m_id; }
  // Whether a request may be started from inside the handlers of an earlier
  // one of this session (on the transport's thread): true for the engine's
  // own transport, whose handlers run on its loop thread outside every lock of
  // it; a host's transport is not asked to allow that.
  bool startsFromCallbacks() const { return m_ownTransport; }

  static uint32_t nextRequestId();

  kxDownloadSession(const kxDownloadSession&) = delete;
  kxDownloadSession& operator=(const kxDownloadSession&) = delete;

 private:
  uint32_t m_id;
  std::shared_ptr<kxSessionDelegate> m_transport;
  bool m_ownTransport = false;
};
