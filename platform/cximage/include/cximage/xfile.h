// CxFile: the library's byte stream; CxIOFile: one over a C stream. Made
// over an existing stream, a CxIOFile never closes it.
// Thread: an object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CxFile {
 public:
  virtual ~CxFile() {}
  virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
  virtual bool Seek(int64_t offset, int origin) = 0;
  virtual int64_t Tell() = 0;
  virtual int64_t Size() = 0;
  virtual bool Flush() = 0;
  virtual bool Eof() = 0;
  virtual bool Close() = 0;
};

class CxIOFile : public CxFile {
 public:
  explicit CxIOFile(FILE* fp = nullptr) : m_fp(fp), m_bCloseFile(false) {}
  ~CxIOFile() override { Close(); }
  CxIOFile(const CxIOFile&) = delete;
  CxIOFile& operator=(const CxIOFile&) = delete;

  // Opens a file by its UTF-8 name; the object then closes it.
  bool Open(const char* filename, const char* mode);
  size_t Read(void* buffer, size_t size, size_t count) override;
  size_t Write(const void* buffer, size_t size, size_t count) override;
  bool Seek(int64_t offset, int origin) override;
  int64_t Tell() override;
  int64_t Size() override;
  bool Flush() override;
  bool Eof() override;
  bool Close() override;
  FILE* GetFP() const { return m_fp; }

 private:
  FILE* m_fp;
  bool m_bCloseFile;
};
