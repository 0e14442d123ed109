#include "sdk_core.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "bedrock/json_field.h"
#include "easy_pool.h"
#include "job.h"
#include "server_address.h"
#include "wire.h"

namespace kls {
namespace {

constexpr uint32_t kPollTimeoutMs = 35000;  // the server holds a poll for at most 20 s
constexpr auto kPollRetryDelay = std::chrono::milliseconds(1000);
constexpr int kMaxEvents = 64;
// Rounds of endings one RunLoop reports before the loop thread does other work.
constexpr int kReportRounds = 16;

using Clock = std::chrono::steady_clock;

std::once_flag g_curl_once;

KlsErrorInfos SdkFailure(int32_t code, const char* text) {
  KlsErrorInfos e;
  e.sdkCode = code;
  e.sdkDesc = text;
  e.klsDesc = text;  // the SDK's own failures describe themselves in both
  return e;
}

// An answer whose JSON has a field of the wrong type: a log line (the field
// and what it held, never its value) and the failure a caller is given.
KlsErrorInfos MalformedAnswer(const char* what, const std::string& why) {
  const std::string text = std::string(what) + " is malformed: " + why;
  std::fprintf(stderr, "KlsSDK: %s\n", text.c_str());
  return SdkFailure(kSdkTransferFailed, text.c_str());
}

// libcurl's view of what epoll saw on a socket.
int CurlMask(uint32_t events) {
  int mask = 0;
  if (events & EPOLLIN) mask |= CURL_CSELECT_IN;
  if (events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
  if (events & (EPOLLERR | EPOLLHUP)) mask |= CURL_CSELECT_ERR;
  return mask;
}

// Empties an eventfd or timerfd.
void DrainCounter(int fd) {
  uint64_t count;
  while (read(fd, &count, sizeof count) > 0) {
  }
}

// Makes an eventfd readable.
void BumpCounter(int fd) {
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = write(fd, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

size_t OnBody(char* ptr, size_t size, size_t nmemb, void* user) {
  Job* job = static_cast<Job*>(user);
  const size_t n = size * nmemb;
  if (!job->answer.Append(ptr, n)) {
    job->too_large = true;  // what came of it is let go already
    return 0;               // aborts the transfer
  }
  return n;
}

bool HeaderInt(const Job& job, const char* name, int32_t* out) {
  auto it = job.answer_headers.find(name);
  if (it == job.answer_headers.end()) return false;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  if (end == it->second.c_str()) return false;
  *out = static_cast<int32_t>(std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, v)));
  return true;
}

long HttpStatus(const Job& job) {
  long status = 0;
  if (job.easy) curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// A transfer's answer that fails by its head alone: the service's own failure
// (X-Kls-Code) or a status other than 200, unless it is a business failure,
// whose report carries the body. FinishTransfer reports such an answer the
// same way with or without its body.
bool TransferFailsByHead(const Job& job) {
  int32_t code = 0;
  if (HeaderInt(job, "x-kls-biz-code", &code) && code != 0) return false;
  if (HeaderInt(job, "x-kls-code", &code) && code != 0) return true;
  return HttpStatus(job) != 200;
}

// The end of an answer's head: false when the exchange's end is known
// already, so that its body is not read. An answer that cannot be taken
// (announced beyond the limit) fails at once, as does a transfer whose head
// alone makes it fail.
bool HeadDone(Job* job) {
  if (HttpStatus(*job) < 200) return true;  // an interim answer; the real one follows
  if (job->kind == Job::kTransfer && TransferFailsByHead(*job)) {
    job->decided_by_head = true;
    return false;
  }
  if (!job->chunked && job->announced_length > static_cast<int64_t>(kMaxAnswerBytes)) {
    job->too_large = true;
    return false;
  }
  if (!job->chunked) job->answer.Expect(job->announced_length);
  return true;
}

size_t OnHeader(char* ptr, size_t size, size_t nmemb, void* user) {
  Job* job = static_cast<Job*>(user);
  const size_t n = size * nmemb;
  std::string line(ptr, n);
  if (line == "\r\n" || line == "\n") return HeadDone(job) ? n : 0;  // 0 ends the transfer here
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    const size_t b = value.find_first_not_of(" \t");
    const size_t e = value.find_last_not_of(" \t\r\n");
    value = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    if (name.compare(0, 6, "x-kls-") == 0) {
      job->answer_headers[name] = value;
    } else if (name == "content-length") {
      char* end = nullptr;
      const long long length = std::strtoll(value.c_str(), &end, 10);
      job->announced_length = end != value.c_str() && *end == '\0' && length >= 0 ? length : -1;
    } else if (name == "transfer-encoding") {
      job->chunked = true;  // its length is unknown: a Content-Length beside it does not count
    }
  } else if (line.compare(0, 5, "HTTP/") == 0) {
    // The status line of an answer: what an interim answer before it said is forgotten.
    job->answer_headers.clear();
    job->announced_length = -1;
    job->chunked = false;
  }
  return n;
}

std::string HeaderText(const Job& job, const char* name) {
  auto it = job.answer_headers.find(name);
  if (it == job.answer_headers.end() || !job.easy) return std::string();
  int len = 0;
  char* raw = curl_easy_unescape(job.easy, it->second.c_str(), static_cast<int>(it->second.size()), &len);
  std::string text = raw ? std::string(raw, static_cast<size_t>(len)) : std::string();
  curl_free(raw);
  return text;
}

// What a finished exchange's curl result means, in the SDK's codes. Returns
// false for CURLE_OK; |timed_out| tells a time-out apart.
bool MapCurlResult(const Job& job, CURLcode result, KlsErrorInfos* errors, bool* timed_out) {
  *timed_out = false;
  switch (result) {
    case CURLE_OK:
      return false;
    case CURLE_OPERATION_TIMEDOUT:
      *timed_out = true;
      *errors = SdkFailure(kSdkTimedOut, "timed out");
      return true;
    case CURLE_COULDNT_CONNECT:
      *errors = job.via_proxy ? SdkFailure(kSdkProxyFailed, "could not connect to the proxy")
                              : SdkFailure(kSdkConnectRefused, "could not connect to the server");
      return true;
    case CURLE_COULDNT_RESOLVE_HOST:
      *errors = SdkFailure(kSdkResolveFailed, "the server's name did not resolve");
      return true;
    case CURLE_COULDNT_RESOLVE_PROXY:
#if LIBCURL_VERSION_NUM >= 0x074900
    case CURLE_PROXY:
#endif
      *errors = SdkFailure(kSdkProxyFailed, "the proxy could not be used");
      return true;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      *errors = SdkFailure(kSdkConnectionLost, "the connection broke before an answer");
      return true;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      *errors = SdkFailure(kSdkTlsFailed, "the server's certificate or TLS hand-shake failed");
      return true;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      *errors = SdkFailure(kSdkBadAddress, "the server address is not usable");
      return true;
    default:
      if (job.too_large) {
        *errors = SdkFailure(kSdkTransferFailed, "the answer is too large");
      } else {
        *errors = SdkFailure(kSdkTransferFailed, curl_easy_strerror(result));
      }
      return true;
  }
}

KlsErrorInfos StatusFailure(long status) {
  KlsErrorInfos e = SdkFailure(kSdkHttpStatus, "the server answered with a failure status");
  e.klsCode = static_cast<int32_t>(status);
  return e;
}

}  // namespace

SdkCore::SdkCore() {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

SdkCore::~SdkCore() {
  for (int fd : {epoll_fd_, wake_fd_, timer_fd_, loop_fd_, loop_wake_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void SdkCore::Start() {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  for (int fd : {wake_fd_, timer_fd_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }
  {
    std::lock_guard<std::mutex> hold(multi_lock_);
    curl_ = curl_multi_init();
    curl_multi_setopt(curl_, CURLMOPT_SOCKETFUNCTION, &SdkCore::OnSocket);
    curl_multi_setopt(curl_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(curl_, CURLMOPT_TIMERFUNCTION, &SdkCore::OnTimer);
    curl_multi_setopt(curl_, CURLMOPT_TIMERDATA, this);
  }
  auto self = shared_from_this();
  worker_ = std::thread([self] { self->Run(); });
  worker_id_ = worker_.get_id();
}

void SdkCore::Wake() { BumpCounter(wake_fd_); }

void SdkCore::WakeLoop() { BumpCounter(loop_wake_fd_); }

int SdkCore::OnSocket(CURL* easy, curl_socket_t socket, int what, void* user, void*) {
  auto* self = static_cast<SdkCore*>(user);
  auto it = self->watched_.find(socket);
  if (what == CURL_POLL_REMOVE) {
    if (it == self->watched_.end()) return 0;
    // A kept connection between two exchanges stays in its set, parked:
    // taking it out and back in would cost two changes per exchange. Its
    // closing is seen (OnCloseSocket), and an event while parked takes it out
    // (DropParked). Other sockets leave at once.
    if (self->connections_.count(socket) && !(it->second.events & EPOLLOUT)) {
      it->second.parked = true;
      return 0;
    }
    self->Unwatch(socket);
    return 0;
  }
  // The socket is watched by the side that owns the transfer libcurl names:
  // a connection kept between exchanges moves with the exchange that uses it.
  // Connections libcurl handles on its own (closing ones) stay the worker's.
  int set = self->epoll_fd_;
  if (self->loop_attached_ && easy) {
    char* job = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job) == CURLE_OK && job &&
        reinterpret_cast<Job*>(job)->loop_owned) {
      set = self->loop_fd_;
    }
  }
  uint32_t events = 0;
  if (what & CURL_POLL_IN) events |= EPOLLIN;
  if (what & CURL_POLL_OUT) events |= EPOLLOUT;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = socket;
  if (it != self->watched_.end()) {
    it->second.parked = false;
    if (it->second.set != set) {
      self->watch_changes_.fetch_add(1, std::memory_order_relaxed);
      epoll_ctl(it->second.set, EPOLL_CTL_DEL, socket, nullptr);
      it->second = Watched{events, set};
    } else {
      if (it->second.events == events) return 0;
      it->second.events = events;
      self->watch_changes_.fetch_add(1, std::memory_order_relaxed);
      // A socket closed and opened again under the same number is new to epoll.
      if (epoll_ctl(set, EPOLL_CTL_MOD, socket, &ev) == 0 || errno != ENOENT) return 0;
    }
  } else {
    self->watched_.emplace(socket, Watched{events, set});
  }
  self->watch_changes_.fetch_add(1, std::memory_order_relaxed);
  if (epoll_ctl(set, EPOLL_CTL_ADD, socket, &ev) != 0 && errno == EEXIST) {
    epoll_ctl(set, EPOLL_CTL_MOD, socket, &ev);
  }
  return 0;
}

void SdkCore::Unwatch(curl_socket_t socket) {
  auto it = watched_.find(socket);
  if (it == watched_.end()) return;
  watch_changes_.fetch_add(1, std::memory_order_relaxed);
  epoll_ctl(it->second.set, EPOLL_CTL_DEL, socket, nullptr);
  watched_.erase(it);
}

bool SdkCore::DropParked(curl_socket_t socket) {
  auto it = watched_.find(socket);
  if (it == watched_.end() || !it->second.parked) return false;
  // The peer closed the idle connection or sent what nobody asked for:
  // libcurl finds out when it next checks the connection.
  Unwatch(socket);
  return true;
}

curl_socket_t SdkCore::OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* self = static_cast<SdkCore*>(user);
  const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket == CURL_SOCKET_BAD || purpose != CURLSOCKTYPE_IPCXN) return socket;
  // A number seen before belongs to a socket closed without the hook: what
  // was kept of it is stale.
  self->Unwatch(socket);
  self->connections_.insert(socket);
  return socket;
}

int SdkCore::OnCloseSocket(void* user, curl_socket_t socket) {
  auto* self = static_cast<SdkCore*>(user);
  self->Unwatch(socket);
  self->connections_.erase(socket);
  return close(socket);
}

int SdkCore::OnTimer(CURLM*, long timeout_ms, void* user) {
  auto* self = static_cast<SdkCore*>(user);
  if (timeout_ms == 0 && self->in_action_) {
    // Whoever holds the multi handle runs the due timers before letting go:
    // no wake-up of the worker for it.
    self->timers_due_ = true;
    return 0;
  }
  // The timer only ever moves earlier: libcurl is content to be asked too
  // early (it then names the next time), and a timer left armed costs one
  // wake-up later instead of two system calls per exchange now.
  if (timeout_ms < 0) return 0;
  const Clock::time_point due = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (self->timer_armed_ && due >= self->timer_due_) return 0;
  self->ArmTimer(due);
  return 0;
}

void SdkCore::ArmTimer(Clock::time_point due) {
  const auto left = std::max<Clock::duration>(due - Clock::now(), std::chrono::nanoseconds(1));
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  timer_armed_ = true;
  timer_due_ = due;
  timerfd_settime(timer_fd_, 0, &when, nullptr);
}

void SdkCore::RunDueTimers(int* running) {
  for (int rounds = 0; timers_due_ && rounds < 16; ++rounds) {
    timers_due_ = false;
    curl_multi_socket_action(curl_, CURL_SOCKET_TIMEOUT, 0, running);
  }
  if (timers_due_) {
    // Still due after that many turns: let the timer bring the worker back.
    timers_due_ = false;
    ArmTimer(Clock::now());
  }
}

void SdkCore::Shutdown() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  Wake();
  if (!worker_.joinable()) return;
  if (std::this_thread::get_id() == worker_id_) {
    worker_.detach();  // the worker finishes the loop on its own and keeps us alive
  } else {
    worker_.join();
  }
}

void SdkCore::SetAppInfo(const AppInfo& info) {
  std::lock_guard<std::mutex> hold(lock_);
  app_ = info;
  initialised_ = true;
  ++settings_version_;
}

bool SdkCore::Initialised() const {
  std::lock_guard<std::mutex> hold(lock_);
  return initialised_;
}

void SdkCore::SetServer(const std::string& address, uint16_t port) {
  Server s;
  if (address.empty()) {
    // No server: requests fail as "no server address".
  } else {
    s.base_url = ServerBaseUrl(address, port);
    s.usable = !s.base_url.empty();
    s.loopback = s.usable && IsLoopbackHost(address);
    if (!s.usable) s.base_url = "invalid";
  }
  std::lock_guard<std::mutex> hold(lock_);
  server_ = s;
  ++settings_version_;
}

void SdkCore::SetProxy(const std::string& address, uint16_t port, const std::string& user,
                       const std::string& password) {
  std::lock_guard<std::mutex> hold(lock_);
  proxy_.address = address;
  proxy_.port = port;
  proxy_.user = user;
  proxy_.password = password;
  ++settings_version_;
}

void SdkCore::SetSessionTimeout(uint32_t ms) {
  std::lock_guard<std::mutex> hold(lock_);
  session_timeout_ms_ = ms;
}

void SdkCore::AddResolve(const std::string& entry) {
  std::lock_guard<std::mutex> hold(lock_);
  resolve_.push_back(entry);
  ++settings_version_;
}

void SdkCore::SetCaFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  ca_file_ = path;
  ++settings_version_;
}

void SdkCore::SetLoginType(KlsLoginType type) {
  std::lock_guard<std::mutex> hold(lock_);
  login_type_ = type;
}

void SdkCore::ClearConfigCookie() {
  std::lock_guard<std::mutex> hold(lock_);
  config_cookie_.clear();
}

KlsConfigMap SdkCore::ConfigSnapshot() {
  std::lock_guard<std::mutex> hold(lock_);
  return config_;
}

kx::strutf8 SdkCore::LoginInfo(int32_t kind) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = login_info_.find(kind);
  return it == login_info_.end() ? kx::strutf8() : it->second;
}

void SdkCore::SetLoginInfo(int32_t kind, const kx::strutf8& value) {
  std::lock_guard<std::mutex> hold(lock_);
  login_info_.set(kind, value);
}

int64_t SdkCore::SubmitTransfer(const std::string& data, const std::string& command,
                                uint32_t timeout_ms, std::shared_ptr<KlsTransferCallback> callback) {
  auto job = std::make_unique<Job>(Job::kTransfer);
  char* escaped = curl_easy_escape(nullptr, command.data(), static_cast<int>(command.size()));
  job->path = std::string("/kls/request?cmd=") + (escaped ? escaped : "");
  curl_free(escaped);
  job->body = data;
  job->content_type = "application/octet-stream";
  job->timeout_ms = timeout_ms;
  job->transfer = std::move(callback);
  return Enqueue(std::move(job));
}

void SdkCore::SubmitLogin(bool with_ticket, const std::string& ticket, const KlsLoginInfoMap& overlay,
                          std::shared_ptr<KlsLoginCallback> callback) {
  auto job = std::make_unique<Job>(Job::kLogin);
  Json::Value body(Json::objectValue);
  {
    std::lock_guard<std::mutex> hold(lock_);
    KlsLoginInfoMap info = login_info_;
    for (const auto& kv : overlay) info.set(kv.first, kv.second);
    body["loginType"] = static_cast<int>(login_type_);
    job->timeout_ms = session_timeout_ms_;
    body["info"] = wire::LoginInfoToJson(info);
  }
  if (with_ticket) body["ticket"] = wire::Base64Encode(ticket);
  job->path = "/kls/login";
  job->body = wire::WriteJson(body);
  job->content_type = "application/json";
  job->login = std::move(callback);
  Enqueue(std::move(job));
}

void SdkCore::SubmitPushRegister(const KlsPushInfo& info, std::shared_ptr<KlsPushCallback> callback) {
  auto job_timeout = uint32_t{0};
  {
    std::lock_guard<std::mutex> hold(lock_);
    push_callback_ = callback;
    job_timeout = session_timeout_ms_;
  }
  auto job = std::make_unique<Job>(Job::kPushRegister);
  Json::Value body(Json::objectValue);
  body["scene"] = info.registerSence;
  body["deviceToken"] = info.deviceToken.str();
  body["pushTemplate"] = info.pushTemplate.str();
  body["enablePush"] = info.enablePush;
  body["disableDetail"] = info.disableDetail;
  job->path = "/kls/push/register";
  job->body = wire::WriteJson(body);
  job->content_type = "application/json";
  job->push_token = info.deviceToken.str();
  job->timeout_ms = job_timeout;
  job->push = std::move(callback);
  Enqueue(std::move(job));
}

void SdkCore::SetPushCallback(std::shared_ptr<KlsPushCallback> callback) {
  std::lock_guard<std::mutex> hold(lock_);
  push_callback_ = std::move(callback);
}

void SdkCore::SubmitConfigFetch() {
  auto job = std::make_unique<Job>(Job::kConfig);
  Json::Value body(Json::objectValue);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (server_.base_url.empty()) return;  // fetched once a server is set
    body["appId"] = app_.appId;
    body["appType"] = app_.appType;
    body["appVersion"] = app_.appVersion.str();
    body["channel"] = app_.channel.str();
    body["cookie"] = config_cookie_;
    job->timeout_ms = session_timeout_ms_;
  }
  job->path = "/kls/config";
  job->body = wire::WriteJson(body);
  job->content_type = "application/json";
  Enqueue(std::move(job));
}

