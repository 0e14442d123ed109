#include "kxDownloadSlice.h"

#include "kxDownloadSession.h"
#include "kxDownloadTaskImpl.h"
#include "kxDownloadThreadPool.h"
#include "kxDownloadToolKit.h"
#include "kxErrorText.h"
#include "kxLog.h"
#include "kxSliceWriter.h"

std::shared_ptr<kxDownloadSlice> kxDownloadSlice::sliceFactory(const std::vector<kxUrlCandidate>& candidates,
                                                               int64_t offset, int64_t length, int priority,
                                                               const std::map<std::string, std::string>& headers,
                                                               const std::shared_ptr<kxDownloadTaskImpl>& task,
                                                               const std::string& tempPath,
                                                               std::shared_ptr<std::mutex> fileLock,
                                                               std::shared_ptr<DataFileShelf> shelf) {
  const std::string key = task ? task->key() : std::string();
  FK_DEBUG("create slice taskID=%s, offset=%lld prority=%d", key.c_str(), static_cast<long long>(offset), priority);
  auto slice = std::make_shared<kxDownloadSlice>();
  slice->m_offset = offset;
  slice->m_length = length;
  slice->m_candidates = candidates;
  slice->m_priority = priority;
  slice->m_task = task;
  slice->m_key = key;
  slice->m_headers = headers;
  if (!tempPath.empty())
    slice->m_writer =
        std::make_shared<kxSliceWriter>(tempPath, offset, length, std::move(fileLock), std::move(shelf));
  if (length != 0)
    slice->m_headers["Range"] = "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1);
  return slice;
}

unsigned kxDownloadSlice::retryCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_retryCount;
}

bool kxDownloadSlice::start(const std::shared_ptr<kxDownloadSession>& session, const kxSlotTable::SlotRef& slot) {
  std::shared_ptr<kxDownloadTaskImpl> task;
  kxUrlCandidate candidate;
  unsigned get;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_session = session;
    m_slot = slot;
    m_inSlot = true;
    task = m_task.lock();
    if (task && !m_detached && !m_candidates.empty()) {
      candidate = m_candidates[std::min<size_t>(m_retryCount, m_candidates.size() - 1)];
      get = ++m_gets;
    } else {
      task.reset();
    }
  }
  if (!task) {
    if (m_writer) m_writer->close();
    return false;
  }
  if (m_writer && !m_writer->isOpen()) {
    // The task made the file; this slice writes through a handle of the task's shelf.
    std::string error;
    const int code = m_writer->open(error);
    if (code != 0) {
      FK_ERROR("open data file failed! key=%s offset=%lld code=%d", m_key.c_str(), static_cast<long long>(m_offset),
               code);
      m_writer->close();
      task->sliceFinished(code, error, m_offset, std::string(), 0);
      return false;
    }
  }
  const std::string host = candidate.address.empty() ? getHostFromUrl(candidate.url) : candidate.address;
  FK_WARN("doHTTPGet key=%s offset=%lld ip=%s", m_key.c_str(), static_cast<long long>(m_offset), host.c_str());

  std::weak_ptr<kxDownloadSlice> weakSlice = shared_from_this();
  std::weak_ptr<kxDownloadTaskImpl> weakTask = task;
  task.reset();
  const int64_t offset = m_offset;
  auto progress = [weakTask, offset](uint64_t now, uint64_t total) {
    FK_DEBUG("progress offset=%lld, downloadSize=%lld", static_cast<long long>(offset), static_cast<long long>(now));
    if (auto t = weakTask.lock()) t->notifySliceProgress(offset, now, total);
  };
  // The body goes into the file as it arrives, on the transport's thread.
  kxDownloadRequestMgr::StreamSink sink;
  if (m_writer) {
    m_writer->restart();
    sink = [writer = m_writer](const char* data, size_t length) { return writer->write(data, length); };
  }
  auto finish = [weakSlice, offset, host](int code, const std::string& text, std::string& body) {
    auto slice = weakSlice.lock();
    if (!slice) {
      FK_DEBUG("exception offset=%lld", static_cast<long long>(offset));
      return;
    }
    slice->onFinish(code, text, body, host);
  };

  // A range has a whole-transfer limit; a body of unknown size ends when it stalls.
  const uint32_t limit = m_length == 0 ? 0 : kxFetchKitPrv::sharedInstance()->requestTimeLimit.load();
  const uint32_t id =
      session->getData(candidate.url, candidate.address, m_headers, progress, finish, std::move(sink), limit);
  bool closeNow = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The GET may have ended (and a retry begun) before this thread got here.
    if (m_gets == get) m_requestId = id;
    closeNow = m_detached;
  }
  if (closeNow) session->close(id);
  return true;
}

