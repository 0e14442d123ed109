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
  using StreamHandler = std::function<void(const char* data, size_t length)>;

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

  // Before get(): stream the body to a handler instead of collecting it, and
  // fail when fewer than lowSpeedBytes arrive per second for lowSpeedSeconds.
  void setStream(StreamHandler handler, uint32_t lowSpeedBytes, uint32_t lowSpeedSeconds);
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
  void clear();  // frees the header lists and the easy handle

  CompletionHandler m_completion;
  ProgressHandler m_progress;
  DataHandler m_data;
  ResponseHandler m_response;
  StreamHandler m_stream;
  CURL* m_easy = nullptr;
  bool m_added = false;
  std::atomic<bool> m_cancelled{false};
  curl_slist* m_headerList = nullptr;
  curl_slist* m_resolveList = nullptr;
  std::string m_debug;
  std::string m_headerText;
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
  // Progress is handed on at most every 100 ms, and once more at the end.
  int64_t m_lastProgressNs = 0;
  int64_t m_lastProgressBytes = -1;
};

}  // namespace cwire
