// One byte range of a task's file, fetched with GETs that carry a "Range"
// header, trying the task's URL candidates in order. A slice runs in one
// pool slot on that slot's worker session: start() sends its GET; the
// handlers run on the transport's loop thread, which also writes the body into
// the task's temporary data file as it arrives (kxSliceWriter). When the GET
// ends, the same thread sends the next GET of a retry, or hands the final
// result to the task and then the slot to the pool (sliceEnded), which may
// start the slot's next slice there and then.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kxSlotTable.h"

class DataFileShelf;
class kxDownloadSession;
class kxDownloadTaskImpl;
class kxSliceWriter;

// A URL and, when known, the address its host name is pinned to.
struct kxUrlCandidate {
  std::string url;
  std::string address;
};

class kxDownloadSlice : public std::enable_shared_from_this<kxDownloadSlice> {
 public:
  // length 0: the whole resource, without a range. tempPath: the task's
  // temporary data file, which the body is written into; fileLock: held
  // around each write into it, shared by every slice of the file; shelf: the
  // task's kept handles on it.
  static std::shared_ptr<kxDownloadSlice> sliceFactory(const std::vector<kxUrlCandidate>& candidates, int64_t offset,
                                                       int64_t length, int priority,
                                                       const std::map<std::string, std::string>& headers,
                                                       const std::shared_ptr<kxDownloadTaskImpl>& task,
                                                       const std::string& tempPath = std::string(),
                                                       std::shared_ptr<std::mutex> fileLock = nullptr,
                                                       std::shared_ptr<DataFileShelf> shelf = nullptr);

  // Sends the next GET of the slice, which runs in `slot`, on `session`. True
  // when one is under way (its end carries the slice on); false when the slice
  // has ended at once (its task is gone or let it go, or its file did not
  // open, which the task has been told): the slot is then free for the next.
  bool start(const std::shared_ptr<kxDownloadSession>& session, const kxSlotTable::SlotRef& slot);
  // The task lets the slice go: its results no longer reach the task, the GET
  // in flight is closed and the slot's worker takes its next step. Any thread.
  void detach();

  int priority() const { return m_priority; }
  int64_t offset() const { return m_offset; }
  int64_t length() const { return m_length; }
  const std::string& key() const { return m_key; }
  const std::map<std::string, std::string>& headers() const { return m_headers; }
  unsigned retryCount() const;

  kxDownloadSlice() = default;

 private:
  // Under the routing table's lock: what the GET brought.
  void onFinish(int code, const std::string& text, std::string& body, const std::string& host);
  // After it, on the same thread: a retry, or the result to the task and the
  // slot to the pool.
  void afterGet(int code, const std::string& message, std::string& body, int64_t got, bool retry,
                const std::shared_ptr<kxDownloadTaskImpl>& task);
  // The slice is done: its writer lets the file go, the slot goes on.
  void end();

  int m_priority = 1;
  int64_t m_offset = 0;
  int64_t m_length = 0;
  std::vector<kxUrlCandidate> m_candidates;
  std::map<std::string, std::string> m_headers;
  std::shared_ptr<kxDownloadSession> m_session;  // guarded by m_mutex
  kxSlotTable::SlotRef m_slot;                   // guarded by m_mutex
  bool m_inSlot = false;                         // guarded by m_mutex
  std::shared_ptr<kxSliceWriter> m_writer;  // null without a temporary file (tests)
  std::weak_ptr<kxDownloadTaskImpl> m_task;  // guarded by m_mutex
  std::string m_key;
  uint32_t m_requestId = 0;  // guarded by m_mutex
  mutable std::mutex m_mutex;
  bool m_detached = false;  // guarded by m_mutex
  unsigned m_retryCount = 0;  // guarded by m_mutex
  unsigned m_gets = 0;        // guarded by m_mutex: GETs sent
};
