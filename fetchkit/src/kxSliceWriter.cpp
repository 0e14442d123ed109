#include "kxSliceWriter.h"

#include "DownloadFileHandle.h"

kxSliceWriter::kxSliceWriter(std::string tempPath, int64_t offset, int64_t length)
    : m_path(std::move(tempPath)), m_offset(offset), m_length(length) {}

kxSliceWriter::~kxSliceWriter() { close(); }

int kxSliceWriter::open(std::string& error) {
  int code = 0;
  auto handle = DownloadFileHandle::openData(m_path, false, code, error);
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
  m_error = 0;
  m_errorText.clear();
}

bool kxSliceWriter::write(const char* data, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_detached || !m_handle || m_error != 0) return false;
  // A ranged answer never brings more than its range; should it, nothing of
  // it lands on a neighbouring range.
  if (m_length > 0 && m_written + static_cast<int64_t>(length) > m_length) return false;
  std::string text;
  const int code = DownloadFileHandle::writeTo(*m_handle, m_offset + m_written, data, length, text);
  if (code != 0) {
    m_error = code;
    m_errorText = text;
    return false;
  }
  m_written += static_cast<int64_t>(length);
  return true;
}

void kxSliceWriter::detach() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_detached = true;
}

void kxSliceWriter::close() {
  std::unique_ptr<kxDownloadFileHandle> handle;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    handle = std::move(m_handle);
  }
  if (handle) handle->closeFile();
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
