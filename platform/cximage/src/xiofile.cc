/*
 * Wraps a C stdio stream as a seekable file object; without a stream, reads and writes report 0
 * items, Tell and Size give -1, and Eof is true.
 */
#include "cximage/xfile.h"

bool CxIOFile::Open(const char* filename, const char* mode) {
  if (m_fp) return false;
  m_fp = std::fopen(filename, mode);
  if (!m_fp) return false;
  // Marks the stream as this object's own, so that Close passes it to fclose; otherwise Close just
  // lets go of it.
  m_bCloseFile = true;
  return true;
}

size_t CxIOFile::Read(void* buffer, size_t size, size_t count) {
  return m_fp ? std::fread(buffer, size, count, m_fp) : 0;
}

size_t CxIOFile::Write(const void* buffer, size_t size, size_t count) {
  return m_fp ? std::fwrite(buffer, size, count, m_fp) : 0;
}

bool CxIOFile::Seek(int64_t offset, int origin) {
  return m_fp && fseeko(m_fp, static_cast<off_t>(offset), origin) == 0;
}

int64_t CxIOFile::Tell() { return m_fp ? static_cast<int64_t>(ftello(m_fp)) : -1; }

int64_t CxIOFile::Size() {
  if (!m_fp) return -1;
  // The size is found by seeking to the end, so the position is saved and put back.
  const off_t pos = ftello(m_fp);
  if (fseeko(m_fp, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(m_fp);
  fseeko(m_fp, pos, SEEK_SET);
  return static_cast<int64_t>(size);
}

bool CxIOFile::Flush() { return m_fp && std::fflush(m_fp) == 0; }
bool CxIOFile::Eof() { return !m_fp || std::feof(m_fp) != 0; }

bool CxIOFile::Close() {
  bool ok = true;
  if (m_fp && m_bCloseFile) ok = std::fclose(m_fp) == 0;
  m_fp = nullptr;
  m_bCloseFile = false;
  return ok;
}
