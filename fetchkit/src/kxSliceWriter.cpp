#include "kxSliceWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DownloadFileHandle.h"

namespace {

// Staging blocks kept for the next slices: a slice's block is handed back,
// not freed, so its pages stay mapped (a fresh 128 KiB block per slice cost a
// page fault per page).
class StagePool {
 public:
  static StagePool& get() {
    static StagePool* pool = new StagePool();  // engine threads may use it until the process ends
    return *pool;
  }
  std::unique_ptr<char[]> take() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_free.empty()) {
        auto block = std::move(m_free.back());
        m_free.pop_back();
        return block;
      }
    }
    return std::unique_ptr<char[]>(new char[kxSliceWriter::kStageLimit]);
  }
  void give(std::unique_ptr<char[]> block) {
    if (!block) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // As many as slices run at once with the host's workers; more are freed.
    if (m_free.size() < 12) m_free.push_back(std::move(block));
  }

 private:
  std::mutex m_mutex;
  std::vector<std::unique_ptr<char[]>> m_free;
};

}  // namespace

kxSliceWriter::kxSliceWriter(std::string tempPath, int64_t offset, int64_t length,
                             std::shared_ptr<std::mutex> fileLock, std::shared_ptr<DataFileShelf> shelf)
    : m_path(std::move(tempPath)),
      m_offset(offset),
      m_length(length),
      m_fileLock(std::move(fileLock)),
      m_shelf(std::move(shelf)) {}

kxSliceWriter::~kxSliceWriter() { close(); }

int kxSliceWriter::open(std::string& error) {
  int code = 0;
  auto handle = m_shelf ? m_shelf->take(code, error) : DownloadFileHandle::openData(m_path, false, code, error);
  if (!handle) return code;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handle = std::move(handle);
  return 0;
}

bool kxSliceWriter::isOpen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_handle != nullptr;
}

void kxSliceWriter::restart() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_written = 0;
  m_staged = 0;
  m_error = 0;
  m_errorText.clear();
}

bool kxSliceWriter::write(const char* data, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_detached || !m_handle || m_error != 0) return false;
  // A ranged answer never brings more than its range; should it, nothing of
  // it lands on a neighbouring range.
  const int64_t taken = m_written + static_cast<int64_t>(m_staged);
  if (m_length > 0 && taken + static_cast<int64_t>(length) > m_length) return false;
  if (!m_stage) m_stage = StagePool::get().take();
  while (length > 0) {
    const size_t n = std::min(length, kStageLimit - m_staged);
    std::memcpy(m_stage.get() + m_staged, data, n);
    m_staged += n;
    data += n;
    length -= n;
    // A full block waits for the file's lock; before that, a write goes only
    // when the lock is free.
    if (m_staged >= kStageBytes && !flushLocked(m_staged == kStageLimit)) return false;
  }
  // The range is complete: its last bytes go now, not at the completion.
  if (m_length > 0 && m_written + static_cast<int64_t>(m_staged) == m_length) return flushLocked();
  return true;
}

bool kxSliceWriter::flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_detached || m_error != 0) return false;
  return flushLocked();
}

bool kxSliceWriter::flushLocked(bool wait) {
  if (m_staged == 0) return true;
  if (!m_handle) return false;
  std::string text;
  int code;
  {
    std::unique_lock<std::mutex> file;
    if (m_fileLock) {
      file = std::unique_lock<std::mutex>(*m_fileLock, std::defer_lock);
      if (wait)
        file.lock();
      else if (!file.try_lock())
        return true;  // another slice writes the file: stage on
    }
    code = DownloadFileHandle::writeTo(*m_handle, m_offset + m_written, m_stage.get(), m_staged, text);
  }
  if (code != 0) {
    m_error = code;
    m_errorText = text;
    return false;
  }
  m_written += static_cast<int64_t>(m_staged);
  m_staged = 0;
  return true;
}

void kxSliceWriter::detach() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_detached = true;
}

void kxSliceWriter::close() {
  std::unique_ptr<kxDownloadFileHandle> handle;
  std::unique_ptr<char[]> stage;
  bool failed;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    handle = std::move(m_handle);
    stage = std::move(m_stage);
    m_staged = 0;
    failed = m_error != 0;
  }
  StagePool::get().give(std::move(stage));
  if (!handle) return;
  // A handle whose write failed may stay failed: it is not passed on.
  if (m_shelf && !failed)
    m_shelf->give(std::move(handle));
  else
    handle->closeFile();
}

int64_t kxSliceWriter::written() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_written;
}

int kxSliceWriter::error(std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  text = m_errorText;
  return m_error;
}
