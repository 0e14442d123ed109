// One HTTP transfer (GET or POST) on one libcurl easy handle, driven by the
// loop thread of its Session. Handlers run on that loop thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cwire/Headers.h"

namespace cwire {

class Session;

struct Proxy {
  std::string host;
  uint32_t port = 0;
  std::string user;
  std::string password;
};

class Request : public std::enable_shared_from_this<Request> {
 public:
  using CompletionHandler = std::function<void(int code)>;
  using ProgressHandler = std::function<void(int64_t ulNow, int64_t ulTotal, int64_t dlNow, int64_t dlTotal)>;
  using DataHandler = std::function<void(std::string& body)>;
  using ResponseHandler = std::function<void(unsigned status, const HeaderMap& headers)>;
  // Takes body bytes as they arrive; false ends the transfer (a failed write).
  using StreamHandler = std::function<bool(const char* data, size_t length)>;
  // Looks at the answer's head before its first body byte; false ends the
  // transfer without passing any body on. The completion then carries code 0,
  // so that the status and headers tell what went wrong.
  using HeadCheck = std::function<bool(unsigned status, const HeaderMap& headers)>;

  // GET. timeoutSeconds 0: no whole-transfer limit.
  Request(std::shared_ptr<Session> session, const std::string& caPath, const std::string& url,
          const std::map<std::string, std::string, CaseInsensitiveCompare>& headers, Proxy proxy,
          uint32_t timeoutSeconds, ResponseHandler response, DataHandler data, ProgressHandler progress,
          CompletionHandler completion);
  // POST.
  Request(std::shared_ptr<Session> session, const std::string& caPath, const std::string& url,
          const std::map<std::string, std::string, CaseInsensitiveCompare>& headers, Proxy proxy,
          uint32_t timeoutSeconds, std::string postBody, CompletionHandler completion);
  ~Request();

  // Before get(): hand the body to a handler as it arrives instead of
  // collecting it; check, when set, decides on the head first.
  void setStream(StreamHandler handler, HeadCheck check = nullptr);
  // Before get(): fail when fewer than bytes arrive per second for seconds.
  void setLowSpeedLimit(uint32_t bytes, uint32_t seconds);
  // Before get() or post(): libcurl's verbose text, collected for the
  // "debuginfo" line. Off unless the log level asks for it.
  void setVerbose(bool verbose) { m_verbose = verbose; }
  // Before get(): connect to this address for the URL's host and port; the URL,
  // the Host header and the TLS name checks keep the host name. An empty
  // address drops an earlier pin of that host and port.
  void pinAddress(const std::string& address);
  void reserveBody(size_t bytes) { m_body.reserve(bytes); }

  void get();
  void post();
  // Any thread: ends the transfer; it completes with 110 on the loop thread.
  void cancel();

  CURL* easy() const { return m_easy; }

 private:
  friend class Session;

  void setCommonOptions();
  static size_t writeBody(char* ptr, size_t size, size_t nmemb, void* userdata);
  static size_t writeHeader(char* ptr, size_t size, size_t nmemb, void* userdata);
  static int progressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                              curl_off_t ulnow);
  static int debugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* userptr);
  bool passHead();  // runs the head check once, before the first body byte
  // The answer's headers so far, parsed once for as long as no header line
  // is added (the head check and the response handler read the same).
  const HeaderMap& headers();
  void clear();  // frees the header lists and hands the easy handle back to the session

  CompletionHandler m_completion;
  ProgressHandler m_progress;
  DataHandler m_data;
  ResponseHandler m_response;
  StreamHandler m_stream;
  HeadCheck m_headCheck;
  CURL* m_easy = nullptr;
  bool m_added = false;
  bool m_verbose = false;
  bool m_headChecked = false;
  // Loop thread: the transfer was ended on purpose (head refused); it
  // completes with code 0 so the answer's status decides.
  bool m_refused = false;
  std::atomic<bool> m_cancelled{false};
  curl_slist* m_headerList = nullptr;
  curl_slist* m_resolveList = nullptr;
  std::string m_debug;
  std::string m_headerText;
  HeaderMap m_headers;
  size_t m_headersParsedAt = std::string::npos;  // m_headerText's length when parsed
  std::string m_body;
  std::string m_url;
  Proxy m_proxy;
  std::string m_caPath;
  std::shared_ptr<Session> m_session;
  uint32_t m_timeout = 0;
  uint32_t m_lowSpeedBytes = 0;
  uint32_t m_lowSpeedSeconds = 0;
  std::string m_postBody;
  std::string m_proxyAddress;
  std::string m_proxyCredentials;
  // Progress is handed on at most every 100 ms from the start.
  int64_t m_lastProgressNs = 0;
  int64_t m_lastProgressBytes = -1;
};

}  // namespace cwire
