#include "sso_service_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

extern char** environ;

namespace sso_testing {
namespace {

size_t Append(char* ptr, size_t size, size_t nmemb, void* user) {
  static_cast<std::string*>(user)->append(ptr, size * nmemb);
  return size * nmemb;
}

std::string WriteJson(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

}  // namespace

bool NodeChild::Start(const std::vector<std::string>& script_args, std::string* error) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> args = {SSO_SERVICE_NODE};
  args.insert(args.end(), script_args.begin(), script_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    pid_ = -1;
    *error = "could not start node";
    return false;
  }
  stdin_fd_ = in[1];
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    char c[256];
    const ssize_t n = read(out[0], c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  close(out[0]);
  unsigned port = 0;
  if (std::sscanf(line.c_str(), "PORT %u", &port) != 1 || port == 0 || port > 65535) {
    *error = "the child did not report a port: " + line;
    Stop();
    return false;
  }
  port_ = static_cast<uint16_t>(port);
  return true;
}

void NodeChild::Stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

bool SsoServiceProcess::Start(std::string* error, const TlsFiles* tls) {
  std::vector<std::string> args = {SSO_SERVICE_DIR "/main.js"};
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
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(easy);
  if (status) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, status);
  curl_easy_cleanup(easy);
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
  if (!uin.empty()) body["uin"] = uin;
  if (!nick.empty()) body["nickName"] = nick;
  return Call("/test/accounts", body)["uin"].asString();
}

bool LoopbackProxy::Start(std::string* error, const std::string& user, const std::string& password) {
  char tmpl[] = "/tmp/sso-proxy-log-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) {
    *error = "no log file";
    return false;
  }
  close(fd);
  log_ = tmpl;
  std::vector<std::string> args = {SSO_SERVICE_DIR "/proxy.js", "--log", log_};
  if (!user.empty()) args.insert(args.end(), {"--user", user, "--password", password});
  return child_.Start(args, error);
}

std::vector<std::string> LoopbackProxy::Seen() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace sso_testing
