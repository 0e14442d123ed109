// The engine's temporary data file on a buffered stream of the runtime,
// opened for reading and writing in binary mode. Paths are native POSIX paths
// in UTF-8 and are opened as they are.
// Thread: one caller at a time (the engine's file lane); no lock of its own.
#ifndef FETCHNODE_CORE_DOWNLOAD_FILE_V8_HANDLE_H_
#define FETCHNODE_CORE_DOWNLOAD_FILE_V8_HANDLE_H_

#include <fstream>
#include <string>

#include "fetchkit/kxDownloadDelegate.h"

namespace fetchnode {

class DownloadFileV8Handle : public kxDownloadFileHandle {
 public:
  explicit DownloadFileV8Handle(const std::string& path) : kxDownloadFileHandle(path) {}
  ~DownloadFileV8Handle() override = default;

  // mode_not_exist_failed opens an existing file; any other mode creates the
  // file or empties an existing one.
  bool openFile(OpenMode mode, std::string& error) override;
  bool closeFile() override;
  // A read past the end brings fewer bytes; the handle stays usable.
  bool read(uint64_t offset, char* buffer, uint32_t length) override;
  bool write(uint64_t offset, const char* data, uint32_t length, std::string& error) override;
  // The file's length; all bits set when the stream is not open or has failed.
  uint64_t size() override;

 private:
  std::fstream m_stream;
  // The system error of the write that failed the stream, and its text
  // (0 and empty while it has not failed so).
  int m_failErrno = 0;
  std::string m_failError;
};

}  // namespace fetchnode

#endif  // FETCHNODE_CORE_DOWNLOAD_FILE_V8_HANDLE_H_