void SdkCore::Cancel(int64_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  cancels_.push_back(id);
  Wake();
}

void SdkCore::CancelAll(bool clear_session) {
  std::lock_guard<std::mutex> hold(lock_);
  cancel_all_ = true;
  if (clear_session) {
    login_info_.clear();
    config_cookie_.clear();
    push_registered_ = false;
    push_token_.clear();
    ++push_generation_;
  }
  Wake();
}

size_t SdkCore::Pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_;
}

int64_t SdkCore::Enqueue(std::unique_ptr<Job> job) {
  const KlsErrorInfos cancelled = SdkFailure(kSdkCancelled, "request cancelled");
  int64_t id;
  {
    std::unique_lock<std::mutex> hold(lock_);
    id = next_id_++;
    job->id = id;
    if (job->counted()) ++pending_;
    if (closed_) {
      // The worker has stopped (only reachable while the SDK is being torn down).
      hold.unlock();
      FailJob(std::move(job), cancelled, false);
      return id;
    }
    if (job->kind == Job::kTransfer && loop_thread_.load() == std::this_thread::get_id()) {
      // Sent from the loop thread: started here, answered here. It fails
      // only once libcurl is gone (the worker is ending); the job is then
      // handed over below like any other that cannot start.
      hold.unlock();
      if (StartOnLoop(&job)) return id;
    } else if (!incoming_.empty() || awake_.load()) {
      // Jobs wait already, or the worker is up and looks at the queue before
      // it sleeps again: this one goes after them, with no wake-up (unless
      // the worker has just gone to sleep after all).
      incoming_.push_back(std::move(job));
      hold.unlock();
      if (!awake_.load()) Wake();
      return id;
    }
  }
  // The worker sleeps until something comes on the connections it watches:
  // the transfer starts here and now, and the worker wakes only for the
  // answer. When the worker has just woken, or the job cannot start, the job
  // is handed over.
  if (multi_lock_.try_lock()) {
    std::unique_lock<std::mutex> multi(multi_lock_, std::adopt_lock);
    if (curl_) {
      std::vector<Refused> refused;
      in_action_ = true;
      timers_due_ = true;  // the new transfer's first turn
      StartJob(std::move(job), &refused);
      int running = 0;
      if (refused.empty()) RunDueTimers(&running);
      in_action_ = false;
      timers_due_ = false;
      if (refused.empty()) {
        const bool something_ended = static_cast<size_t>(running) < active_.size();
        multi.unlock();
        if (something_ended) Wake();  // only the worker reports endings
        return id;
      }
      job = std::move(refused.front().job);
    }
  }
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (closed_) {
      hold.unlock();
      FailJob(std::move(job), cancelled, false);
      return id;
    }
    incoming_.push_back(std::move(job));
  }
  Wake();
  return id;
}

