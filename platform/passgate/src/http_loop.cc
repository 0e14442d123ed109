/*
 * Runs POSTs, timers and descriptor callbacks on one thread around a libcurl multi handle. The
 * public calls don't touch the loop's maps: they queue a command under lock_ and wake the thread,
 * which runs commands in posting order. Each round of Run then lets libcurl work, completes
 * finished transfers, fires due timers and waits in curl_multi_poll until a socket, a watch, a
 * timeout or a wakeup ends the wait. So the maps need no lock, and the destructor clears
 * transfers_ only after joining the thread.
 */
#include "http_loop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "crypto.h"

namespace passgate {
namespace {

constexpr size_t kMaxAnswer = 4 * 1024 * 1024;

// Loops may be built on several threads at once; call_once keeps them from racing in libcurl's
// process-wide setup.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct HttpLoop::Transfer {
  uint64_t id = 0;
  CURL* easy = nullptr;
  HttpRequest request;
  Done done;
  std::string answer;
  bool too_big = false;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {0};

  // The easy handle goes first, since it still points at headers, error and request.body.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    Wipe(&request.body);
    Wipe(&request.proxy.password);
    Wipe(&answer);
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Taking fewer bytes than offered makes libcurl abort the transfer; too_big lets
    // FinishTransfers tell this from other errors. With 4,190,000 bytes held, a piece of 10,000
    // would pass the limit of 4,194,304 and is refused whole.
    if (t->answer.size() + n > kMaxAnswer) {
      t->too_big = true;
      return 0;
    }
    t->answer.append(data, n);
    return n;
  }
};

HttpLoop::HttpLoop() {
  GlobalInit();
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { Run(); });
}

HttpLoop::~HttpLoop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  // Each easy handle leaves the multi handle before its own cleanup, and the multi handle goes
  // last, the order libcurl asks for.
  for (auto& t : transfers_) curl_multi_remove_handle(multi_, t.second->easy);
  transfers_.clear();
  curl_multi_cleanup(multi_);
}

void HttpLoop::Post(std::function<void()> command) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    commands_.push_back(std::move(command));
  }
  curl_multi_wakeup(multi_);
}

uint64_t HttpLoop::Start(HttpRequest request, Done done) {
  uint64_t id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = next_id_++;
  }
  // The request moves into the command; shared so the command stays copyable.
  auto req = std::make_shared<HttpRequest>(std::move(request));
  auto cb = std::make_shared<Done>(std::move(done));
  Post([this, id, req, cb] { AddTransfer(id, std::move(*req), std::move(*cb)); });
  return id;
}

void HttpLoop::Cancel(uint64_t id) {
  Post([this, id] { RemoveTransfer(id); });
}

uint64_t HttpLoop::After(long ms, std::function<void()> fn) {
  uint64_t id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = next_id_++;
  }
  // Fixed at the call, so time spent in the command queue doesn't lengthen the delay.
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0L, ms));
  auto f = std::make_shared<std::function<void()>>(std::move(fn));
  Post([this, id, due, f] { timers_.emplace(due, Timer{id, std::move(*f)}); });
  return id;
}

void HttpLoop::CancelTimer(uint64_t id) {
  Post([this, id] {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.id == id) {
        timers_.erase(it);
        return;
      }
    }
  });
}

void HttpLoop::Watch(int fd, std::function<void()> fn) {
  auto f = std::make_shared<std::function<void()>>(std::move(fn));
  Post([this, fd, f] { watches_[fd] = std::move(*f); });
}

void HttpLoop::Unwatch(int fd) {
  Post([this, fd] { watches_.erase(fd); });
}

