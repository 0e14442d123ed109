// One download task: reads its offset table, queues its missing ranges as
// slices on the pool, records each finished slice done (its slice has written
// the body into the temporary file as it arrived), and moves the file to its
// target when every range is done.
// Threads: start and stop on the caller's thread (under the registry lock);
// slice progress on lane 0; each slice result on the thread that learnt it
// (the transport's loop thread of the slice's session), so that the next range
// goes out from there without a hop through other threads. The task's work
// lock makes all of these one at a time: the offset table, the data file and
// the progress record are touched by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DownloadFileHandle.h"
#include "DownloadOffsetTable.h"
#include "kxDownloadProgressInfo.h"
#include "kxDownloadSlice.h"

class kxDownloadTaskImpl : public std::enable_shared_from_this<kxDownloadTaskImpl> {
 public:
  using FinishCallback =
      std::function<void(const std::string& key, uint32_t code, const std::string& message, const std::string& path)>;
  using ProgressCallback =
      std::function<void(const std::string& key, uint64_t done, uint64_t total, uint64_t speed)>;
  using CancelCallback = std::function<void(const std::string& key)>;

  kxDownloadTaskImpl(const std::string& dir, const std::string& name, int64_t fileSize,
                     std::vector<kxUrlCandidate> candidates, std::map<std::string, std::string> headers,
                     const std::string& key, int priority, const std::string& sha);
  ~kxDownloadTaskImpl();

  void setCallbacks(ProgressCallback progress, FinishCallback finish, CancelCallback cancel);

  void startTask();
  void stop();
  bool running() const { return m_running.load(); }
  bool ended() const { return m_ended.load(); }

  // From a slice, on the transport's thread; handed on to lane 0.
  void notifySliceProgress(int64_t offset, uint64_t now, uint64_t total);
  // A slice's final result, on the thread that learnt it, under the work lock:
  // the next range is recorded and queued, then this one marked done.
  void sliceFinished(int code, const std::string& message, int64_t offset, std::string body, int64_t streamed);

  const std::string& key() const { return m_key; }
  const std::vector<kxUrlCandidate>& candidates() const { return m_candidates; }
  int priority() const { return m_priority; }
  const std::string& targetPath() const { return m_file.targetPath(); }

 private:
  std::shared_ptr<kxDownloadSlice> makeSlice(const OffsetRecord& range);
  void onSliceProgress(int64_t offset, uint64_t now, uint64_t total);
  // Lane 0: the bytes a slice has brought so far; false when unchanged.
  bool recordSliceBytes(int64_t offset, uint64_t now, uint64_t total);
  // Lane 0: reports progress to the host when 500 ms have passed since the last.
  void reportProgress();
  // The start, under the work lock.
  void start();
  void onSliceFinish(int code, const std::string& message, int64_t offset, std::string body, int64_t streamed);
  // Lane 0: moves the finished temporary file to the target.
  void complete(int64_t streamed);
  // Ends the task with a failure: its other slices stop, its files stay.
  void fail(int code, const std::string& message);
  // Ends the task after a std::bad_alloc (at its start, or in the result of
  // the slice at offset), with code and the text of ENOMEM; never throws.
  void failForMemory(int code, int64_t offset);
  void detachSlices();
  void finish(int code, const std::string& message);

  std::map<int64_t, std::shared_ptr<kxDownloadSlice>> m_slices;  // guarded by m_mutex
  std::mutex m_mutex;
  // Held by every step of the task after its creation: start, stop, slice
  // progress and results, the closing of its files. Taken before m_mutex.
  std::mutex m_work;
  CancelCallback m_cancel;
  FinishCallback m_finish;
  ProgressCallback m_progress;
  DownloadOffsetTable m_table;
  DownloadFileHandle m_file;
  kxDownloadProgressInfo m_progressInfo;
  std::string m_name;
  int m_priority = 1;
  std::string m_key;
  std::vector<kxUrlCandidate> m_candidates;
  std::atomic<int64_t> m_fileSize;
  std::map<std::string, std::string> m_headers;
  std::string m_sha;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_ended{false};
};