void kxDownloadSlice::onFinish(int code, const std::string& text, std::string& body, const std::string& host) {
  unsigned tries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    tries = m_retryCount;
  }
  FK_WARN("finish doHTTPGet key=%s offset=%lld ip=%s retCode=%d retryCount=%d errMsg=%s ", m_key.c_str(),
          static_cast<long long>(m_offset), host.c_str(), code, static_cast<int>(tries), text.c_str());
  std::string message = text;
  int64_t got = static_cast<int64_t>(body.size());
  if (m_writer) {
    // What is staged goes to the file before the result can mark the range done.
    if (code == 0) m_writer->flush();
    // A failed write of the body decides over whatever the transfer says.
    std::string writeText;
    if (int writeCode = m_writer->error(writeText)) {
      code = writeCode;
      message = writeText;
    }
    got = m_writer->written();
  }
  // Whatever the transport says, a ranged body of another length is no data
  // for this range.
  if (code == 0 && m_length != 0 && got != m_length) {
    code = fetchkit::kCodeCurlBase + fetchkit::kCurlPartialFile;
    message = fetchkit::errorText(code, kxFetchKitPrv::sharedInstance()->english.load());
  }
  std::shared_ptr<kxDownloadTaskImpl> task;
  bool retry;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_retryCount;
    retry = code != 0 && m_retryCount < m_candidates.size() && !m_detached;
    if (!retry && !m_detached) task = m_task.lock();
  }
  // The rest runs once the routing table is free again: it may send requests.
  kxDownloadRequestMgr::afterResult(
      [self = shared_from_this(), code, message, body = std::move(body), got, retry, task]() mutable {
        self->afterGet(code, message, body, got, retry, task);
      });
}

void kxDownloadSlice::afterGet(int code, const std::string& message, std::string& body, int64_t got, bool retry,
                               const std::shared_ptr<kxDownloadTaskImpl>& task) {
  if (retry) {
    // The next candidate at once, on the same session.
    std::shared_ptr<kxDownloadSession> session;
    kxSlotTable::SlotRef slot;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      session = m_session;
      slot = m_slot;
    }
    kxDownloadThreadPool::sharedInstance()->startInSlot(slot, session, shared_from_this(), false);
    return;
  }
  // The handle goes back before the task looks at the result: a task that is
  // complete then closes every handle on its file before moving it.
  if (m_writer) m_writer->close();
  if (task) task->sliceFinished(code, message, m_offset, std::move(body), got);
  end();
}

void kxDownloadSlice::end() {
  std::shared_ptr<kxDownloadSession> session;
  kxSlotTable::SlotRef slot;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    session = m_session;
    slot = m_slot;
  }
  if (session) kxDownloadThreadPool::sharedInstance()->sliceEnded(slot, session, this);
}

void kxDownloadSlice::detach() {
  // First: no byte of this slice reaches the file after the task let it go.
  if (m_writer) m_writer->detach();
  std::shared_ptr<kxDownloadSession> session;
  uint32_t id = 0;
  kxSlotTable::SlotRef slot;
  bool inSlot;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_task.reset();
    m_detached = true;
    session = m_session;
    id = m_requestId;
    slot = m_slot;
    inSlot = m_inSlot;
  }
  if (session && id) session->close(id);
  if (inSlot) kxDownloadThreadPool::sharedInstance()->sliceLetGo(slot, this);
}
