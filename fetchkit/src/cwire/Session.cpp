/*
 * Runs queued transfers on a single background thread that owns a libcurl multi handle. addRequest
 * and cancelRequest put work on lists guarded by m_work and wake the thread. Each pass of loop
 * takes those lists, updates the multi handle, lets libcurl move data, and gathers ended requests
 * with their codes in a local list. deliver then runs the handlers with no lock held, so a handler
 * may itself add or cancel requests. A handler may also let go of the last reference to the
 * session, so the loop must check deliver's result before touching a member again.
 */
#include "cwire/Session.h"

#include "cwire/Log.h"
#include "cwire/Request.h"

namespace cwire {

std::shared_ptr<Session> Session::create(unsigned maxConnections) {
  std::shared_ptr<Session> session(new Session(maxConnections));
  // Set before the thread starts, because deliver locks this weak pointer on that thread. The
  // thread itself gets a raw pointer, so it does not keep the session alive.
  session->m_weakSelf = session;
  // Not waited for: the loop looks at its queues under m_work before it ever
  // sleeps, so a request added before it runs is not missed.
  session->m_thread = std::thread([raw = session.get()] { raw->loop(); });
  return session;
}

Session::Session(unsigned maxConnections) : m_multi(curl_multi_init()) {
  // Transfers beyond this number of connections wait inside libcurl until one is free; they still
  // count in m_active.
  curl_multi_setopt(m_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(maxConnections));
}

Session::~Session() {
  // A thread cannot join itself, so on the loop thread the flag tells deliver's caller to leave,
  // and detaching lets m_thread be destroyed without ending the process.
  if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
    m_destroyed->store(true);
    m_thread.detach();
  } else if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_work);
      m_stop = true;
    }
    // The loop may be asleep in either of two places, the condition or curl_multi_poll, so both
    // are woken before the join.
    m_workCond.notify_all();
    curl_multi_wakeup(m_multi);
    m_thread.join();
  }
  // The loop can no longer run here. libcurl wants easy handles taken out before the multi handle
  // is cleaned up.
  for (auto& [easy, request] : m_requestList)
    if (request->m_added) curl_multi_remove_handle(m_multi, easy);
  curl_multi_cleanup(m_multi);
  for (CURL* easy : m_idle) curl_easy_cleanup(easy);
}

CURL* Session::takeEasy() {
  {
    std::lock_guard<std::mutex> lock(m_idleLock);
    if (!m_idle.empty()) {
      CURL* easy = m_idle.back();
      m_idle.pop_back();
      return easy;
    }
  }
  return curl_easy_init();
}

void Session::giveEasy(CURL* easy) {
  // Done before taking the lock, as the handle still belongs to this caller alone. A fifth spare
  // handle is freed instead of kept.
  curl_easy_reset(easy);
  std::lock_guard<std::mutex> lock(m_idleLock);
  // One connection per session: a few spare handles are all it ever needs.
  if (m_idle.size() < 4) {
    m_idle.push_back(easy);
    return;
  }
  curl_easy_cleanup(easy);
}

// The flag may be out of date by now without harm: libcurl remembers a wakeup for the next poll,
// and the loop checks both lists under m_work before it polls or sleeps.
void Session::wake(bool polling) {
  if (polling)
    curl_multi_wakeup(m_multi);
  else
    m_workCond.notify_one();
}

void Session::addRequest(std::shared_ptr<Request> request) {
  bool polling;
  {
    std::lock_guard<std::mutex> lock(m_work);
    // Entered in the map at once, so that cancelRequest finds the request even before the loop has
    // handed it to libcurl.
    m_requestList[request->easy()] = request;
    m_addList.push_back(std::move(request));
    polling = m_polling;
  }
  wake(polling);
}

void Session::cancelRequest(std::shared_ptr<Request> request) {
  bool polling;
  {
    std::lock_guard<std::mutex> lock(m_work);
    auto it = m_requestList.find(request->easy());
    // Easy handles are reused, so the same key may by now belong to a newer request; comparing the
    // pointer keeps a late cancel from hitting that one.
    if (it == m_requestList.end() || it->second != request) return;
    // Whoever takes the entry out of the map decides the outcome. Once it is gone, readResults
    // ignores a result libcurl may still report, and the request completes with 110 alone.
    m_requestList.erase(it);
    request->m_cancelled = true;
    m_delRequestList.push_back(std::move(request));
    polling = m_polling;
  }
  wake(polling);
}

void Session::removeFromMulti(Request& request) {
  // A request cancelled before it was added gets here too; returning early keeps m_active equal to
  // the number of handles in the multi handle.
  if (!request.m_added) return;
  CURLMcode mc = curl_multi_remove_handle(m_multi, request.m_easy);
  if (mc != CURLM_OK) CWIRE_LOG("must something wrong!!! ret=%d", static_cast<int>(mc));
  request.m_added = false;
  --m_active;
}

