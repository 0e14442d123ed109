/*
 * Runs one HTTP GET or POST on a libcurl easy handle borrowed from a Session. The setters come
 * first; get() or post() turns what they stored into libcurl options and hands the request to the
 * session. During the transfer libcurl calls the static callbacks with the request as user data:
 * header text gathers in m_headerText, and the body goes to m_body or, once the head check has
 * accepted the answer, to the stream handler. clear() frees the lists and gives the handle back.
 */
#include "cwire/Request.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "cwire/Log.h"
#include "cwire/Session.h"

namespace cwire {
namespace {

constexpr size_t kDebugLimit = 8192;

// The steady clock does not jump when the wall clock is set, so intervals taken from it hold.
int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Query strings and credentials never enter the debug text.
std::string redactLine(const std::string& line) {
  // Matched at the start of a line only: "Authorization: Basic abc" becomes "Authorization:
  // <hidden>".
  static const char* const kSecret[] = {"cookie:", "set-cookie:", "authorization:", "proxy-authorization:"};
  for (const char* name : kSecret)
    if (startsWithNoCase(line, name)) return std::string(line, 0, std::strlen(name)) + " <hidden>";
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    // Drops the text up to the next blank, quote or carriage return: "GET /a?k=v HTTP/1.1" becomes
    // "GET /a?... HTTP/1.1".
    if (line[i] == '?') {
      out += "?...";
      while (i + 1 < line.size() && line[i + 1] != ' ' && line[i + 1] != '\'' && line[i + 1] != '"' &&
             line[i + 1] != '\r')
        ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

// Works line by line because libcurl can pass a whole request head in one piece, while redactLine
// looks for header names at the start of its text only.
std::string redact(const char* data, size_t size) {
  std::string text(data, size), out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out += redactLine(text.substr(pos, end - pos));
    if (end < text.size()) out += '\n';
    pos = end + 1;
  }
  return out;
}

// A header whose name or value could end the line (or the name) early would
// let its text add headers of its own: such a header is not sent.
bool headerIsSafe(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(":\r\n", 0) != std::string::npos) return false;
  for (const std::string* s : {&name, &value})
    for (char c : *s)
      if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

curl_slist* buildHeaderList(const std::map<std::string, std::string, CaseInsensitiveCompare>& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    if (!headerIsSafe(name, value)) {
      // Logs the name alone, cut at its first line break, so the value stays out of the log and
      // the entry stays on one line.
      CWIRE_LOG("header dropped: %s", name.substr(0, name.find_first_of("\r\n")).c_str());
      continue;
    }
    // libcurl sends a header without a value when it is written "Name;"; "Name:" would instead
    // remove a header of that name.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  return list;
}

// Host and port of a URL as libcurl reads it; false for a URL it cannot parse.
bool hostAndPort(const std::string& url, std::string& host, std::string& port) {
  CURLU* u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* h = nullptr;
  char* p = nullptr;
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, 443 for https, since a
  // resolve entry needs a port.
  ok = ok && curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK &&
       curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (ok) {
    host = h;
    port = p;
  }
  curl_free(h);
  curl_free(p);
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

// The handle is taken through the parameter session, which m_session then moves from. Members are
// initialised in the order of their declaration, so m_easy has to be declared before m_session.
Request::Request(std::shared_ptr<Session> session, const std::string& caPath, const std::string& url,
                 const std::map<std::string, std::string, CaseInsensitiveCompare>& headers, Proxy proxy,
                 uint32_t timeoutSeconds, ResponseHandler response, DataHandler data, ProgressHandler progress,
                 CompletionHandler completion)
    : m_completion(std::move(completion)),
      m_progress(std::move(progress)),
      m_data(std::move(data)),
      m_response(std::move(response)),
      m_easy(session->takeEasy()),
      m_headerList(buildHeaderList(headers)),
      m_url(url),
      m_proxy(std::move(proxy)),
      m_caPath(caPath),
      m_session(std::move(session)),
      m_timeout(timeoutSeconds) {}

// Sets no response, data or progress handler: writeBody gathers the answer in m_body and
// progressCallback returns at once.
Request::Request(std::shared_ptr<Session> session, const std::string& caPath, const std::string& url,
                 const std::map<std::string, std::string, CaseInsensitiveCompare>& headers, Proxy proxy,
                 uint32_t timeoutSeconds, std::string postBody, CompletionHandler completion)
    : m_completion(std::move(completion)),
      m_easy(session->takeEasy()),
      m_headerList(buildHeaderList(headers)),
      m_url(url),
      m_proxy(std::move(proxy)),
      m_caPath(caPath),
      m_session(std::move(session)),
      m_timeout(timeoutSeconds),
      m_postBody(std::move(postBody)) {}

Request::~Request() { clear(); }

// Each pointer is nulled after its release, so a second call does nothing. libcurl keeps pointers
// to the two lists without copying them, so this must not run while the transfer does.
void Request::clear() {
  if (m_headerList) curl_slist_free_all(m_headerList);
  m_headerList = nullptr;
  if (m_resolveList) curl_slist_free_all(m_resolveList);
  m_resolveList = nullptr;
  if (m_easy) m_session->giveEasy(m_easy);
  m_easy = nullptr;
}

// Without a stream handler writeBody gathers the body in m_body and does not consult the head
// check.
void Request::setStream(StreamHandler handler, HeadCheck check) {
  m_stream = std::move(handler);
  m_headCheck = std::move(check);
}

void Request::setLowSpeedLimit(uint32_t bytes, uint32_t seconds) {
  m_lowSpeedBytes = bytes;
  m_lowSpeedSeconds = seconds;
}

// Must come before get() or post(), which hand the list to libcurl. For an https URL without a
// port and an address A the entry reads "host:443:A". A URL that cannot be parsed adds no entry.
void Request::pinAddress(const std::string& address) {
  std::string host, port;
  if (!hostAndPort(m_url, host, port)) return;
  if (address.empty()) {
    // No pin: a pin of an earlier request must not linger in the DNS cache.
    m_resolveList = curl_slist_append(m_resolveList, ("-" + host + ":" + port).c_str());
    return;
  }
  // An IPv6 address goes into the list in brackets.
  std::string addr = address.find(':') != std::string::npos && address.front() != '[' ? "[" + address + "]" : address;
  std::string entry = host + ":" + port + ":" + addr;
  m_resolveList = curl_slist_append(m_resolveList, entry.c_str());
}

void Request::setCommonOptions() {
  curl_easy_setopt(m_easy, CURLOPT_URL, m_url.c_str());
  // Lets code that has only the easy handle find its request again.
  curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(m_easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(m_easy, CURLOPT_TCP_KEEPIDLE, 120L);
  curl_easy_setopt(m_easy, CURLOPT_TCP_KEEPINTVL, 60L);
  // Only web transfers; redirects (when any) may not lead elsewhere either.
  curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // With 2, libcurl matches the certificate against the host name of the URL, also when pinAddress
  // chose the address.
  curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_caPath.empty()) curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_caPath.c_str());
  if (m_verbose) {
    curl_easy_setopt(m_easy, CURLOPT_DEBUGFUNCTION, &Request::debugCallback);
    curl_easy_setopt(m_easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_VERBOSE, 1L);
  }
  // Without this libcurl may use signals for timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
  if (m_timeout > 0) curl_easy_setopt(m_easy, CURLOPT_TIMEOUT, static_cast<long>(m_timeout));
  // Ends a transfer that stays below m_lowSpeedBytes per second for m_lowSpeedSeconds: with 1000
  // and 30, one slower than 1000 bytes a second for 30 seconds.
  if (m_lowSpeedSeconds > 0) {
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_lowSpeedBytes));
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_lowSpeedSeconds));
  }
  if (!m_proxy.host.empty()) {
    m_proxyAddress = m_proxy.host + ":" + std::to_string(m_proxy.port);
    curl_easy_setopt(m_easy, CURLOPT_PROXY, m_proxyAddress.c_str());
    if (!m_proxy.user.empty()) {
      m_proxyCredentials = m_proxy.user + ":" + m_proxy.password;
      curl_easy_setopt(m_easy, CURLOPT_PROXYUSERPWD, m_proxyCredentials.c_str());
    }
  }
  if (m_resolveList) curl_easy_setopt(m_easy, CURLOPT_RESOLVE, m_resolveList);
  curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);
}

