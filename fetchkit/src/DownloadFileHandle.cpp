#include "DownloadFileHandle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileSystemLock.h"
#include "kxErrorText.h"
#include "kxFetchKitPrv.h"
#include "kxLog.h"

namespace {

kxDownloadFileHandle* makeHandle(const std::string& path) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  return prv->initialised() ? prv->delegate->createFile(path) : nullptr;
}

// rename(2) that refuses to replace an existing target.
int renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing target.
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

}  // namespace

std::unique_ptr<kxDownloadFileHandle> DataFileShelf::take(int& code, std::string& error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_idle.empty()) {
      auto handle = std::move(m_idle.back());
      m_idle.pop_back();
      return handle;
    }
  }
  return DownloadFileHandle::openData(m_path, false, code, error);
}

void DataFileShelf::give(std::unique_ptr<kxDownloadFileHandle> handle) {
  if (!handle) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_closed) {
      m_idle.push_back(std::move(handle));
      return;
    }
  }
  handle->closeFile();
}

void DataFileShelf::closeAll() {
  std::vector<std::unique_ptr<kxDownloadFileHandle>> idle;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    idle.swap(m_idle);
  }
  for (auto& handle : idle) handle->closeFile();
}

size_t DataFileShelf::kept() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_idle.size();
}

DownloadFileHandle::DownloadFileHandle(const std::string& dir, const std::string& name)
    : m_target(targetPathOf(dir, name)),
      m_temp(m_target + ".czdl"),
      m_shelf(std::make_shared<DataFileShelf>(m_temp)) {
  std::unique_ptr<kxDownloadFileHandle> probe(makeHandle(m_target));
  if (probe) {
    std::string error;
    m_targetExisted = probe->openFile(kxDownloadFileHandle::mode_not_exist_failed, error);
    probe->closeFile();
  }
}

DownloadFileHandle::~DownloadFileHandle() {
  FK_DEBUG("~DownloadFileHandle");
  m_shelf->closeAll();
  if (m_tmpHandle) m_tmpHandle->closeFile();
}

std::unique_ptr<kxDownloadFileHandle> DownloadFileHandle::openData(const std::string& path, bool create, int& code,
                                                                   std::string& error) {
  std::unique_ptr<kxDownloadFileHandle> handle(makeHandle(path));
  if (!handle) {
    error = "no host";
    code = EINVAL + fetchkit::kCodeDataOpen;
    return nullptr;
  }
  std::string openError;
  errno = 0;
  if (handle->openFile(kxDownloadFileHandle::mode_not_exist_failed, openError)) {
    FK_DEBUG("_tmpHandle->openFile(mode_not_exist_failed)");
    return handle;
  }
  int err = errno ? errno : ENOENT;
  if (create) {
    errno = 0;
    openError.clear();
    if (handle->openFile(kxDownloadFileHandle::mode_not_exist_create, openError)) {
      FK_DEBUG("_tmpHandle->openFile(mode_not_exist_create)");
      return handle;
    }
    err = errno ? errno : EIO;
  }
  error = openError;
  FK_DEBUG("create file failed! path=%s err=%s", path.c_str(), openError.c_str());
  handle->closeFile();
  code = err + fetchkit::kCodeDataOpen;
  return nullptr;
}

void DownloadFileHandle::reserve(int64_t size, const KeptRanges& kept) {
  m_reserved = 0;
  if (size <= 0) return;
  const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  // The free space is checked and taken as one step among every engine of
  // this user that reserves on this file system, whatever its folder: the
  // file system's lock. Without it the bound is not kept, so nothing is
  // reserved.
  const fetchkit::FileSystemLock diskLock(st.st_dev);
  if (!diskLock.held()) {
    FK_DEBUG("not reserved! path=%s %s", m_temp.c_str(), diskLock.error().c_str());
    ::close(fd);
    return;
  }
  // The folder's lock as well (released when closed), for engines that lock
  // only the folder they reserve in.
  const std::string folder = m_temp.substr(0, m_temp.find_last_of('/') + 1);
  const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    while (::flock(folderFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  auto done = [&] {
    ::close(fd);
    if (folderFd >= 0) ::close(folderFd);
  };
  struct statvfs vfs {};
  if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &vfs) != 0) {
    done();
    return;
  }
  // Only a reservation that fits with room to spare on the disk: a declared
  // size is the server's word, and blocks held here are taken from every
  // other writer. Without one the download goes on, allocating as it writes.
  const int64_t unit = static_cast<int64_t>(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
  const int64_t total = static_cast<int64_t>(vfs.f_blocks) * unit;
  const int64_t avail = static_cast<int64_t>(vfs.f_bavail) * unit;
  const int64_t room = std::min<int64_t>(total / 20, kReserveRoomMax);
  const int64_t more = size - static_cast<int64_t>(st.st_blocks) * 512;  // at most this is added
  if (more > 0 && more > avail - room) {
    FK_DEBUG("not reserved! path=%s size=%lld avail=%lld", m_temp.c_str(), static_cast<long long>(size),
             static_cast<long long>(avail));
    done();
    return;
  }
  fetchkit::reserveHook(m_temp.c_str());
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    FK_DEBUG("reserve failed! path=%s err=%d", m_temp.c_str(), errno);
    // A failed reservation may have taken part of its blocks: inside the
    // file and past its end (where ext4 punches no hole). All go back now.
    release(fd, st.st_size, std::max<int64_t>(size, st.st_size), kept);
  } else {
    m_reserved = size;
  }
  done();
}

