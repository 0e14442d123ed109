// Writes one slice's body into the task's temporary data file at its place as
// the bytes arrive, through a host file handle of the slice's own. Each slice
// writes for itself, so no thread serialises the data of all slices.
//
// libcurl hands the body over in pieces of at most 16 KiB. Written one by one,
// every piece pays the file system's per-write cost (the file's lock, small
// page-cache folios); so the pieces are gathered, while still hot in the
// cache, into one staging block and written in writes of kStageBytes or
// more, straight from the block.
//
// The file system lets one write into a file run at a time (the inode's
// lock), and a writer that finds it taken spins in the kernel while the owner
// copies: with six slices on one file that spinning cost up to several times
// the CPU of the writes themselves on a busy machine. So the slices of one file
// share a lock of ours (the task's, one per data file) held around each
// write. A writer that finds it taken does not wait: it stages on (its block
// holds kStageLimit) and tries again with its next piece; only a full block,
// or the range's last bytes, wait for the lock, asleep. Six slices on one
// file thus rarely sleep at all (each sleep is a futex round trip and two
// context switches), and never spin. The lock serialises nothing that the
// file system would not; slices of other files never wait for it.
//
// Crash-safe order: the bytes are handed to the file system before the GET
// completes (flush(), called by the slice before it reports), and only the
// completion leads to the offset table's record that marks the range done
// (lane 0); a range whose record is not done is fetched again after a crash.
//
// The host handle comes from the task's shelf (DataFileShelf) and goes back to
// it when the slice is done with it, so the task's next slice writes through
// it without opening the file again.
//
// Threads: open, write and close on the transport's loop thread (the first
// open of a run of slices on the pool worker that starts it); detach on any
// thread (a task's stop or failure).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fetchkit/kxDownloadDelegate.h"

class DataFileShelf;

class kxSliceWriter {
 public:
  // length 0: the size is unknown, the body may be of any length. fileLock:
  // shared by every writer of the file (null: no other writer shares it).
  // shelf: where the handle comes from and goes back to (null: opened and
  // closed by this writer).
  kxSliceWriter(std::string tempPath, int64_t offset, int64_t length, std::shared_ptr<std::mutex> fileLock,
                std::shared_ptr<DataFileShelf> shelf = nullptr);
  ~kxSliceWriter();

  // Opens the temporary data file, which the task has made. 0, or
  // errno + 30300 with the handle's text.
  int open(std::string& error);
  bool isOpen() const;
  // Before each GET of the slice: its body is written from the start again.
  void restart();
  // A write is tried once this much is staged; a block holds kStageLimit.
  static constexpr size_t kStageBytes = 128 * 1024;
  static constexpr size_t kStageLimit = 2 * kStageBytes;

  // Takes the next bytes of the body. False ends the transfer: the slice was
  // let go, the bytes run past the range, or a write failed (see error()).
  bool write(const char* data, size_t length);
  // Writes what is staged. False when the write failed or the slice was let go.
  bool flush();
  // No write starts after this returns, and one under way has ended.
  void detach();
  // Done with the file: the handle goes back to the shelf (closed instead
  // after a failed write, or without a shelf).
  void close();

  // Bytes of the current GET in the file so far (flushed).
  int64_t written() const;
  // errno + 30400 of a failed write with the handle's text, else 0.
  int error(std::string& text) const;

  kxSliceWriter(const kxSliceWriter&) = delete;
  kxSliceWriter& operator=(const kxSliceWriter&) = delete;

 private:
  const std::string m_path;
  const int64_t m_offset;
  const int64_t m_length;
  // Held around each write into the file, inside m_mutex.
  const std::shared_ptr<std::mutex> m_fileLock;
  const std::shared_ptr<DataFileShelf> m_shelf;
  // Held while a piece is taken (with the write it may lead to); uncontended
  // but for a detach.
  mutable std::mutex m_mutex;
  std::unique_ptr<kxDownloadFileHandle> m_handle;  // guarded by m_mutex
  // Writes what is staged, under the file's lock; without wait only when the
  // lock is free (else nothing is written and true returned).
  bool flushLocked(bool wait = true);

  std::unique_ptr<char[]> m_stage;                  // guarded by m_mutex
  size_t m_staged = 0;                              // guarded by m_mutex
  int64_t m_written = 0;                            // guarded by m_mutex; in the file
  bool m_detached = false;                          // guarded by m_mutex
  int m_error = 0;                                  // guarded by m_mutex
  std::string m_errorText;                          // guarded by m_mutex
};
