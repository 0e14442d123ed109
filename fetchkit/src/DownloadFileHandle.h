// The temporary data file of one task (target + ".czdl"), written through the
// host's file handle and moved to the target when every range is done.
// Thread: one at a time (task creation and start, then lane 0).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fetchkit/kxDownloadDelegate.h"
#include "kxByteRanges.h"

// Host handles on one task's data file that its slices are done with, kept
// open for the task's next slices instead of one open and close per range;
// closed when the task ends (moved, removed, stopped or failed). Any thread.
class DataFileShelf {
 public:
  explicit DataFileShelf(std::string path) : m_path(std::move(path)) {}
  ~DataFileShelf() { closeAll(); }

  // A kept handle, or one opened now on the existing file: null on failure,
  // with errno + 30300 in code and the handle's text in error.
  std::unique_ptr<kxDownloadFileHandle> take(int& code, std::string& error);
  // Kept for the next slice until closeAll; closed at once after it.
  void give(std::unique_ptr<kxDownloadFileHandle> handle);
  // Closes every kept handle; later ones are closed when given back.
  void closeAll();
  // Handles kept open now.
  size_t kept();

  DataFileShelf(const DataFileShelf&) = delete;
  DataFileShelf& operator=(const DataFileShelf&) = delete;

 private:
  const std::string m_path;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<kxDownloadFileHandle>> m_idle;  // guarded by m_mutex
  bool m_closed = false;                                      // guarded by m_mutex
};

class DownloadFileHandle {
 public:
  // Asks the host whether the target file exists.
  DownloadFileHandle(const std::string& dir, const std::string& name);
  ~DownloadFileHandle();

  // Opens (or creates) the temporary data file before any slice writes to it;
  // each slice then writes through a handle of its own (kxSliceWriter).
  // 0 or errno + 30300 with the handle's text.
  int prepare(std::string& error);
  // Reserves the file's blocks up to size without changing its length, so
  // that the writes find them allocated; a file system without it is left as
  // it is. Only when the blocks it adds leave a twentieth of the file system
  // (at most kReserveRoomMax) free; else nothing is reserved. The check and
  // the take run under the lock of the file system (FileSystemLock), so
  // reservations of engines side by side (other processes too, in any folder
  // of that file system) keep the bound together; nothing is reserved when
  // that lock cannot be had. A reservation that fails gives back what it
  // took (outside the kept ranges, and past the file's end).
  void reserve(int64_t size, const KeptRanges& kept);
  // A task that ends unfinished (failed or stopped) gives back the blocks
  // outside the kept ranges (offset, length; ascending), its done ones: those
  // of its reservation and those written for ranges not done, with or without
  // a reservation. The file's length and the kept bytes stay.
  void giveBack(const KeptRanges& kept);
  static constexpr int64_t kReserveRoomMax = int64_t{1} << 30;
  int writeData(int64_t offset, const char* data, size_t length, std::string& error);
  int writeData(int64_t offset, const std::string& body, std::string& error) {
    return writeData(offset, body.data(), body.size(), error);
  }
  // Moves the temporary file to the target; never replaces an existing target.
  // Returns 0 or errno + 30400 with the system's text.
  int renameFile(std::string& error);
  bool removeFile();
  void closeFile();

  // Held around every write into the temporary data file, by this object and
  // by the task's slices (kxSliceWriter): one write into the file at a time,
  // and no writer spins in the kernel on the file's own lock.
  const std::shared_ptr<std::mutex>& writeLock() const { return m_writeLock; }
  // The slices' handles on the temporary data file, closed with this file.
  const std::shared_ptr<DataFileShelf>& shelf() const { return m_shelf; }

  bool targetExisted() const { return m_targetExisted; }
  const std::string& targetPath() const { return m_target; }
  const std::string& tempPath() const { return m_temp; }

  static std::string targetPathOf(const std::string& dir, const std::string& name) { return dir + "/" + name; }

  // A host handle on a data file opened for writing: the existing file, or
  // with create a new one when there is none. Null on failure, with
  // errno + 30300 in code and the handle's text in error.
  static std::unique_ptr<kxDownloadFileHandle> openData(const std::string& path, bool create, int& code,
                                                        std::string& error);
  // Writes all bytes at the offset through a host handle: 0, or errno + 30400
  // with the handle's text.
  static int writeTo(kxDownloadFileHandle& handle, int64_t offset, const char* data, size_t length,
                     std::string& error);

  DownloadFileHandle(const DownloadFileHandle&) = delete;
  DownloadFileHandle& operator=(const DownloadFileHandle&) = delete;

 private:
  // Punches holes outside the kept ranges up to end, then drops the blocks
  // past the file's length (length) when end lies beyond it.
  void release(int fd, int64_t length, int64_t end, const KeptRanges& kept);

  std::string m_target;
  std::string m_temp;
  bool m_targetExisted = false;
  std::unique_ptr<kxDownloadFileHandle> m_tmpHandle;
  int64_t m_reserved = 0;  // bytes reserved by this run's start
  const std::shared_ptr<std::mutex> m_writeLock = std::make_shared<std::mutex>();
  const std::shared_ptr<DataFileShelf> m_shelf;
};
