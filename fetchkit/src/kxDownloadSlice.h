// One byte range of a task's file, fetched with GETs that carry a "Range"
// header, trying the task's URL candidates in order. run() blocks its pool
// worker until the slice has its final result; the handlers run on the
// transport's loop thread, which also writes the body into the task's
// temporary data file as it arrives (kxSliceWriter).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  // around each write into it, shared by every slice of the file.
  static std::shared_ptr<kxDownloadSlice> sliceFactory(const std::vector<kxUrlCandidate>& candidates, int64_t offset,
                                                       int64_t length, int priority,
                                                       const std::map<std::string, std::string>& headers,
                                                       const std::shared_ptr<kxDownloadTaskImpl>& task,
                                                       const std::string& tempPath = std::string(),
                                                       std::shared_ptr<std::mutex> fileLock = nullptr);

  void run(const std::shared_ptr<kxDownloadSession>& session);
  int doHTTPGet(const std::shared_ptr<kxDownloadSession>& session);
  // The task lets the slice go: its results no longer reach the task, the GET
  // in flight is closed and the waiting worker woken. Any thread.
  void detach();

  int priority() const { return m_priority; }
  int64_t offset() const { return m_offset; }
  int64_t length() const { return m_length; }
  const std::string& key() const { return m_key; }
  const std::map<std::string, std::string>& headers() const { return m_headers; }
  unsigned retryCount() const;

  kxDownloadSlice() = default;

 private:
  void onFinish(int code, const std::string& text, std::string& body, const std::string& host);
  // Stores the GET's result and wakes the worker that waits for it.
  void release(int code);

  int m_priority = 1;
  int64_t m_offset = 0;
  int64_t m_length = 0;
  std::vector<kxUrlCandidate> m_candidates;
  std::map<std::string, std::string> m_headers;
  std::shared_ptr<kxDownloadSession> m_session;
  std::shared_ptr<kxSliceWriter> m_writer;  // null without a temporary file (tests)
  std::weak_ptr<kxDownloadTaskImpl> m_task;  // guarded by m_mutex
  std::string m_key;
  uint32_t m_requestId = 0;  // guarded by m_mutex
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_waiting = true;
  bool m_detached = false;
  int m_result = 0;
  bool m_retry = false;
  unsigned m_retryCount = 0;
};