bool SdkCore::StartOnLoop(std::unique_ptr<Job>* job) {
  std::vector<Refused> refused;
  {
    // The worker holds this lock only briefly: waiting for it costs less
    // than handing the job over and waking the worker.
    std::lock_guard<std::mutex> multi(multi_lock_);
    if (!curl_) return false;
    (*job)->loop_owned = loop_attached_;
    in_action_ = true;
    timers_due_ = true;  // the new transfer's first turn
    StartJob(std::move(*job), &refused);
    int running = 0;
    if (refused.empty()) RunDueTimers(&running);
    in_action_ = false;
    timers_due_ = false;
    // Never reported on the caller's stack: what has ended already (a
    // refusal, a connection refused at once) goes to its owner's list.
    for (auto& r : refused) Route(Side::kNeither, Ending{std::move(r.job), false, CURLE_OK, r.errors}, nullptr);
    CollectEndings(Side::kNeither, nullptr);
  }
  return true;
}

SdkCore::Side SdkCore::OwnerOf(const Job& job) const {
  return job.loop_owned && loop_attached_ ? Side::kLoop : Side::kWorker;
}

void SdkCore::Route(Side side, Ending ending, std::vector<Ending>* own) {
  const Side owner = OwnerOf(*ending.job);
  if (owner == side) {
    own->push_back(std::move(ending));
  } else if (owner == Side::kLoop) {
    loop_endings_.push_back(std::move(ending));
    // The loop thread, while it reports, takes what comes meanwhile before it
    // returns (RunLoop): no wake-up of itself for it.
    if (loop_thread_.load() != std::this_thread::get_id() || !in_loop_run_) WakeLoop();
  } else {
    worker_endings_.push_back(std::move(ending));
    Wake();
  }
}

