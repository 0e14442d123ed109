#include "fetchkit/SessionCurlImpl.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>

#include "cwire/Log.h"
#include "cwire/Request.h"
#include "cwire/Session.h"
#include "kxDownloadRequestMgr.h"
#include "kxErrorText.h"
#include "kxLog.h"

namespace {

// What the answer of one GET said, shared by its response and completion handlers.
struct SessionCurlRsp {
  int32_t statusCode = 0;  // status when neither 200 nor 206
  int32_t userCode = 0;    // the server's own return code
  unsigned status = 0;
  std::string contentRange;
  size_t bodyLength = 0;
  // The range asked for, when the GET carries one.
  bool ranged = false;
  long long first = 0;
  long long last = 0;
};

// Decimal integer as strtol reads it: blanks, sign, digits; false when no
// digit or when it does not fit 32 bits.
bool parseInt32(const std::string& text, int32_t& out) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s, &end, 10);
  if (end == s || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// "bytes=a-b" with both ends given.
bool parseRange(const std::string& value, long long& first, long long& last) {
  char tail = 0;
  return std::sscanf(value.c_str(), "bytes=%lld-%lld%c", &first, &last, &tail) == 2 && first >= 0 && last >= first;
}

// "bytes a-b/total" naming exactly the range asked for.
bool contentRangeMatches(const std::string& value, long long first, long long last) {
  long long a = -1, b = -1;
  int consumed = 0;
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%n", &a, &b, &consumed) != 2 || consumed == 0) return false;
  return a == first && b == last;
}

int resultOf(int code, const SessionCurlRsp& rsp) {
  if (code != 0) return code + fetchkit::kCodeCurlBase;
  if (rsp.userCode != 0) {
    // The server's code is carried in its own range. A code that would land
    // on 0 (success) or outside int is still a failure: the range's base.
    const long long carried = static_cast<long long>(rsp.userCode) + fetchkit::kCodeUserBase;
    if (carried == 0 || carried < INT_MIN || carried > INT_MAX) return fetchkit::kCodeUserBase;
    return static_cast<int>(carried);
  }
  if (rsp.statusCode != 0) return rsp.statusCode + fetchkit::kCodeHttpBase;
  if (rsp.ranged) {
    // A ranged GET is only complete with 206 carrying exactly that range.
    if (rsp.status != 206) return fetchkit::kHttpRangeIgnored;
    const size_t expected = static_cast<size_t>(rsp.last - rsp.first + 1);
    if (!contentRangeMatches(rsp.contentRange, rsp.first, rsp.last) || rsp.bodyLength != expected)
      return fetchkit::kCodeCurlBase + fetchkit::kCurlPartialFile;
  }
  return 0;
}

}  // namespace

struct SessionCurlImpl::State {
  std::mutex lock;
  std::map<uint32_t, std::shared_ptr<cwire::Session>> sessions;
  std::map<uint32_t, std::shared_ptr<cwire::Request>> requests;

  void forgetRequest(uint32_t requestID) {
    std::shared_ptr<cwire::Request> request;  // released outside the lock
    std::lock_guard<std::mutex> guard(lock);
    auto it = requests.find(requestID);
    if (it == requests.end()) return;
    request = std::move(it->second);
    requests.erase(it);
  }
};

SessionCurlImpl::SessionCurlImpl(const std::string& caPath)
    : m_caPath(caPath), m_state(std::make_shared<State>()) {}

SessionCurlImpl::~SessionCurlImpl() = default;

void SessionCurlImpl::initSession(uint32_t sessionID) {
  cwire::setLogFunction([](const std::string& line) { FK_ERROR("%s", line.c_str()); });
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    if (m_state->sessions.count(sessionID)) return;
  }
  // Made outside the lock (it starts its loop thread and waits for it), so the
  // pool's workers open their sessions side by side, not one after another.
  std::shared_ptr<cwire::Session> session = cwire::Session::create(1);
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (!m_state->sessions.emplace(sessionID, std::move(session)).second) return;  // another call won
  FK_DEBUG("id2sesson.count=%d", static_cast<int>(m_state->sessions.size()));
}

void SessionCurlImpl::finiSession(uint32_t sessionID) {
  std::shared_ptr<cwire::Session> session;
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    auto it = m_state->sessions.find(sessionID);
    if (it == m_state->sessions.end()) return;
    session = std::move(it->second);
    m_state->sessions.erase(it);
  }
  // Released outside the lock: the last release joins the loop thread.
}

int SessionCurlImpl::get(uint32_t sessionID, uint32_t requestID, const std::string& url,
                         const std::map<std::string, std::string>& headers, uint32_t timeLimit) {
  return getPinned(sessionID, requestID, url, std::string(), headers, timeLimit);
}

