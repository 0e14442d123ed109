// The offset table of one task: a file of 12-byte little-endian records
// (64-bit offset, 32-bit status: 0 taken, 2 done), the record of the range at
// offset o at byte (o / S) * 12, beside an in-memory map of the records.
// Thread: one thread at a time (task start, then lane 0); the map is also read
// for done bytes under the table's mutex.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct OffsetRecord {
  int64_t offset = 0;
  int32_t status = 0;
  int32_t size = 0;
};

class DownloadOffsetTable {
 public:
  static constexpr int32_t kTaken = 0;
  static constexpr int32_t kDone = 2;
  // The largest file this engine fetches: 16 TiB, what ext4 (4 KiB blocks)
  // and NTFS (4 KiB clusters), the default file systems of the client's
  // platforms, hold in one file. It bounds every table this engine writes
  // (kMaxFileSize / S records) whatever size a task declares.
  static constexpr int64_t kMaxFileSize = int64_t{1} << 44;
  // Records read from the table at a time.
  static constexpr int64_t kReadRecords = 65536;

  DownloadOffsetTable(const std::string& dir, const std::string& name, int64_t fileSize, uint64_t sliceSize);
  ~DownloadOffsetTable();

  // Opens or creates the table and loads its done records, read in bounded
  // chunks and only where the file holds data (never-written runs read as
  // zeros, records to be ignored). A file longer than the task's ranges need
  // (damaged) is emptied unread: the task starts afresh.
  int parseOffsetTable(std::string& error);
  // Takes the next missing range and records it (status 0) before returning it.
  int applyNewOffset(OffsetRecord& range, std::string& error, bool& got);
  // Marks the range at offset done.
  int updateConfig(int64_t offset, std::string& error);
  bool isFinishDownload();
  // True when the table holds a done record for every range of a known size.
  bool isCompleteOnDisk();
  int64_t doneBytes();
  // The done ranges (offset, size), ascending.
  std::vector<std::pair<int64_t, int64_t>> doneRanges();
  void closeOffsetTable();
  int resetOffsetTable();
  bool removeTable();

  const std::string& path() const { return m_path; }
  int64_t fileSize() const { return m_fileSize; }
  uint64_t sliceSize() const { return m_slice; }

  static std::string tablePath(const std::string& dir, const std::string& name, uint64_t sliceSize);

  DownloadOffsetTable(const DownloadOffsetTable&) = delete;
  DownloadOffsetTable& operator=(const DownloadOffsetTable&) = delete;

 private:
  int writeRecord(int64_t offset, int32_t status);  // 0 or errno
  // The table as a new one (one zero record): 0 or errno + 30200.
  int writeEmpty(std::string& error);
  // Loads the done records of the table's first length bytes.
  void loadRecords(int64_t length);
  // The length of the longest table of the task's ranges (at most the one of
  // kMaxFileSize).
  int64_t maxLength() const;
  int32_t rangeSize(int64_t offset) const;

  int64_t m_fileSize;
  int m_fd = -1;
  std::string m_path;
  std::map<int64_t, OffsetRecord> m_records;
  std::mutex m_mutex;
  uint64_t m_slice;
};
