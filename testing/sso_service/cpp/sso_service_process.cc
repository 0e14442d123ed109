/*
 * Runs the sign-on service and the proxy as Node.js children and gives tests a C++ way to talk to
 * them. Start must succeed before url or Call is used, because the port comes from the child. Call
 * does a blocking libcurl request and parses the answer as JSON, and AddAccount is built on it.
 * The proxy reports through a temporary log file, which Seen reads back.
 */
#include "sso_service_process.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>

#include "temp_folder.h"

namespace sso_testing {
namespace {

size_t Append(char* ptr, size_t size, size_t nmemb, void* user) {
  // libcurl hands over the body in pieces without a terminating null, so the length is explicit.
  // Returning any other count would make it abort the transfer.
  static_cast<std::string*>(user)->append(ptr, size * nmemb);
  return size * nmemb;
}

std::string WriteJson(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

}  // namespace

bool SsoServiceProcess::Start(std::string* error, const TlsFiles* tls) {
  std::vector<std::string> args = {SSO_SERVICE_DIR "/main.js"};
  // With tls, url uses the given host name instead of the numeric address, so it can match the
  // certificate, and Call trusts the given authority.
  if (tls) {
    args.insert(args.end(), {"--tls-cert", tls->cert, "--tls-key", tls->key});
    scheme_ = "https";
    host_ = tls->host;
    ca_ = tls->ca;
  }
  return child_.Start(args, error);
}

std::string SsoServiceProcess::url() const { return scheme_ + "://" + host_ + ":" + std::to_string(port()); }

Json::Value SsoServiceProcess::Call(const std::string& path, const Json::Value& body, long* status) {
  std::string answer;
  const std::string text = body.isNull() ? "" : WriteJson(body);
  CURL* easy = curl_easy_init();
  const std::string u = url() + path;
  curl_easy_setopt(easy, CURLOPT_URL, u.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  if (!ca_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 30000L);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (!body.isNull()) {
    // Setting the fields turns the request into a POST. libcurl keeps just the pointer, so text
    // has to live until the transfer is over.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(easy);
  // Without any response the code is 0, and the empty answer fails to parse below, so the caller
  // gets a null value.
  if (status) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, status);
  curl_easy_cleanup(easy);
  // The handle refers to this list, so it is freed after the handle.
  curl_slist_free_all(headers);
  Json::Value out;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string err;
  if (!r->parse(answer.data(), answer.data() + answer.size(), &out, &err)) return Json::Value();
  return out;
}

std::string SsoServiceProcess::AddAccount(const std::string& account, const std::string& password,
                                          const std::string& uin, const std::string& nick) {
  Json::Value body;
  body["account"] = account;
  body["password"] = password;
  // Optional fields are left out of the JSON rather than sent as empty strings.
  if (!uin.empty()) body["uin"] = uin;
  if (!nick.empty()) body["nickName"] = nick;
  // If Call returns null, the lookup gives null too and asString makes it an empty string, which
  // is how a failure shows here.
  return Call("/test/accounts", body)["uin"].asString();
}

bool LoopbackProxy::Start(std::string* error, const std::string& user, const std::string& password) {
  try {
    // Just the path is needed: the proxy gets it through --log, so the descriptor is closed at
    // once.
    close(cirrola_testing::MakeTempFile("sso-proxy-log-", &log_));
  } catch (const std::exception& e) {
    *error = std::string("no log file: ") + e.what();
    return false;
  }
  std::vector<std::string> args = {SSO_SERVICE_DIR "/proxy.js", "--log", log_};
  if (!user.empty()) args.insert(args.end(), {"--user", user, "--password", password});
  return child_.Start(args, error);
}

LoopbackProxy::~LoopbackProxy() {
  // The proxy is stopped and reaped before its log is removed; the child_ member's own destructor
  // would run after the unlink.
  child_.Stop();
  if (!log_.empty()) unlink(log_.c_str());
}

std::vector<std::string> LoopbackProxy::Seen() const {
  std::vector<std::string> lines;
  // The log is read from the start on each call, so the result is a snapshot of what the proxy has
  // written so far.
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace sso_testing
