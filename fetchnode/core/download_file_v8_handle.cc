#include "download_file_v8_handle.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace fetchnode {

bool DownloadFileV8Handle::openFile(OpenMode mode, std::string&) {
  if (m_stream.is_open()) m_stream.close();
  errno = 0;
  std::ios::openmode how = std::ios::in | std::ios::out | std::ios::binary;
  if (mode != mode_not_exist_failed) how |= std::ios::trunc;
  m_stream.open(m_path, how);
  if (m_stream.is_open()) m_stream.clear();
  m_failErrno = 0;
  m_failError.clear();
  const bool open = m_stream.is_open();
  std::cout << "open file (" << m_path << ") :" << (open ? 1 : 0) << "error :" << std::strerror(errno) << std::endl;
  return open;
}

bool DownloadFileV8Handle::closeFile() {
  if (m_stream.is_open()) m_stream.close();
  return true;
}

bool DownloadFileV8Handle::read(uint64_t offset, char* buffer, uint32_t length) {
  m_stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  m_stream.read(buffer, length);
  // A short read must not leave the stream failed: later writes on the same
  // handle would be lost.
  if (m_stream.is_open() && !m_stream.bad()) m_stream.clear();
  std::cout << "read file (" << m_path << ") ,offset" << offset << ",buf length:" << length << std::endl;
  return true;
}

bool DownloadFileV8Handle::write(uint64_t offset, const char* data, uint32_t length, std::string& error) {
  if (m_stream.bad() && m_failErrno != 0) {
    // The stream failed at an earlier write (its buffer holds what did not
    // fit): a later one fails for the same reason, and says so. Before, it
    // told only "write failed" with no system error, and the task could end
    // with that instead of the disk's own error.
    error = m_failError;
    std::cout << "write file (" << m_path << ") ,offset" << offset << ",buf length:" << length
              << ",error (earlier):" << error << std::endl;
    errno = m_failErrno;
    return false;
  }
  errno = 0;
  std::streamsize written = -1;
  m_stream.seekp(static_cast<std::streamoff>(offset), std::ios::beg);
  if (m_stream.good()) {
    // The stream's own count: a short write is told with its bytes.
    written = m_stream.rdbuf()->sputn(data, length);
    if (written != static_cast<std::streamsize>(length)) m_stream.setstate(std::ios::badbit);
  }
  int err = errno;
  std::cout << "write file (" << m_path << ") ,offset" << offset << ",buf length:" << length << std::endl;
  if (m_stream.good()) {
    errno = 0;
    m_stream.flush();
    err = errno;
  }
  if (!m_stream.good()) {
    // A failed write without a system error (errno 0) is no success: the
    // text says what is known, never "Success".
    if (err != 0)
      error = std::strerror(err);
    else if (written >= 0)
      error = "short write: " + std::to_string(written) + " of " + std::to_string(length) + " bytes at offset " +
              std::to_string(offset);
    else
      error = "write failed: " + std::to_string(length) + " bytes at offset " + std::to_string(offset);
    std::cout << "write file (" << m_path << ") ,error:" << error << std::endl;
    if (err != 0) {
      m_failErrno = err;
      m_failError = error;
      errno = err;
    }
    return false;
  }
  return true;
}

uint64_t DownloadFileV8Handle::size() {
  m_stream.seekg(0, std::ios::end);
  return static_cast<uint64_t>(static_cast<std::streamoff>(m_stream.tellg()));
}

}  // namespace fetchnode
