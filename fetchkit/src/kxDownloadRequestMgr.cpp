/*
 * Routes what a transport reports to the callbacks registered for a request id. add() makes the
 * entry, dataStreamCB and dataMove fill its body or feed its sink, and resultCB hands the body
 * over and erases the entry. One mutex guards the table: progress and sink callbacks are taken out
 * and run without it, while the result callback runs with it held and leaves further work to
 * afterResult.
 */
#include "kxDownloadRequestMgr.h"

#include <vector>

#include "kxLog.h"

namespace {
// Jobs left by the result callback running on this thread (null outside one).
thread_local std::vector<std::function<void()>>* t_afterResult = nullptr;
}  // namespace

void kxDownloadRequestMgr::afterResult(std::function<void()> job) {
  if (t_afterResult)
    t_afterResult->push_back(std::move(job));
  else
    job();
}

void kxDownloadRequestMgr::add(uint32_t requestId, ProgressCallback progress, ResultCallback result,
                               StreamSink sink) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Entry& e = m_entries[requestId];
  e.id = requestId;
  e.progress = std::move(progress);
  e.result = std::move(result);
  // An empty sink is stored as null, which is what dataStreamCB and dataMove test to choose
  // collecting over streaming. It is shared so that a copy can run after the mutex is released.
  e.sink = sink ? std::make_shared<StreamSink>(std::move(sink)) : nullptr;
  e.body.clear();
}

std::shared_ptr<kxDownloadRequestMgr::StreamSink> kxDownloadRequestMgr::sinkOf(uint32_t requestId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_entries.find(requestId);
  return it == m_entries.end() || !it->second.result ? nullptr : it->second.sink;
}

void kxDownloadRequestMgr::progressCB(uint32_t requestId, uint64_t now, uint64_t total) {
  ProgressCallback cb;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(requestId);
    if (it == m_entries.end())
      FK_ERROR("error requestID=%d", static_cast<int>(requestId));
    else
      cb = it->second.progress;
  }
  // Reached for an unknown id too, and for a request registered without a progress callback, as
  // Post does.
  if (!cb) {
    FK_ERROR("empty progress requestID=%d", static_cast<int>(requestId));
    return;
  }
  cb(now, total);
}

void kxDownloadRequestMgr::dataStreamCB(uint32_t requestId, const uint8_t* data, uint32_t length) {
  std::shared_ptr<StreamSink> sink;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(requestId);
    if (it == m_entries.end()) {
      FK_ERROR("error requestID=%d", static_cast<int>(requestId));
      return;
    }
    if (!it->second.result) {
      FK_ERROR("empty result requestID=%d", static_cast<int>(requestId));
      return;
    }
    if (!it->second.sink) {
      it->second.body.append(reinterpret_cast<const char*>(data), length);
      FK_DEBUG("dataStreamCB  requestID=%d", static_cast<int>(requestId));
      return;
    }
    sink = it->second.sink;
  }
  // Chunks and the result come from the one transport thread of the request,
  // so they keep their order without the table's mutex.
  (*sink)(reinterpret_cast<const char*>(data), length);
}

void kxDownloadRequestMgr::dataMove(uint32_t requestId, std::string&& body) {
  std::shared_ptr<StreamSink> sink;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(requestId);
    if (it == m_entries.end()) {
      FK_ERROR("error requestID=%d", static_cast<int>(requestId));
      return;
    }
    if (!it->second.result) {
      FK_ERROR("empty result requestID=%d", static_cast<int>(requestId));
      return;
    }
    if (!it->second.sink) {
      // With nothing collected yet the buffer is taken over whole; otherwise it goes behind the
      // earlier chunks, so 4 bytes held and 6 arriving give 10 in order.
      if (it->second.body.empty())
        it->second.body = std::move(body);
      else
        it->second.body.append(body);
      FK_DEBUG("dataStreamCB  requestID=%d", static_cast<int>(requestId));
      return;
    }
    sink = it->second.sink;
  }
  (*sink)(body.data(), body.size());
}

void kxDownloadRequestMgr::resultCB(uint32_t requestId, int code, const std::string& text) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(requestId);
    // A second result for the same id ends here, because the first one erased the entry.
    if (it == m_entries.end()) {
      FK_ERROR("error requestID=%d", static_cast<int>(requestId));
      return;
    }
    if (it->second.result) {
      // Put back before the jobs run, so a job that calls afterResult itself does not push into
      // the vector being walked below.
      auto* outer = t_afterResult;
      t_afterResult = &after;
      // The mutex is not recursive, so the callback must not call back into the table. It may move
      // the body out, since the entry is erased next.
      it->second.result(code, text, it->second.body);
      t_afterResult = outer;
      FK_DEBUG("resultCB  requestID=%d", static_cast<int>(requestId));
    } else {
      FK_ERROR("empty result requestID=%d", static_cast<int>(requestId));
    }
    m_entries.erase(it);
  }
  for (auto& job : after) job();
}

size_t kxDownloadRequestMgr::pending() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}
