// The transport that carries the engine's HTTP requests. The engine's own is
// SessionCurlImpl; a host may bring another and report each request's progress,
// body bytes and single result through kxFetchKit::Session*CB.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class kxSessionDelegate {
 public:
  virtual void initSession(uint32_t sessionID) = 0;
  virtual void finiSession(uint32_t sessionID) = 0;
  // timeLimit: whole-transfer limit in seconds; 0 means the size is unknown and
  // the transfer is bounded by a low-speed limit instead.
  virtual int get(uint32_t sessionID, uint32_t requestID, const std::string& url,
                  const std::map<std::string, std::string>& headers, uint32_t timeLimit) = 0;
  virtual int post(uint32_t sessionID, uint32_t requestID, const std::string& url,
                   const std::map<std::string, std::string>& headers, const std::string& body) = 0;
  virtual int close(uint32_t requestID) = 0;

 protected:
  ~kxSessionDelegate() = default;
};

// Optional extension of a transport: a GET whose host name is pinned to a known
// address. The URL keeps its host name, so TLS certificate and host checks
// still apply to that name. The engine uses it when the transport offers it.
class kxSessionAddressPinning {
 public:
  virtual int getPinned(uint32_t sessionID, uint32_t requestID, const std::string& url,
                        const std::string& address, const std::map<std::string, std::string>& headers,
                        uint32_t timeLimit) = 0;

 protected:
  ~kxSessionAddressPinning() = default;
};
