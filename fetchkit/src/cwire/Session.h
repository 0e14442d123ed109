// One libcurl multi handle and the one loop thread that drives every transfer
// of it (curl_multi_poll; woken by curl_multi_wakeup). Only the loop thread
// touches the multi handle, so sessions never wait on each other.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cwire {

class Request;

class Session {
 public:
  // Starts the loop thread (without waiting for it to run).
  static std::shared_ptr<Session> create(unsigned maxConnections);
  // Stops and joins the loop thread (unless it runs on that thread), then
  // cleans the multi handle up. Requests still queued get no completion.
  ~Session();

  // Any thread.
  void addRequest(std::shared_ptr<Request> request);
  // Any thread. A running request completes with 110 on the loop's next pass;
  // a request that has already finished is ignored.
  void cancelRequest(std::shared_ptr<Request> request);

  // Any thread: an easy handle for a new request, reset to libcurl's defaults.
  // Handles are kept and reused, so their receive buffers are made once.
  CURL* takeEasy();
  // A handle whose request has ended (not in the multi handle).
  void giveEasy(CURL* easy);

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  explicit Session(unsigned maxConnections);
  void loop();
  void readResults(std::vector<std::pair<std::shared_ptr<Request>, int>>& finished);
  // Runs the handlers of finished requests; true when the session was
  // destroyed from this thread and the loop must end at once.
  bool deliver(std::vector<std::pair<std::shared_ptr<Request>, int>>& finished);
  void removeFromMulti(Request& request);
  // Wakes the loop thread: through the condition while it waits for work, or
  // through libcurl while it polls. Called after releasing m_work.
  void wake(bool polling);

  CURLM* m_multi = nullptr;
  std::weak_ptr<Session> m_weakSelf;
  // Set when the session is destroyed on its own loop thread (its last holder
  // let go inside a handler); the loop then ends without touching it.
  std::shared_ptr<std::atomic<bool>> m_destroyed = std::make_shared<std::atomic<bool>>(false);
  bool m_stop = false;  // guarded by m_work
  std::thread m_thread;
  std::map<CURL*, std::shared_ptr<Request>> m_requestList;  // guarded by m_work
  std::vector<std::shared_ptr<Request>> m_addList;          // guarded by m_work
  std::vector<std::shared_ptr<Request>> m_delRequestList;   // guarded by m_work
  std::mutex m_work;
  std::condition_variable m_workCond;
  int m_active = 0;  // handles in the multi handle; loop thread only
  bool m_polling = false;  // guarded by m_work: the loop waits in curl_multi_poll
  std::mutex m_idleLock;
  std::vector<CURL*> m_idle;  // guarded by m_idleLock
};

}  // namespace cwire