void Session::loop() {
  for (;;) {
    std::vector<std::shared_ptr<Request>> toAdd, cancelled;
    {
      std::unique_lock<std::mutex> lock(m_work);
      m_workCond.wait(lock, [this] {
        return m_stop || m_active > 0 || !m_addList.empty() || !m_delRequestList.empty();
      });
      if (m_stop) {
        CWIRE_LOG("wait drop the session!!!");
        return;
      }
      toAdd.swap(m_addList);
      cancelled.swap(m_delRequestList);
      // m_polling may still be true from the last poll, but m_active is then above 0, so the wait
      // above does not block while the flag is stale.
      m_polling = false;
    }

    std::vector<std::pair<std::shared_ptr<Request>, int>> finished;
    for (auto& request : cancelled) {
      removeFromMulti(*request);
      finished.emplace_back(std::move(request), 110);
    }
    if (!cancelled.empty()) CWIRE_LOG("delRequestList.size()=%lu", static_cast<unsigned long>(cancelled.size()));
    for (auto& request : toAdd) {
      // Cancelled while still queued: it was never given to libcurl, and its entry in the cancel
      // list completes it in this pass or the next.
      if (request->m_cancelled) continue;
      CURLMcode mc = curl_multi_add_handle(m_multi, request->m_easy);
      if (mc != CURLM_OK) {
        // libcurl refused the handle: the request still ends, once, as a failure.
        CWIRE_LOG("_curl_multi_add_handle ret=%d", static_cast<int>(mc));
        {
          std::lock_guard<std::mutex> lock(m_work);
          m_requestList.erase(request->m_easy);
        }
        finished.emplace_back(std::move(request), static_cast<int>(CURLE_FAILED_INIT));
        continue;
      }
      request->m_added = true;
      ++m_active;
    }

    // Only `finished` may hold the last references now (see deliver).
    toAdd.clear();
    cancelled.clear();
    if (m_active > 0) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(m_multi, &running);
      if (mc != CURLM_OK) CWIRE_LOG("_curl_multi_perform failed! cr=%d", static_cast<int>(mc));
      readResults(finished);
    }
    if (deliver(finished)) return;

    if (m_active > 0) {
      {
        // From here on a new request or a cancellation must reach the poll.
        std::lock_guard<std::mutex> lock(m_work);
        // Work queued during this pass was signalled through the condition, which would not
        // interrupt the poll. Without this check it could sit for up to the 1000 ms timeout.
        if (!m_addList.empty() || !m_delRequestList.empty()) continue;
        m_polling = true;
      }
      CURLMcode mc = curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) CWIRE_LOG("curl_multi_poll mc=%d", static_cast<int>(mc));
    }
  }
}

void Session::readResults(std::vector<std::pair<std::shared_ptr<Request>, int>>& finished) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
    if (msg->msg != CURLMSG_DONE) {
      CWIRE_LOG("msg->msg = %d", static_cast<int>(msg->msg));
      continue;
    }
    // Both values are copied out first, since removing the handle from the multi handle makes msg
    // invalid.
    CURL* easy = msg->easy_handle;
    int code = static_cast<int>(msg->data.result);
    std::shared_ptr<Request> request;
    {
      std::lock_guard<std::mutex> lock(m_work);
      auto it = m_requestList.find(easy);
      if (it != m_requestList.end()) {
        // From here a cancelRequest for this request finds nothing and returns, so the result read
        // here stands.
        request = std::move(it->second);
        m_requestList.erase(it);
      }
    }
    if (!request) {
      // Cancelled after it finished: the cancellation completes it.
      CWIRE_LOG("must something wrong!!!");
      continue;
    }
    // A transfer ended on purpose by its head check: the answer decides.
    if (request->m_refused) code = 0;
    if (code != 0) CWIRE_LOG("msg->data.result=%d", code);
    removeFromMulti(*request);
    finished.emplace_back(std::move(request), code);
  }
}

bool Session::deliver(std::vector<std::pair<std::shared_ptr<Request>, int>>& finished) {
  if (finished.empty()) return false;
  // The last holder of this session may be one of these requests, or a thread
  // that lets go meanwhile: then the session is destroyed on this thread.
  std::shared_ptr<std::atomic<bool>> destroyed = m_destroyed;
  {
    std::shared_ptr<Session> self = m_weakSelf.lock();
    for (auto& [request, code] : finished) {
      if (request->m_verbose) CWIRE_LOG("debuginfo = %s", request->m_debug.c_str());
      // A cancelled request gets its completion alone. Other failures still pass on what arrived:
      // a timeout halfway through a body delivers the status, the headers and the partial body,
      // then the error code.
      if (code != 110) {
        if (request->m_response) {
          long status = 0;
          // Must come before clear(), which gives the easy handle back. The status stays 0 when no
          // response came.
          curl_easy_getinfo(request->m_easy, CURLINFO_RESPONSE_CODE, &status);
          request->m_response(static_cast<unsigned>(status), request->headers());
        }
        if (request->m_data) {
          request->m_data(request->m_body);
          std::string().swap(request->m_body);
        }
      }
      if (request->m_completion) request->m_completion(code);
      request->clear();
    }
    finished.clear();
  }
  // Letting go of self at the brace above may have run the destructor on this thread, so only the
  // local copy of the flag is read here.
  return destroyed->load();
}
}  // namespace cwire