void Request::get() {
  m_lastProgressNs = steadyNs();
  if (m_progress) {
    curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Request::progressCallback);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
    // libcurl does not call the progress function unless NOPROGRESS is 0.
    curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Request::writeBody);
  curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
  // Header text is gathered only when a handler will read it; otherwise m_headerText stays empty.
  if (m_response || m_headCheck) {
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Request::writeHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
  }
  curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
  // The body reaches the slice in libcurl's pieces of 16 KiB whatever the buffer;
  // 64 KiB per receive keeps system calls few and the buffers small.
  curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, 64L * 1024);
  setCommonOptions();
  // The last step, since the options must be complete when the session takes the request.
  // shared_from_this needs the request to be owned by a shared_ptr already.
  m_session->addRequest(shared_from_this());
}

void Request::post() {
  curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Request::progressCallback);
  curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Request::writeBody);
  curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
  // libcurl does not copy this body, so m_postBody must stay unchanged until the transfer ends.
  // The explicit size below lets it contain zero bytes.
  curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_postBody.c_str());
  curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_postBody.size()));
  setCommonOptions();
  m_session->addRequest(shared_from_this());
}

void Request::cancel() { m_session->cancelRequest(shared_from_this()); }

const HeaderMap& Request::headers() {
  // writeHeader only appends, so an unchanged length means unchanged text and the parsed map is
  // still good.
  if (m_headersParsedAt != m_headerText.size()) {
    m_headers = parseHeaders(m_headerText);
    m_headersParsedAt = m_headerText.size();
  }
  return m_headers;
}

