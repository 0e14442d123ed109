// The engine's own transport on libcurl: one event-loop session per transport
// session, one transfer per request. Reports straight to the engine's router.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "fetchkit/kxSessionDelegate.h"

namespace cwire {
class Session;
class Request;
}  // namespace cwire

// Thread: any caller thread; handlers run on each session's loop thread.
// Requests still running when it is destroyed end on their own and deliver
// their results as usual.
class SessionCurlImpl : public kxSessionDelegate, public kxSessionAddressPinning {
 public:
  // caPath: certificate bundle for GETs and POSTs; empty selects libcurl's default bundle.
  explicit SessionCurlImpl(const std::string& caPath);
  ~SessionCurlImpl();

  void initSession(uint32_t sessionID) override;
  void finiSession(uint32_t sessionID) override;
  int get(uint32_t sessionID, uint32_t requestID, const std::string& url,
          const std::map<std::string, std::string>& headers, uint32_t timeLimit) override;
  int post(uint32_t sessionID, uint32_t requestID, const std::string& url,
           const std::map<std::string, std::string>& headers, const std::string& body) override;
  int close(uint32_t requestID) override;

  int getPinned(uint32_t sessionID, uint32_t requestID, const std::string& url, const std::string& address,
                const std::map<std::string, std::string>& headers, uint32_t timeLimit) override;

  SessionCurlImpl(const SessionCurlImpl&) = delete;
  SessionCurlImpl& operator=(const SessionCurlImpl&) = delete;

 private:
  struct State;  // sessions and running requests, shared with the handlers

  std::string m_caPath;
  std::shared_ptr<State> m_state;
};
