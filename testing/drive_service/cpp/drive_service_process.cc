#include "drive_service_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "testing/net/loopback_listener.h"

extern char** environ;

namespace testing_support {
namespace {

size_t Append(char* ptr, size_t size, size_t nmemb, void* user) {
  static_cast<std::string*>(user)->append(ptr, size * nmemb);
  return size * nmemb;
}

bool ReadJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string err;
  return r->parse(text.data(), text.data() + text.size(), out, &err);
}

std::string WriteJson(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Runs |argv| with |input| on its standard input; its standard output.
bool RunWithInput(const std::vector<std::string>& argv, const std::string& input, std::string* output) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return false;
  }
  // Write all input, then read all output (inputs here are small).
  size_t off = 0;
  while (off < input.size()) {
    const ssize_t n = write(in[1], input.data() + off, input.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(in[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string DriveServiceProcess::ProtoPath() { return DRIVE_SERVICE_PROTO; }

bool DriveServiceProcess::Available() {
  struct stat st;
  return stat(DRIVE_SERVICE_PROTO, &st) == 0;
}

DriveServiceProcess::~DriveServiceProcess() { Stop(); }

bool DriveServiceProcess::Start(std::string* error, const std::string& tls_cert, const std::string& tls_key,
                                const std::string& tls_name, const std::string& tls_ca) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> args = {DRIVE_SERVICE_NODE, DRIVE_SERVICE_MAIN, "--proto", DRIVE_SERVICE_PROTO};
  if (!tls_cert.empty()) {
    args.insert(args.end(), {"--tls-cert", tls_cert, "--tls-key", tls_key});
    scheme_ = "https";
    ca_file_ = tls_ca;
    host_ = tls_name;
  }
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
  // Read "PORT <n>\n", bounded in time.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    char c[256];
    const ssize_t n = read(out[0], c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  close(out[0]);  // later output is not read; the service prints nothing more
  unsigned port = 0;
  if (std::sscanf(line.c_str(), "PORT %u", &port) != 1 || port == 0 || port > 65535) {
    *error = "the service did not report a port: " + line;
    Stop();
    return false;
  }
  port_ = static_cast<uint16_t>(port);
  return true;
}

void DriveServiceProcess::Stop() {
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

std::string DriveServiceProcess::Post(const std::string& path, const std::string& body) {
  std::string answer;
  CURL* easy = curl_easy_init();
  const std::string url = scheme_ + "://" + host_ + ":" + std::to_string(port_) + path;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_slist* resolve = nullptr;
  if (!ca_file_.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file_.c_str());
    resolve = curl_slist_append(resolve, (host_ + ":" + std::to_string(port_) + ":127.0.0.1").c_str());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L);
  if (!body.empty() || path.compare(0, 6, "/test/") == 0) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(resolve);
  return answer;
}

Json::Value DriveServiceProcess::PostJson(const std::string& path, const Json::Value& body) {
  Json::Value out;
  ReadJson(Post(path, WriteJson(body)), &out);
  return out;
}

Json::Value DriveServiceProcess::Received() {
  std::string answer;
  CURL* easy = curl_easy_init();
  const std::string url = scheme_ + "://" + host_ + ":" + std::to_string(port_) + "/test/received";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_slist* resolve = nullptr;
  if (!ca_file_.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file_.c_str());
    resolve = curl_slist_append(resolve, (host_ + ":" + std::to_string(port_) + ":127.0.0.1").c_str());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(resolve);
  Json::Value out;
  ReadJson(answer, &out);
  return out;
}

Json::Value DriveServiceProcess::WaitReceived(size_t count, int max_wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_wait_ms);
  Json::Value got = Received();
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = Received();
  }
  return got;
}

bool DriveServiceProcess::ProtocDecode(const std::string& bytes, std::string* text) {
  const std::string proto = DRIVE_SERVICE_PROTO;
  const size_t slash = proto.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : proto.substr(0, slash);
  return RunWithInput({DRIVE_SERVICE_PROTOC, "-I" + dir, "--decode=cirrola.MsgBody", proto}, bytes, text);
}

RefusingPort::RefusingPort() {
  const cirrola_testing::LoopbackSocket s = cirrola_testing::BindLoopback();
  fd_ = s.fd;
  port_ = s.port;
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

std::string HexToBytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

}  // namespace testing_support