bool Request::passHead() {
  // Later calls return true even after a refusal, so a caller has to test m_refused first, as
  // writeBody does.
  if (m_headChecked) return true;
  m_headChecked = true;
  long status = 0;
  curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
  if (m_headCheck(static_cast<unsigned>(status), headers())) return true;
  m_refused = true;
  return false;
}

size_t Request::writeBody(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* self = static_cast<Request*>(userdata);
  const size_t n = size * nmemb;
  if (!self->m_stream) {
    self->m_body.append(ptr, n);
    return n;
  }
  // Returning fewer bytes than were given makes libcurl end the transfer with a write error; a
  // refused head and a stream handler that returns false both stop it this way.
  if (self->m_refused || (self->m_headCheck && !self->passHead())) return 0;
  return self->m_stream(ptr, n) ? n : 0;
}

size_t Request::writeHeader(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* self = static_cast<Request*>(userdata);
  const size_t n = size * nmemb;
  // Status lines and the headers of redirects and interim answers arrive here too; parseHeaders
  // sorts them out.
  self->m_headerText.append(ptr, n);
  return n;
}

int Request::progressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                              curl_off_t ulnow) {
  auto* self = static_cast<Request*>(clientp);
  if (!self->m_progress || dlnow == self->m_lastProgressBytes) return 0;
  // At most every 100 ms, counted from the start: a transfer shorter than that
  // reports nothing here, its completion tells the rest.
  const int64_t now = steadyNs();
  // With new bytes at 40, 120 and 180 ms after the start, only the call at 120 reports; the next
  // report can come at 220.
  if (now - self->m_lastProgressNs < 100'000'000) return 0;
  self->m_lastProgressNs = now;
  self->m_lastProgressBytes = dlnow;
  // The handler takes upload before download and the current count before the total, unlike
  // libcurl's own order. Returning 0 lets the transfer go on.
  self->m_progress(ulnow, ultotal, dlnow, dltotal);
  return 0;
}

int Request::debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* userptr) {
  auto* self = static_cast<Request*>(userptr);
  const char* tag = nullptr;
  switch (type) {
    case CURLINFO_TEXT: tag = "i:["; break;
    case CURLINFO_HEADER_IN: tag = "r:["; break;
    case CURLINFO_HEADER_OUT: tag = "s:["; break;
    // Body and TLS data are left out of the debug text.
    default: return 0;
  }
  if (self->m_debug.size() >= kDebugLimit) return 0;
  self->m_debug += tag;
  self->m_debug += redact(data, size);
  self->m_debug += "]";
  // The last piece may pass the limit and is cut: 8000 bytes held and 500 added leave 8192, and
  // later pieces are dropped above.
  if (self->m_debug.size() > kDebugLimit) self->m_debug.resize(kDebugLimit);
  return 0;
}

}  // namespace cwire
