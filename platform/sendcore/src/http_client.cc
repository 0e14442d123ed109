/*
 * Runs blocking HTTP requests on one reused libcurl easy handle and offers two URL helpers.
 * Perform sets the handle up afresh from the request; libcurl then pulls a PUT body through
 * ReadBody, appends the answer to a string through WriteBody and reports progress through
 * OnTransfer. The lists, the body and the request are only lent to libcurl, so they must live
 * until the transfer ends.
 */
#include "http_client.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace sendcore {
namespace {

struct BodyReader {
  const char* data;
  size_t size;
  size_t offset;
};

// With a body of 10 bytes, 8 of them read, and room for 16, n is min(16, 2) = 2. The next call
// returns 0, which libcurl takes as the end of the body.
size_t ReadBody(char* out, size_t size, size_t count, void* user) {
  auto* reader = static_cast<BodyReader*>(user);
  size_t n = std::min(size * count, reader->size - reader->offset);
  std::memcpy(out, reader->data + reader->offset, n);
  reader->offset += n;
  return n;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A nonzero return makes libcurl abort the transfer, and Perform then returns
// CURLE_ABORTED_BY_CALLBACK in the response.
int OnTransfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* request = static_cast<const HttpRequest*>(user);
  if (request->on_progress && !request->on_progress(static_cast<int64_t>(sent))) return 1;
  return 0;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// An empty vector gives a null list, which lets Perform skip CURLOPT_RESOLVE. A failed append
// leaves the old list untouched, so it is freed here before the throw.
Slist MakeList(const std::vector<std::string>& items) {
  curl_slist* list = nullptr;
  for (const auto& item : items) {
    curl_slist* grown = curl_slist_append(list, item.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = grown;
  }
  return Slist(list);
}

}  // namespace

HttpClient::HttpClient() : curl_(curl_easy_init()) {
  if (!curl_) throw std::runtime_error("curl_easy_init failed");
}

HttpClient::~HttpClient() { curl_easy_cleanup(curl_); }

HttpResponse HttpClient::Perform(const HttpRequest& request) {
  HttpResponse response;
  // Clears the options of the previous request but keeps live connections, so the next slice can
  // reuse one.
  curl_easy_reset(curl_);
  std::vector<std::string> header_lines = request.headers;
  // An empty Expect header keeps libcurl from sending "Expect: 100-continue" and waiting for a
  // reply before the body.
  header_lines.push_back("Expect:");
  Slist headers = MakeList(header_lines);
  Slist resolve = MakeList(request.resolve);
  BodyReader reader{request.body, request.body_size, 0};

  curl_easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, request.timeout_seconds);
  // Connecting gets at most 30 seconds of the whole time: a timeout of 60 gives 30, one of 10
  // gives 10.
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, std::min(request.timeout_seconds, 30L));
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &OnTransfer);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &request);
  if (request.max_send_speed > 0)
    curl_easy_setopt(curl_, CURLOPT_MAX_SEND_SPEED_LARGE, request.max_send_speed);
  if (request.fresh_connection) curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
  if (resolve) curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolve.get());
  if (!request.proxy.empty()) {
    curl_easy_setopt(curl_, CURLOPT_PROXY, request.proxy.c_str());
    if (!request.proxy_user.empty()) {
      curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, request.proxy_user.c_str());
      curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, request.proxy_password.c_str());
    }
  } else {
    // Environment proxies do not apply unless set through setHTTPProxy.
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
  }

  if (request.method == "PUT") {
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(curl_, CURLOPT_READDATA, &reader);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body_size));
  } else if (request.method == "POST") {
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // libcurl does not copy this body. A null pointer here would make it ask a read callback for
    // the data, hence the empty text.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request.body ? request.body : "");
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_size));
  } else {
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  }

  response.curl = curl_easy_perform(curl_);
  // After a transport failure status stays 0, so it cannot be taken for an answer of the service.
  if (response.curl == CURLE_OK) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
  // Nothing below outlives this call.
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl_, CURLOPT_RESOLVE, nullptr);
  return response;
}

// A slash is encoded too, so the text stays one segment: "a/b c" becomes "a%2Fb%20c".
std::string EscapeSegment(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!escaped) throw std::bad_alloc();
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

bool HostAndPort(const std::string& url, std::string* host, long* port) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  bool ok = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    char* p = nullptr;
    // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, such as 443 for
    // https. The outputs are written only when both parts were found.
    if (curl_url_get(parsed, CURLUPART_HOST, &h, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      *host = h;
      *port = std::strtol(p, nullptr, 10);
      ok = true;
    }
    curl_free(h);
    curl_free(p);
  }
  curl_url_cleanup(parsed);
  return ok;
}

}  // namespace sendcore