void SdkCore::CollectEndings(Side side, std::vector<Ending>* own) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(curl_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = active_.find(msg->easy_handle);
    const CURLcode result = msg->data.result;
    if (it == active_.end()) continue;
    Ending e;
    e.job = EndActive(it);
    e.finished = true;
    e.result = result;
    Route(side, std::move(e), own);
  }
}

void SdkCore::Report(Ending ending) {
  if (ending.finished) {
    FinishJob(std::move(ending.job), ending.result);
  } else {
    FailJob(std::move(ending.job), ending.errors, false);
  }
}

int SdkCore::AttachLoop() {
  std::lock_guard<std::mutex> multi(multi_lock_);
  if (!curl_) return -1;
  const std::thread::id me = std::this_thread::get_id();
  if (loop_attached_) return loop_thread_.load() == me ? loop_fd_ : -1;
  if (loop_fd_ < 0) {
    loop_fd_ = epoll_create1(EPOLL_CLOEXEC);
    loop_wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = loop_wake_fd_;
    if (loop_fd_ < 0 || loop_wake_fd_ < 0 || epoll_ctl(loop_fd_, EPOLL_CTL_ADD, loop_wake_fd_, &ev) != 0) {
      for (int* fd : {&loop_fd_, &loop_wake_fd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
      }
      return -1;
    }
  }
  loop_attached_ = true;
  loop_thread_.store(me);
  return loop_fd_;
}

void SdkCore::DetachLoop() {
  std::lock_guard<std::mutex> multi(multi_lock_);
  if (!loop_attached_) return;
  loop_attached_ = false;
  loop_thread_.store(std::thread::id());
  // The loop's sockets and endings become the worker's.
  for (auto& w : watched_) {
    if (w.second.set != loop_fd_) continue;
    epoll_ctl(loop_fd_, EPOLL_CTL_DEL, w.first, nullptr);
    w.second.set = epoll_fd_;
    epoll_event ev{};
    ev.events = w.second.events;
    ev.data.fd = w.first;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, w.first, &ev);
  }
  for (auto& e : loop_endings_) worker_endings_.push_back(std::move(e));
  loop_endings_.clear();
  Wake();
}