void HttpLoop::AddTransfer(uint64_t id, HttpRequest request, Done done) {
  auto t = std::make_unique<Transfer>();
  t->id = id;
  t->request = std::move(request);
  t->done = std::move(done);
  CURL* e = curl_easy_init();
  t->easy = e;
  const HttpRequest& r = t->request;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer to the body, which is why the request was moved into the
  // Transfer first. String options such as the URL are copied, so the local proxy text below may
  // go out of scope.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  t->headers = curl_slist_append(t->headers, "Content-Type: application/json");
  t->headers = curl_slist_append(t->headers, "Accept: application/json");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, r.https ? "https" : "http");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!r.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, r.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.timeout_ms);
  // Connecting gets at most 10 s of the total: a timeout of 20000 gives 10000 here, one of 3000
  // stays 3000.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(r.timeout_ms, 10000L));
  if (r.proxy.kind != PROXY_NONE) {
    const std::string proxy = ProxyUrl(r.proxy);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");  // the user's proxy serves every address
    if (!r.proxy.user.empty()) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, r.proxy.user.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, r.proxy.password.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    }
  } else {
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // neither a proxy of the environment
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  // A failed start is reported through done as well; t then frees the easy handle on return.
  if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
    HttpResult result;
    result.code = CURLE_FAILED_INIT;
    result.error = "the request could not be started";
    t->done(result);
    return;
  }
  transfers_[id] = std::move(t);
}

void HttpLoop::RemoveTransfer(uint64_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  curl_multi_remove_handle(multi_, it->second->easy);
  transfers_.erase(it);
}

void HttpLoop::FinishTransfers() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    // Copied now, because msg is no longer valid once the handle is removed.
    const CURLcode code = msg->data.result;
    if (!t) continue;
    curl_multi_remove_handle(multi_, t->easy);
    // The entry leaves the map before done runs, while owned keeps t valid until the end of this
    // pass.
    auto owned = std::move(transfers_[t->id]);
    transfers_.erase(t->id);
    HttpResult result;
    result.code = code;
    // An HTTP status such as 500 also arrives as CURLE_OK, so the receiver has to look at status
    // too.
    if (code == CURLE_OK) {
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &result.status);
      result.body.swap(t->answer);
    } else if (t->too_big) {
      result.error = "the answer is too large";
    } else {
      result.error = t->error[0] ? t->error : curl_easy_strerror(code);
    }
    owned->done(result);
    // done gets the result by reference and must take what it needs, as the body is wiped right
    // after.
    Wipe(&result.body);
  }
}

long HttpLoop::NextTimerWait() {
  if (timers_.empty()) return 1000;
  const auto now = std::chrono::steady_clock::now();
  const auto due = timers_.begin()->first;
  if (due <= now) return 0;
  // The cast drops fractions, so one is added: 2.6 ms left gives 3, not an early wakeup at 2.
  return std::min<long>(1000, std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1);
}

void HttpLoop::RunDueTimers() {
  const auto now = std::chrono::steady_clock::now();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    // Moved out and erased before the call. A timer that fn sets is queued and starts in a later
    // round.
    std::function<void()> fn = std::move(timers_.begin()->second.fn);
    timers_.erase(timers_.begin());
    fn();
  }
}

void HttpLoop::Run() {
  std::vector<curl_waitfd> fds;
  for (;;) {
    std::deque<std::function<void()>> commands;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
      // The commands run without the lock, since callbacks may call Post, which takes it.
      commands.swap(commands_);
    }
    for (auto& c : commands) c();
    int running = 0;
    curl_multi_perform(multi_, &running);
    FinishTransfers();
    RunDueTimers();

    fds.clear();
    for (const auto& w : watches_) fds.push_back(curl_waitfd{w.first, CURL_WAIT_POLLIN, 0});
    long wait = NextTimerWait();
    long curl_wait = -1;
    curl_multi_timeout(multi_, &curl_wait);
    if (curl_wait >= 0) wait = std::min(wait, curl_wait);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Callbacks of this round may have queued commands; waiting now would delay them by up to a
      // second.
      if (!commands_.empty() || stopping_) wait = 0;
    }
    int ready = 0;
    curl_multi_poll(multi_, fds.data(), static_cast<unsigned>(fds.size()), static_cast<int>(wait), &ready);
    // Polling reports a descriptor as long as it stays readable, so its callback must drain it or
    // it is called every round. Unwatch from inside a callback is only queued, so the running
    // function isn't destroyed.
    for (const auto& f : fds) {
      if (!(f.revents & (CURL_WAIT_POLLIN | POLLERR | POLLHUP))) continue;
      auto it = watches_.find(f.fd);
      if (it != watches_.end()) it->second();
    }
  }
}

}  // namespace passgate
