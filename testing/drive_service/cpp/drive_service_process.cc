/*
 * Runs the drive service as a child process and talks to it over HTTP with libcurl. Start sets the
 * scheme, host and certificate authority, and Fetch builds each request from them and the child's
 * port, so Start has to succeed first. Post, PostJson and Received go through Fetch, and
 * WaitReceived polls Received. Transfer and JSON errors are not reported: the caller sees them as
 * a missing or incomplete answer. ProtocDecode does not need the service; it pipes bytes through a
 * separate protoc process.
 */
#include "drive_service_process.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "testing/net/loopback_listener.h"

namespace testing_support {
namespace {

// libcurl may call this several times per answer, with data that has no ending zero. Returning a
// count other than the one received would abort the transfer.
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
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string error;
  if (!cirrola_testing::SpawnPiped(argv, &pid, &in, &out, &error)) return false;
  // Write all input, then read all output (inputs here are small).
  size_t off = 0;
  // write may take part of the data, so the loop continues from the offset reached.
  while (off < input.size()) {
    const ssize_t n = write(in, input.data() + off, input.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  // Gives the child its end of input. A child that reads to the end would otherwise wait forever,
  // and so would the read loop below.
  close(in);
  char buf[4096];
  ssize_t n;
  while ((n = read(out, buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  close(out);
  int status = 0;
  // Reaps the child and gets its status. Death by a signal counts as failure, and |output| may
  // hold text even then.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string DriveServiceProcess::ProtoPath() { return DRIVE_SERVICE_PROTO; }

bool DriveServiceProcess::Available() {
  struct stat st;
  return stat(DRIVE_SERVICE_PROTO, &st) == 0;
}

bool DriveServiceProcess::Start(std::string* error, const std::string& tls_cert, const std::string& tls_key,
                                const std::string& tls_name, const std::string& tls_ca) {
  std::vector<std::string> args = {DRIVE_SERVICE_MAIN, "--proto", DRIVE_SERVICE_PROTO};
  if (!tls_cert.empty()) {
    args.insert(args.end(), {"--tls-cert", tls_cert, "--tls-key", tls_key});
    scheme_ = "https";
    ca_file_ = tls_ca;
    host_ = tls_name;
  }
  return child_.Start(args, error);
}

std::string DriveServiceProcess::Fetch(const std::string& path, const std::string* body) {
  std::string answer;
  CURL* easy = curl_easy_init();
  const std::string url = scheme_ + "://" + host_ + ":" + std::to_string(port()) + path;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // An empty proxy turns off proxies set in the environment, which could not reach this loopback
  // port.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_slist* resolve = nullptr;
  if (!ca_file_.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file_.c_str());
    resolve = curl_slist_append(resolve, (host_ + ":" + std::to_string(port()) + ":127.0.0.1").c_str());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L);
  if (body != nullptr) {
    // libcurl keeps this pointer, so |body| must outlive the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(resolve);
  return answer;
}

std::string DriveServiceProcess::Post(const std::string& path, const std::string& body) {
  // An empty body means GET, except under /test/, where it is sent as an empty POST.
  const bool post = !body.empty() || path.compare(0, 6, "/test/") == 0;
  return Fetch(path, post ? &body : nullptr);
}

Json::Value DriveServiceProcess::PostJson(const std::string& path, const Json::Value& body) {
  Json::Value out;
  ReadJson(Post(path, WriteJson(body)), &out);
  return out;
}

Json::Value DriveServiceProcess::Received() {
  Json::Value out;
  // Calls Fetch directly, since Post would turn this /test/ path into a POST.
  ReadJson(Fetch("/test/received", nullptr), &out);
  return out;
}

// Returns the last list fetched even when time ran out, so callers must check its size.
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
  // protoc wants the schema inside an -I folder: "/a/b.proto" gives "/a", a bare name gives ".".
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
  // An odd last digit is dropped: "abc" gives the single byte 0xAB.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

}  // namespace testing_support
