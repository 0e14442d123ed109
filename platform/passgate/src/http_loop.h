// One worker thread that drives every HTTP request of a sign-on object with
// libcurl's multi interface, runs timers, and watches descriptors. Callbacks
// (request completions, timers, readable descriptors) run on that thread and
// must only hand their results on (to the UI thread through the poster).
//
// Thread: the public operations may be called from any thread; the
// destructor (which stops and joins the thread, dropping what is pending
// unrun) from any thread but the loop's own.
#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "settings.h"

namespace passgate {

struct HttpRequest {
  std::string url;
  std::string body;  // JSON text, POSTed
  long timeout_ms = 20000;
  bool https = true;
  std::string ca_file;
  ProxySettings proxy;
};

struct HttpResult {
  CURLcode code = CURLE_OK;  // CURLE_OK when an answer came
  long status = 0;
  std::string body;
  std::string error;         // libcurl's description (no secrets)
};

class HttpLoop {
 public:
  typedef std::function<void(HttpResult& result)> Done;

  HttpLoop();
  ~HttpLoop();
  HttpLoop(const HttpLoop&) = delete;
  HttpLoop& operator=(const HttpLoop&) = delete;

  // Starts a POST; done runs once on the loop thread unless cancelled first.
  uint64_t Start(HttpRequest request, Done done);
  void Cancel(uint64_t id);
  // Runs fn on the loop thread after ms milliseconds, unless cancelled.
  uint64_t After(long ms, std::function<void()> fn);
  void CancelTimer(uint64_t id);
  // Calls fn on the loop thread whenever fd is readable (fd stays the caller's).
  void Watch(int fd, std::function<void()> fn);
  void Unwatch(int fd);

 private:
  struct Transfer;
  struct Timer {
    uint64_t id;
    std::function<void()> fn;
  };

  void Post(std::function<void()> command);
  void Run();
  void AddTransfer(uint64_t id, HttpRequest request, Done done);
  void RemoveTransfer(uint64_t id);
  void FinishTransfers();
  long NextTimerWait();
  void RunDueTimers();

  std::mutex lock_;
  std::deque<std::function<void()>> commands_;  // under lock_
  bool stopping_ = false;                       // under lock_
  uint64_t next_id_ = 1;                        // under lock_

  // Loop thread only.
  CURLM* multi_ = nullptr;
  std::map<uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::multimap<std::chrono::steady_clock::time_point, Timer> timers_;
  std::map<int, std::function<void()>> watches_;

  std::thread thread_;
};

}  // namespace passgate