void SdkCore::RunLoop() {
  // Only the attached loop thread, and not from inside its own reports.
  if (loop_thread_.load() != std::this_thread::get_id() || in_loop_run_) return;
  auto self = shared_from_this();  // a report may let the SDK go
  epoll_event events[kMaxEvents];
  int ready = epoll_wait(loop_fd_, events, kMaxEvents, 0);
  if (ready < 0) ready = 0;
  std::vector<Ending> mine;
  {
    std::lock_guard<std::mutex> multi(multi_lock_);
    if (curl_ && loop_attached_) {
      in_action_ = true;
      timers_due_ = false;
      int running = 0;
      for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == loop_wake_fd_) {
          DrainCounter(fd);
          continue;
        }
        if (DropParked(fd)) continue;
        curl_multi_socket_action(curl_, fd, CurlMask(events[i].events), &running);
      }
      RunDueTimers(&running);
      in_action_ = false;
      CollectEndings(Side::kLoop, &mine);
    }
    for (auto& e : loop_endings_) mine.push_back(std::move(e));
    loop_endings_.clear();
  }
  // A report may start transfers whose first turn ends others: those are
  // reported here too, a few rounds at most before the loop's other work.
  in_loop_run_ = true;
  for (int round = 0; !mine.empty(); ++round) {
    for (auto& e : mine) Report(std::move(e));
    mine.clear();
    std::lock_guard<std::mutex> multi(multi_lock_);
    if (round == kReportRounds) {
      if (!loop_endings_.empty()) WakeLoop();
      break;
    }
    mine.swap(loop_endings_);
  }
  in_loop_run_ = false;
}

std::unique_ptr<Job> SdkCore::EndActive(std::map<CURL*, std::unique_ptr<Job>>::iterator it) {
  std::unique_ptr<Job> job = std::move(it->second);
  active_.erase(it);
  curl_multi_remove_handle(curl_, job->easy);
  if (job->kind == Job::kPushPoll) poll_active_ = false;
  return job;
}