void DownloadFileHandle::release(int fd, int64_t length, int64_t end, const KeptRanges& kept) {
  if (end <= 0) return;
  // Holes everywhere but the kept ranges: the file's length stays (a resumed
  // task tells a complete file by it), the blocks of what is to be fetched
  // again go back to the disk.
  int64_t at = 0;
  auto punch = [&](int64_t to) {
    if (to > at && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, to - at) != 0)
      FK_DEBUG("give back failed! path=%s err=%d", m_temp.c_str(), errno);
  };
  auto keep = [&](int64_t offset, int64_t size) {
    if (offset >= end) return false;
    punch(offset);
    at = std::max(at, offset + size);
    return true;
  };
  kept.forEach(keep);
  punch(end);
  // Some file systems (ext4) punch no hole past the file's end; a truncation
  // to its own length drops the blocks held there.
  if (length < end && ::ftruncate(fd, static_cast<off_t>(length)) != 0)
    FK_DEBUG("give back failed! path=%s err=%d", m_temp.c_str(), errno);
}

void DownloadFileHandle::giveBack(const KeptRanges& kept) {
  const int64_t reserved = m_reserved;
  m_reserved = 0;
  const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  // Not only the reservation: the ranges not done may hold bytes their slices
  // wrote before the task ended (a failing range can end the task while others
  // are written whole but not yet recorded), fetched again by a resume all the
  // same. So everything outside the done ranges goes back, reserved or not.
  release(fd, st.st_size, std::max<int64_t>(reserved, st.st_size), kept);
  ::close(fd);
}

int DownloadFileHandle::prepare(std::string& error) {
  if (m_tmpHandle) return 0;
  int code = 0;
  m_tmpHandle = openData(m_temp, true, code, error);
  return m_tmpHandle ? 0 : code;
}

int DownloadFileHandle::writeData(int64_t offset, const char* data, size_t length, std::string& error) {
  if (!m_tmpHandle) {
    int code = prepare(error);
    if (code != 0) return code;
  }
  std::lock_guard<std::mutex> lock(*m_writeLock);
  return writeTo(*m_tmpHandle, offset, data, length, error);
}

int DownloadFileHandle::writeTo(kxDownloadFileHandle& handle, int64_t offset, const char* data, size_t length,
                                std::string& error) {
  // The host's write takes 32-bit lengths; a chunk is far below that.
  size_t done = 0;
  while (done < length || length == 0) {
    const uint32_t part = static_cast<uint32_t>(std::min<size_t>(length - done, 1u << 30));
    errno = 0;
    std::string writeError;
    if (!handle.write(static_cast<uint64_t>(offset) + done, data + done, part, writeError)) {
      int err = errno;
      // A handle may fail a write without a system error (a buffered stream
      // whose earlier bytes did not fit): its text then tells little, or
      // "Success". The failure is told as what it is: no space left when the
      // disk has not the room for the write, else the bytes not written.
      if (err == 0) {
        struct statvfs vfs {};
        char none[256];
        if (::statvfs(handle.path().c_str(), &vfs) == 0 &&
            static_cast<uint64_t>(vfs.f_bavail) * (vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize) < part) {
          err = ENOSPC;
          writeError = fetchkit::localisedSystemError(ENOSPC);
        } else if (writeError.empty() || writeError == strerror_r(0, none, sizeof none)) {
          writeError = "short write: " + std::to_string(part) + " bytes at offset " +
                       std::to_string(static_cast<uint64_t>(offset) + done) + " not written";
        }
      }
      if (err == 0) err = EIO;
      error = writeError;
      FK_DEBUG("write file failed! offset=%lld errMsg=%s", static_cast<long long>(offset), writeError.c_str());
      return err + fetchkit::kCodeDataWrite;
    }
    done += part;
    if (length == 0) break;
  }
  return 0;
}

int DownloadFileHandle::renameFile(std::string& error) {
  m_shelf->closeAll();
  if (m_tmpHandle) {
    m_tmpHandle->closeFile();
    m_tmpHandle.reset();
  }
  int err = renameNoReplace(m_temp.c_str(), m_target.c_str());
  if (err != 0) {
    char buf[256];
    error = strerror_r(err, buf, sizeof buf);
    FK_ERROR("renameFile failed! ret = %d", err);
    return err + fetchkit::kCodeDataWrite;
  }
  return 0;
}

bool DownloadFileHandle::removeFile() {
  FK_DEBUG("path=%s removeFile begin", m_target.c_str());
  m_shelf->closeAll();
  if (m_tmpHandle) {
    m_tmpHandle->closeFile();
    m_tmpHandle.reset();
  } else {
    FK_ERROR("path=%s removeFile _tmpHandle", m_target.c_str());
  }
  int ret = ::unlink(m_temp.c_str());
  FK_DEBUG("remove file :%d", ret);
  return ret == 0;
}

void DownloadFileHandle::closeFile() {
  FK_DEBUG("path=%s closeFile begin", m_target.c_str());
  m_shelf->closeAll();
  if (m_tmpHandle) {
    FK_ERROR("path=%s closeFile begin", m_target.c_str());
    m_tmpHandle->closeFile();
    m_tmpHandle.reset();
  }
}
