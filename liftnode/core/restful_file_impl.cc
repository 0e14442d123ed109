/*
 * Serves a local file to the upload engine: open() takes the path out of the JSON description and
 * keeps a read-only descriptor, which read() and size() then use until close(). The state they
 * share is fd_, where -1 means closed. Failures of open() and read() are also printed to stdout.
 */
#include "restful_file_impl.h"

#include <errno.h>
#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "bedrock/json_field.h"

namespace liftnode {
namespace {

void PrintLine(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

RESTfulFilekxImpl::RESTfulFilekxImpl(std::string description) : description_(std::move(description)) {}

RESTfulFilekxImpl::~RESTfulFilekxImpl() { close(); }

int32_t RESTfulFilekxImpl::ResultFromError(int error) {
  // Keeps the low 16 bits of the number: EBADF, 9, gives 0x80070009, which is negative as an
  // int32_t.
  return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

int32_t RESTfulFilekxImpl::open() {
  if (fd_ >= 0) return 0;
  Json::Value parsed;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  bool read = false;
  try {
    read = reader->parse(description_.data(), description_.data() + description_.size(), &parsed, &errors);
  } catch (const std::exception&) {
    // nested deeper than the reader's limit: it throws
  }
  if (!read) {
    // Reported as a failure rather than a file that fails at its first read.
    PrintLine("open file failed,file name:error code" + std::to_string(EINVAL));
    return EINVAL;
  }
  std::string path;
  kx::json::Fields(parsed).Read("fileID", &path);  // no object or no text: no path
  if (path.find('\0') != std::string::npos) {
    // The system would read the path only up to the NUL: another file.
    PrintLine("open file failed,file name:error code" + std::to_string(EINVAL));
    return EINVAL;
  }

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      error = S_ISDIR(info.st_mode) ? EISDIR : errno;
      ::close(fd);
      // From here a folder takes the same failure path as a file that did not open.
      fd = -1;
    }
  }
  if (fd < 0) {
    PrintLine("open file failed,file name:" + path + "error code" + std::to_string(error));
    // The fallback to -1 keeps a failure from being returned as 0, which means open.
    return error ? error : -1;
  }
  fd_ = fd;
  return 0;
}

bool RESTfulFilekxImpl::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return true;
}

int32_t RESTfulFilekxImpl::read(void* buffer, uint32_t& count, int64_t offset) {
  std::lock_guard<std::mutex> hold(read_lock_);
  char* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, so the loop goes on from done. It takes its own
    // offset and leaves no file position behind for the next read.
    ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      // The caller learns how many bytes arrived before the error; on a closed file that is 0.
      count = done;
      PrintLine("open read failed error code" + std::to_string(error));
      return ResultFromError(error);
    }
    // End of file is a success with a smaller count.
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  count = done;
  return 0;
}

uint64_t RESTfulFilekxImpl::size() {
  struct stat info;
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace liftnode