void SdkCore::Run() {
  next_poll_ = Clock::now();
  const KlsErrorInfos cancelled = SdkFailure(kSdkCancelled, "request cancelled");
  epoll_event events[kMaxEvents];
  int ready = 0;  // events of the last wait, handled in the next turn

  for (;;) {
    std::deque<std::unique_ptr<Job>> incoming;
    std::vector<int64_t> cancels;
    bool stop, cancel_all, want_poll;
    {
      std::lock_guard<std::mutex> hold(lock_);
      incoming.swap(incoming_);
      cancels.swap(cancels_);
      stop = stop_;
      cancel_all = cancel_all_;
      cancel_all_ = false;
      want_poll = push_registered_ && push_callback_ != nullptr;
      if (stop) closed_ = true;  // later submissions fail at once
    }
    std::vector<std::unique_ptr<Job>> dropped;  // cancelled
    std::vector<Refused> refused;                // could not start
    std::vector<Ending> mine;                    // reported here
    bool poll_idle = false;  // a push fetch is wanted and none runs
    {
      std::lock_guard<std::mutex> multi(multi_lock_);
      if (stop && loop_attached_) {
        // Everything is reported here from now on, before the SDK goes.
        loop_attached_ = false;
        loop_thread_.store(std::thread::id());
        for (auto& e : loop_endings_) mine.push_back(std::move(e));
        loop_endings_.clear();
      }
      in_action_ = true;
      timers_due_ = false;
      if (stop || cancel_all) {
        while (!active_.empty()) dropped.push_back(EndActive(active_.begin()));
        for (auto& job : incoming) dropped.push_back(std::move(job));
        incoming.clear();
      }
      for (int64_t id : cancels) {
        for (auto it = active_.begin(); it != active_.end(); ++it) {
          if (it->second->id == id && it->second->counted()) {
            dropped.push_back(EndActive(it));
            break;
          }
        }
        for (auto it = incoming.begin(); it != incoming.end(); ++it) {
          if (*it && (*it)->id == id && (*it)->counted()) {
            dropped.push_back(std::move(*it));
            incoming.erase(it);
            break;
          }
        }
      }
      for (auto& job : incoming) {
        StartJob(std::move(job), &refused);
        timers_due_ = true;
      }
      if (!stop && want_poll && !poll_active_ && Clock::now() >= next_poll_) {
        StartJob(MakePushPoll(), &refused);
        timers_due_ = true;
      }
      int running = 0;
      for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_fd_ || fd == timer_fd_) {
          DrainCounter(fd);
          if (fd == timer_fd_) {
            timer_armed_ = false;
            timers_due_ = true;
          }
          continue;
        }
        if (DropParked(fd)) continue;
        curl_multi_socket_action(curl_, fd, CurlMask(events[i].events), &running);
      }
      RunDueTimers(&running);
      in_action_ = false;
      for (auto& job : dropped) {
        Ending e;
        e.job = std::move(job);
        e.errors = cancelled;
        Route(Side::kWorker, std::move(e), &mine);
      }
      for (auto& r : refused) Route(Side::kWorker, Ending{std::move(r.job), false, CURLE_OK, r.errors}, &mine);
      CollectEndings(Side::kWorker, &mine);
      for (auto& e : worker_endings_) mine.push_back(std::move(e));
      worker_endings_.clear();
      poll_idle = want_poll && !poll_active_;
    }
    // The worker's reports are made here, with no lock held.
    for (auto& e : mine) Report(std::move(e));
    mine.clear();
    if (stop) break;
    if (!want_poll) {
      // A registration reported just now makes its first fetch due at once,
      // not at the next wake-up.
      std::lock_guard<std::mutex> hold(lock_);
      want_poll = push_registered_ && push_callback_ != nullptr;
      poll_idle = want_poll;
    }

    int wait_ms = 1000;
    if (poll_idle) {
      const auto until =
          std::chrono::duration_cast<std::chrono::milliseconds>(next_poll_ - Clock::now()).count();
      wait_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(wait_ms, until)));
    }
    // Asleep from here (see Enqueue): a job queued from now on wakes the
    // worker; one queued before is seen now.
    awake_.store(false);
    bool queued;
    {
      std::lock_guard<std::mutex> hold(lock_);
      queued = !incoming_.empty() || !cancels_.empty() || stop_ || cancel_all_;
    }
    ready = queued ? 0 : epoll_wait(epoll_fd_, events, kMaxEvents, wait_ms);
    if (ready < 0) ready = 0;
    if (ready > 0) worker_wakeups_.fetch_add(1, std::memory_order_relaxed);
    awake_.store(true);
  }
  std::lock_guard<std::mutex> multi(multi_lock_);
  pool_.Clear();
  curl_multi_cleanup(curl_);
  curl_ = nullptr;
}

std::unique_ptr<Job> SdkCore::MakePushPoll() {
  auto job = std::make_unique<Job>(Job::kPushPoll);
  Json::Value body(Json::objectValue);
  {
    std::lock_guard<std::mutex> hold(lock_);
    body["deviceToken"] = push_token_;
    job->push_generation = push_generation_;
  }
  job->path = "/kls/push/poll";
  job->body = wire::WriteJson(body);
  job->content_type = "application/json";
  job->timeout_ms = kPollTimeoutMs;
  return job;
}

const SdkCore::Exchanges& SdkCore::CurrentExchanges() {
  std::lock_guard<std::mutex> hold(lock_);
  if (exchanges_version_ == settings_version_) return exchanges_;
  Exchanges x;
  x.server = server_;
  x.easy.loopback = server_.loopback;
  x.easy.resolve = resolve_;
  x.easy.ca_file = ca_file_;
  if (!server_.loopback && !proxy_.address.empty()) {
    bool ipv6 = false;
    x.via_proxy = true;
    x.proxy_usable = IsPlainHost(proxy_.address, &ipv6) && proxy_.port != 0;
    if (x.proxy_usable) {
      x.easy.proxy_url = "http://" + HostForUrl(proxy_.address, ipv6) + ":" + std::to_string(proxy_.port);
      x.easy.proxy_user = proxy_.user;
      x.easy.proxy_password = proxy_.password;
    }
  }
  x.app_id_header = "X-Kls-App-Id: " + std::to_string(app_.appId);
  const std::string version = app_.appVersion.str();
  char* escaped = curl_easy_escape(nullptr, version.data(), static_cast<int>(version.size()));
  x.app_version_header = std::string("X-Kls-App-Version: ") + (escaped ? escaped : "");
  curl_free(escaped);
  exchanges_ = std::move(x);
  exchanges_version_ = settings_version_;
  return exchanges_;
}

void SdkCore::StartJob(std::unique_ptr<Job> job, std::vector<Refused>* refused) {
  const Exchanges& x = CurrentExchanges();
  if (!x.server.usable) {
    refused->push_back({std::move(job), x.server.base_url.empty()
                                             ? SdkFailure(kSdkNoServer, "no server address is set")
                                             : SdkFailure(kSdkBadAddress, "the server address is not usable")});
    return;
  }
  if (!x.proxy_usable) {
    refused->push_back({std::move(job), SdkFailure(kSdkProxyFailed, "the proxy address is not usable")});
    return;
  }
  job->via_proxy = x.via_proxy;
  CURL* easy = pool_.Take(x.easy);
  if (!easy) {
    refused->push_back({std::move(job), SdkFailure(kSdkTransferFailed, "out of transfer handles")});
    return;
  }
  job->easy = easy;
  const std::string url = x.server.base_url + job->path;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, job->body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job->body.size()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(job->timeout_ms));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, job->timeout_ms ? static_cast<long>(job->timeout_ms) : 10000L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, job.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, job.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, job->error_text);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, job.get());  // OnSocket: which side watches it
  job->headers = curl_slist_append(job->headers, ("Content-Type: " + job->content_type).c_str());
  job->headers = curl_slist_append(job->headers, ("X-Kls-Seq: " + std::to_string(job->id)).c_str());
  job->headers = curl_slist_append(job->headers, x.app_id_header.c_str());
  job->headers = curl_slist_append(job->headers, x.app_version_header.c_str());
  job->headers = curl_slist_append(job->headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, job->headers);

  job->sending = true;
  if (curl_multi_add_handle(curl_, easy) != CURLM_OK) {
    refused->push_back({std::move(job), SdkFailure(kSdkTransferFailed, "the transfer could not start")});
    return;
  }
  if (job->kind == Job::kPushPoll) poll_active_ = true;
  active_[easy] = std::move(job);
}