int SessionCurlImpl::getPinned(uint32_t sessionID, uint32_t requestID, const std::string& url,
                               const std::string& address, const std::map<std::string, std::string>& headers,
                               uint32_t timeLimit) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  auto sit = m_state->sessions.find(sessionID);
  if (sit == m_state->sessions.end()) return 0;
  std::map<std::string, std::string, cwire::CaseInsensitiveCompare> ordered;
  for (const auto& [name, value] : headers) ordered[name] = value;

  auto rsp = std::make_shared<SessionCurlRsp>();
  auto range = ordered.find("Range");
  if (range != ordered.end()) rsp->ranged = parseRange(range->second, rsp->first, rsp->last);

  auto* prv = kxFetchKitPrv::sharedInstance();
  const fetchkit::ProxySettings p = prv->proxy();
  cwire::Proxy proxy{p.host, p.port, p.user, p.password};

  auto onResponse = [rsp](unsigned status, const cwire::HeaderMap& map) {
    rsp->status = status;
    if (status != 200 && status != 206) {
      rsp->statusCode = static_cast<int32_t>(status);
      FK_DEBUG("statusCode=%d", rsp->statusCode);
    }
    auto cr = map.find("Content-Range");
    if (cr != map.end()) rsp->contentRange = cr->second;
    auto it = map.find("User-ReturnCode");
    if (it == map.end()) it = map.find("X-ErrNo");
    if (it == map.end()) return;
    int32_t value = 0;
    if (parseInt32(it->second, value)) {
      rsp->userCode = value;
      FK_DEBUG("userCode=%d", value);
    }
  };
  auto onData = [rsp, requestID](std::string& body) {
    if (body.empty()) return;  // streamed to the sender, or no body at all
    rsp->bodyLength = body.size();
    kxDownloadRequestMgr::sharedInstance()->dataMove(requestID, std::move(body));
  };
  auto onProgress = [requestID](int64_t, int64_t, int64_t dlNow, int64_t dlTotal) {
    kxDownloadRequestMgr::sharedInstance()->progressCB(requestID, static_cast<uint64_t>(dlNow),
                                                       static_cast<uint64_t>(dlTotal));
  };
  const std::string logged = fetchkit::logUrl(url);
  auto onComplete = [state = m_state, rsp, requestID, logged](int code) {
    const int result = resultOf(code, *rsp);
    if (result != 0) FK_ERROR("curl err..url=%s callbackCode=%d", logged.c_str(), result);
    const std::string text = fetchkit::errorText(result, kxFetchKitPrv::sharedInstance()->english.load());
    kxDownloadRequestMgr::sharedInstance()->resultCB(requestID, result, text);
    state->forgetRequest(requestID);
  };

  auto request = std::make_shared<cwire::Request>(sit->second, m_caPath, url, ordered, proxy, timeLimit,
                                                  onResponse, onData, onProgress, onComplete);
  request->setVerbose(fetchkit::logWanted(3));
  // When the sender takes the body as it arrives, it goes straight from
  // libcurl's buffer to the sender: looked up once here, never per chunk.
  if (auto sink = kxDownloadRequestMgr::sharedInstance()->sinkOf(requestID)) {
    request->setStream(
        [rsp, sink](const char* data, size_t length) {
          rsp->bodyLength += length;
          return (*sink)(data, length);
        },
        // Only the bytes of the answer asked for reach the sender: a ranged GET
        // needs a 206 naming exactly its range, any GET a success status.
        [rsp](unsigned status, const cwire::HeaderMap& headers) {
          if (!rsp->ranged) return status == 200 || status == 206;
          auto cr = headers.find("Content-Range");
          return status == 206 && cr != headers.end() && contentRangeMatches(cr->second, rsp->first, rsp->last);
        });
  } else if (rsp->ranged) {
    request->reserveBody(static_cast<size_t>(rsp->last - rsp->first + 1));
  }
  // Without a whole-transfer limit a transfer ends when it stalls.
  if (timeLimit == 0) request->setLowSpeedLimit(prv->lowSpeedBytes.load(), prv->lowSpeedSeconds.load());
  request->pinAddress(address);
  m_state->requests[requestID] = request;
  request->get();
  return static_cast<int>(requestID);
}

int SessionCurlImpl::post(uint32_t sessionID, uint32_t requestID, const std::string& url,
                          const std::map<std::string, std::string>& headers, const std::string& body) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  auto sit = m_state->sessions.find(sessionID);
  if (sit == m_state->sessions.end()) return 0;
  std::map<std::string, std::string, cwire::CaseInsensitiveCompare> ordered;
  for (const auto& [name, value] : headers) ordered[name] = value;
  const fetchkit::ProxySettings p = kxFetchKitPrv::sharedInstance()->proxy();
  cwire::Proxy proxy{p.host, p.port, p.user, p.password};
  auto onComplete = [state = m_state, requestID](int code) {
    kxDownloadRequestMgr::sharedInstance()->resultCB(requestID, code, std::string());
    state->forgetRequest(requestID);
  };
  auto request = std::make_shared<cwire::Request>(sit->second, m_caPath, url, ordered, proxy, 2, body,
                                                  onComplete);
  request->setVerbose(fetchkit::logWanted(3));
  m_state->requests[requestID] = request;
  request->post();
  return static_cast<int>(requestID);
}

int SessionCurlImpl::close(uint32_t requestID) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  auto it = m_state->requests.find(requestID);
  if (it == m_state->requests.end()) return 0;
  // The request holds its session; cancelling goes through it.
  auto request = it->second;
  request->cancel();
  return 0;
}
