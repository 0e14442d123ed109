// The offset table of one task: a file of 12-byte little-endian records
// (64-bit offset, 32-bit status: 0 taken, 2 done), the record of the range at
// offset o at byte (o / S) * 12, beside its picture in memory: two bits a
// range (recorded, done), so that a table at the engine's bound (2^25 ranges
// of 512 KiB) takes 8 MiB whatever its records.
// Thread: one thread at a time (task start, then lane 0); the picture is also
// read for done bytes under the table's mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kxByteRanges.h"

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
  // The done ranges as runs of adjacent ranges (offset, length), ascending,
  // walked in place under the table's mutex: nothing is copied or allocated.
  // Valid while the table lives and is not changed.
  KeptRanges doneRuns();
  // The same runs as a list.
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

  // The ranges of the task's size (one for a body of unknown size), at most
  // those of kMaxFileSize.
  int64_t rangeCount() const;

  // The picture, under m_mutex. Range i (at offset i * S) is recorded when
  // taken or done; done implies recorded. 64 ranges a word pair, grown as
  // ranges are recorded (one resize, so a failed one leaves it as it was).
  struct Bits {
    uint64_t recorded = 0;
    uint64_t done = 0;
  };
  void record(int64_t index, bool done);  // may throw std::bad_alloc
  // Room for the ranges below count; may throw std::bad_alloc.
  void cover(int64_t count);
  bool isRecorded(int64_t index) const;
  bool isDone(int64_t index) const;
  // The first index in [from, end) whose done (or recorded) bit is value;
  // end when there is none.
  int64_t findBit(bool doneBit, int64_t from, int64_t end, bool value) const;
  void forgetAll();
  static void walkDone(void* table, const RangeVisitor& visit);

  int64_t m_fileSize;
  int m_fd = -1;
  std::string m_path;
  std::vector<Bits> m_bits;
  int64_t m_recordedCount = 0;
  int64_t m_doneCount = 0;
  int64_t m_lastRecorded = -1;  // the largest recorded index, -1 when none
  int64_t m_recordedBelow = 0;  // every index below it is recorded
  std::mutex m_mutex;
  uint64_t m_slice;
};