void SdkCore::ReportSending(Job& job) {
  if (!job.sending || job.kind != Job::kTransfer || !job.transfer) return;
  job.sending = false;
  if (job.transfer->wantsStatusChanges()) job.transfer->didSendDataStatusChanged(1);
}

void SdkCore::FailJob(std::unique_ptr<Job> job, const KlsErrorInfos& errors, bool timed_out) {
  ReportSending(*job);
  switch (job->kind) {
    case Job::kTransfer:
      if (job->transfer) {
        if (timed_out) job->transfer->didSendDataTimeout();
        else job->transfer->didSendDataFail(errors);
      }
      break;
    case Job::kLogin:
      if (job->login) job->login->loginFail(errors, KlsLoginInfoMap());
      break;
    case Job::kPushRegister:
      if (job->push) {
        if (timed_out) job->push->didRequestTimeout();
        else job->push->onPushError(errors);
      }
      break;
    case Job::kPushPoll:
      next_poll_ = Clock::now() + kPollRetryDelay;
      break;
    case Job::kConfig:
      break;
  }
  Release(std::move(job));
}

void SdkCore::Release(std::unique_ptr<Job> job) {
  const bool counted = job->counted();
  if (job->easy) {
    std::lock_guard<std::mutex> multi(multi_lock_);
    pool_.Give(job->easy);
    job->easy = nullptr;
  }
  job.reset();  // the callback is let go before the count drops
  if (counted) {
    std::lock_guard<std::mutex> hold(lock_);
    --pending_;
  }
}

void SdkCore::FinishJob(std::unique_ptr<Job> job, CURLcode result) {
  ReportSending(*job);
  // Cut at its head on purpose: it ends as that head says (FinishTransfer).
  if (job->decided_by_head && result == CURLE_WRITE_ERROR) result = CURLE_OK;
  KlsErrorInfos errors;
  bool timed_out = false;
  if (MapCurlResult(*job, result, &errors, &timed_out)) {
    FailJob(std::move(job), errors, timed_out);
    return;
  }
  switch (job->kind) {
    case Job::kTransfer: FinishTransfer(*job); break;
    case Job::kLogin: FinishLogin(*job); break;
    case Job::kPushRegister: FinishPushRegister(*job); break;
    case Job::kPushPoll: FinishPushPoll(*job); break;
    case Job::kConfig: FinishConfig(*job); break;
  }
  Release(std::move(job));
}

void SdkCore::FinishTransfer(Job& job) {
  KlsTransferCallback* cb = job.transfer.get();
  if (!cb) return;
  KlsErrorInfos errors;
  int32_t code = 0;
  if (HeaderInt(job, "x-kls-biz-code", &code) && code != 0) {
    errors.bizCode = code;
    errors.bizDesc = kx::strutf8(HeaderText(job, "x-kls-biz-desc"));
    auto data = std::make_shared<KlsData>();
    data->data = kx::strutf8(job.answer.Take());
    cb->didReceivedData(std::move(data), errors);
    return;
  }
  if (HeaderInt(job, "x-kls-code", &code) && code != 0) {
    errors.klsCode = code;
    errors.klsDesc = kx::strutf8(HeaderText(job, "x-kls-desc"));
    cb->didSendDataFail(errors);
    return;
  }
  const long status = HttpStatus(job);
  if (status != 200) {
    cb->didSendDataFail(StatusFailure(status));
    return;
  }
  if (job.answer.empty()) {
    cb->didSendDataFail(SdkFailure(kSdkEmptyAnswer, "the server's answer is empty"));
    return;
  }
  auto data = std::make_shared<KlsData>();
  data->data = kx::strutf8(job.answer.Take());
  cb->didReceivedData(std::move(data), errors);
}

void SdkCore::FinishLogin(Job& job) {
  KlsLoginCallback* cb = job.login.get();
  Json::Value answer;
  const long status = HttpStatus(job);
  if (status != 200) {
    if (cb) cb->loginFail(StatusFailure(status), KlsLoginInfoMap());
    return;
  }
  if (!wire::ReadJsonObject(job.answer.Take(), &answer)) {
    if (cb) cb->loginFail(SdkFailure(kSdkTransferFailed, "the login answer is not readable"), KlsLoginInfoMap());
    return;
  }
  // Every field is read and checked before anything is kept or reported.
  kx::json::Fields fields(answer);
  std::string result;
  int32_t value = 0;
  kx::json::Object info_object, error_object;
  kx::json::Array notice_array;
  fields.Read("result", &result);
  fields.Read("value", &value, kx::json::Need::kOptional);
  fields.Read("info", &info_object, kx::json::Need::kOptional);
  fields.Read("error", &error_object, kx::json::Need::kOptional);
  fields.Read("notices", &notice_array, kx::json::Need::kOptional);
  std::string why = fields.error();
  KlsLoginInfoMap info;
  if (why.empty() && info_object.value) wire::ReadLoginInfo(*info_object.value, &info, &why);
  struct Notice {
    std::string text;
    bool has_value;
    int64_t value;
  };
  std::vector<Notice> notices;
  if (why.empty() && notice_array.value) {
    for (const auto& n : *notice_array.value) {
      kx::json::Fields notice(n, "a notice");
      Notice got{std::string(), notice.Has("value"), 0};
      if (!notice.Read("text", &got.text) || !notice.Read("value", &got.value, kx::json::Need::kOptional)) {
        why = notice.error();
        break;
      }
      notices.push_back(std::move(got));
    }
  }
  if (!why.empty()) {
    if (cb) cb->loginFail(MalformedAnswer("the login answer", why), KlsLoginInfoMap());
    return;
  }
  const bool ok = result == "succeed";
  if (ok) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& kv : info) login_info_.set(kv.first, kv.second);
  }
  if (!cb) return;
  for (const Notice& n : notices) {
    if (n.has_value) cb->loginNoticeValue(kx::strutf8(n.text), n.value);
    else cb->loginNotice(kx::strutf8(n.text));
  }
  if (ok) {
    cb->loginSucceed(value, info);
  } else {
    KlsErrorInfos errors = error_object.value ? wire::ErrorInfosFromJson(*error_object.value) : KlsErrorInfos();
    if (errors.sdkCode == 0 && errors.klsCode == 0 && errors.bizCode == 0) {
      errors.sdkCode = kSdkTransferFailed;  // a refusal always carries a code
      if (errors.sdkDesc.empty()) errors.sdkDesc = "login refused";
    }
    cb->loginFail(errors, info);
  }
}

