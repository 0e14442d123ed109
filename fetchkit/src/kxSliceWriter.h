// Writes one slice's body into the task's temporary data file at its place as
// the bytes arrive, through a host file handle of the slice's own. Each slice
// writes for itself, so no thread serialises the data of all slices.
//
// libcurl hands the body over in pieces of at most 16 KiB. Written one by one,
// every piece pays the file system's per-write cost (the file's lock, small
// page-cache folios) and six writers queue on the file's lock; so the pieces
// are gathered, while still hot in the cache, into one staging block of
// kStageBytes and written as one aligned write of that size.
//
// Crash-safe order: the bytes are handed to the file system before the GET
// completes (flush(), called by the slice before it reports), and only the
// completion leads to the offset table's record that marks the range done
// (lane 0); a range whose record is not done is fetched again after a crash.
//
// Threads: open and close on the pool worker that runs the slice; write on the
// transport's loop thread; detach on any thread (a task's stop or failure).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fetchkit/kxDownloadDelegate.h"

class kxSliceWriter {
 public:
  // length 0: the size is unknown, the body may be of any length.
  kxSliceWriter(std::string tempPath, int64_t offset, int64_t length);
  ~kxSliceWriter();

  // Opens the temporary data file, which the task has made. 0, or
  // errno + 30300 with the handle's text.
  int open(std::string& error);
  bool isOpen() const;
  // Before each GET of the slice: its body is written from the start again.
  void restart();
  static constexpr size_t kStageBytes = 128 * 1024;

  // Takes the next bytes of the body. False ends the transfer: the slice was
  // let go, the bytes run past the range, or a write failed (see error()).
  bool write(const char* data, size_t length);
  // Writes what is staged. False when the write failed or the slice was let go.
  bool flush();
  // No write starts after this returns, and one under way has ended.
  void detach();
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
  // Held while a write runs; uncontended but for a detach.
  mutable std::mutex m_mutex;
  std::unique_ptr<kxDownloadFileHandle> m_handle;  // guarded by m_mutex
  bool flushLocked();

  std::unique_ptr<char[]> m_stage;                  // guarded by m_mutex
  size_t m_staged = 0;                              // guarded by m_mutex
  int64_t m_written = 0;                            // guarded by m_mutex; in the file
  bool m_detached = false;                          // guarded by m_mutex
  int m_error = 0;                                  // guarded by m_mutex
  std::string m_errorText;                          // guarded by m_mutex
};