void SdkCore::FinishPushRegister(Job& job) {
  KlsPushCallback* cb = job.push.get();
  Json::Value answer;
  const long status = HttpStatus(job);
  if (status != 200) {
    if (cb) cb->onPushError(StatusFailure(status));
    return;
  }
  if (!wire::ReadJsonObject(job.answer.Take(), &answer)) {
    if (cb) cb->onPushError(SdkFailure(kSdkTransferFailed, "the registration answer is not readable"));
    return;
  }
  kx::json::Fields fields(answer);
  bool ok = false;
  kx::json::Object error_object;
  if (!fields.Read("ok", &ok) || !fields.Read("error", &error_object, kx::json::Need::kOptional)) {
    if (cb) cb->onPushError(MalformedAnswer("the registration answer", fields.error()));
    return;
  }
  if (!ok) {
    KlsErrorInfos errors = error_object.value ? wire::ErrorInfosFromJson(*error_object.value) : KlsErrorInfos();
    if (errors.sdkCode == 0 && errors.klsCode == 0 && errors.bizCode == 0) errors.sdkCode = kSdkTransferFailed;
    if (cb) cb->onPushError(errors);
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  push_registered_ = true;
  push_token_ = job.push_token;
  ++push_generation_;
  next_poll_ = Clock::now();
}

void SdkCore::FinishPushPoll(Job& job) {
  Json::Value answer;
  if (HttpStatus(job) != 200 || !wire::ReadJsonObject(job.answer.Take(), &answer)) {
    next_poll_ = Clock::now() + kPollRetryDelay;
    return;
  }
  next_poll_ = Clock::now();
  // Whether the registration this poll belongs to still stands (not
  // replaced by another nor undone), and its callback then.
  auto current = [&](std::shared_ptr<KlsPushCallback>* cb) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!push_registered_ || job.push_generation != push_generation_) return false;
    *cb = push_callback_;
    return true;
  };
  kx::json::Fields fields(answer);
  kx::json::Array events;
  if (!fields.Read("events", &events)) {
    // Asked again after a while, as after an unreadable answer.
    next_poll_ = Clock::now() + kPollRetryDelay;
    const KlsErrorInfos errors = MalformedAnswer("the push poll answer", fields.error());
    std::shared_ptr<KlsPushCallback> cb;
    if (current(&cb) && cb) cb->onPushError(errors);
    return;
  }
  for (const auto& ev : *events.value) {
    // Read whole before it is reported: a malformed event is a push error.
    kx::json::Fields event(ev, "a push event");
    std::string kind, first, second;
    kx::json::Object error_object;
    if (event.Read("kind", &kind)) {
      if (kind == "texts") {
        if (event.Read("first", &first)) event.Read("second", &second);
      } else if (kind == "error") {
        event.Read("error", &error_object, kx::json::Need::kOptional);
      }
    }
    std::shared_ptr<KlsPushCallback> cb;
    if (!current(&cb)) return;
    if (!event.ok()) {
      const KlsErrorInfos errors = MalformedAnswer("the push poll answer", event.error());
      if (cb) cb->onPushError(errors);
      continue;
    }
    if (!cb) continue;
    if (kind == "texts") {
      cb->onPushTexts(kx::strutf8(first), kx::strutf8(second));
    } else if (kind == "notice") {
      cb->onPushNotice();
    } else if (kind == "error") {
      cb->onPushError(error_object.value ? wire::ErrorInfosFromJson(*error_object.value) : KlsErrorInfos());
    }
  }
}

void SdkCore::FinishConfig(Job& job) {
  Json::Value answer;
  if (HttpStatus(job) != 200 || !wire::ReadJsonObject(job.answer.Take(), &answer)) return;
  // Checked whole first: a malformed answer changes nothing.
  kx::json::Fields fields(answer);
  std::string cookie;
  kx::json::Object sections;
  const bool has_cookie = fields.Has("cookie");
  fields.Read("cookie", &cookie, kx::json::Need::kOptional);
  fields.Read("config", &sections, kx::json::Need::kOptional);
  std::string why = fields.error();
  KlsConfigMap config;
  if (why.empty() && sections.value) {
    for (const auto& name : sections.value->getMemberNames()) {
      kx::json::Fields outer(*sections.value, "the configuration");
      kx::json::Object entries;
      if (!outer.Read(name, &entries)) {
        why = outer.error();
        break;
      }
      kx::json::Fields inner(*entries.value, "section \"" + name + "\"");
      KlsConfigSection section;
      for (const auto& key : entries.value->getMemberNames()) {
        std::string text;
        if (!inner.Read(key, &text)) break;
        section.set(kx::strutf8(key), kx::strutf8(text));
      }
      if (!inner.ok()) {
        why = inner.error();
        break;
      }
      config.set(kx::strutf8(name), section);
    }
  }
  if (!why.empty()) {
    MalformedAnswer("the configuration answer", why);
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (has_cookie) config_cookie_ = cookie;
  for (const auto& kv : config) config_.set(kv.first, kv.second);
}

}  // namespace kls
