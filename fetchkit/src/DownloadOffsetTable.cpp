#include "DownloadOffsetTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxErrorText.h"
#include "kxLog.h"

namespace {

std::string systemText(int err) {
  char buf[256];
  return std::string(strerror_r(err, buf, sizeof buf));
}

void encode(unsigned char* out, int64_t offset, int32_t status) {
  uint64_t o = static_cast<uint64_t>(offset);
  uint32_t s = static_cast<uint32_t>(status);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(o >> (8 * i));
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<unsigned char>(s >> (8 * i));
}

void decode(const unsigned char* in, int64_t& offset, int32_t& status) {
  uint64_t o = 0;
  uint32_t s = 0;
  for (int i = 0; i < 8; ++i) o |= static_cast<uint64_t>(in[i]) << (8 * i);
  for (int i = 0; i < 4; ++i) s |= static_cast<uint32_t>(in[8 + i]) << (8 * i);
  offset = static_cast<int64_t>(o);
  status = static_cast<int32_t>(s);
}

}  // namespace

std::string DownloadOffsetTable::tablePath(const std::string& dir, const std::string& name, uint64_t sliceSize) {
  return dir + "/" + name + "v" + std::to_string(sliceSize >> 19) + ".czcfg";
}

DownloadOffsetTable::DownloadOffsetTable(const std::string& dir, const std::string& name, int64_t fileSize,
                                         uint64_t sliceSize)
    : m_fileSize(fileSize), m_path(tablePath(dir, name, sliceSize)), m_slice(sliceSize ? sliceSize : 524288) {
  FK_DEBUG("path=%s fileSize=%lld", m_path.c_str(), static_cast<long long>(fileSize));
}

DownloadOffsetTable::~DownloadOffsetTable() {
  if (m_fd >= 0) ::close(m_fd);
}

int32_t DownloadOffsetTable::rangeSize(int64_t offset) const {
  int64_t s = static_cast<int64_t>(m_slice);
  if (m_fileSize > 0) s = std::min<int64_t>(s, m_fileSize - offset);
  return static_cast<int32_t>(std::max<int64_t>(s, 0));
}

int DownloadOffsetTable::parseOffsetTable(std::string& error) {
  if (m_fd < 0) m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  if (m_fd >= 0) {
    struct stat st {};
    ::fstat(m_fd, &st);
    const int64_t length = st.st_size;
    // The task's ranges bound a table this engine writes: one record each
    // (one for a body of unknown size). A longer file is damaged; it is not
    // read (it may be any size, even sparse) and the task starts afresh.
    if (length > maxLength()) {
      FK_ERROR("damaged config! path=%s length=%lld max=%lld", m_path.c_str(), static_cast<long long>(length),
               static_cast<long long>(maxLength()));
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
      }
      if (::ftruncate(m_fd, 0) == 0) return writeEmpty(error);
      const int err = errno ? errno : EIO;
      error = systemText(err);
      FK_ERROR("write config error! path=%s err=%s", m_path.c_str(), error.c_str());
      return err + fetchkit::kCodeTableWrite;
    }
    loadRecords(length);
    return 0;
  }
  m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (m_fd < 0) {
    int err = errno;
    error = fetchkit::localisedSystemError(err);
    FK_ERROR("create config error! path=%s err=%s", m_path.c_str(), error.c_str());
    return err + fetchkit::kCodeTableCreate;
  }
  return writeEmpty(error);
}

void DownloadOffsetTable::loadRecords(int64_t length) {
  // A record cut short at the end (a crash during its write) is ignored.
  const int64_t end = length / 12 * 12;
  const int64_t chunk = kReadRecords * 12;
  std::vector<unsigned char> data;
  int64_t at = 0;
  while (at < end) {
    // Runs never written hold no record to keep: skip to the next data.
    const off_t next = ::lseek(m_fd, static_cast<off_t>(at), SEEK_DATA);
    if (next < 0) {
      if (errno == ENXIO) break;  // nothing but a hole up to the end
    } else if (next > at) {
      at = std::min<int64_t>(end, next / 12 * 12);
      if (at >= end) break;
    }
    const int64_t want = std::min(chunk, end - at);
    if (data.size() < static_cast<size_t>(want)) data.resize(static_cast<size_t>(want));
    ssize_t got;
    do {
      got = ::pread(m_fd, data.data(), static_cast<size_t>(want), static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    // What cannot be read is fetched again, as a table never written.
    if (got < 0) {
      FK_ERROR("read config error! path=%s err=%s", m_path.c_str(), systemText(errno).c_str());
      break;
    }
    const int64_t count = got / 12;
    if (count == 0) break;  // the file ended meanwhile
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int64_t r = 0; r < count; ++r) {
      const int64_t i = at / 12 + r;
      int64_t offset;
      int32_t status;
      decode(&data[static_cast<size_t>(r * 12)], offset, status);
      // Only done ranges are kept: a taken one was cut short, and any other
      // status is not one this table writes; either range is fetched again
      // (a range kept as neither would never be taken nor finish the task).
      if (status != kDone) continue;
      // A record that does not describe the range of its own position cannot
      // have been written by this table; trusting it would skip real data.
      if (offset != i * static_cast<int64_t>(m_slice) || (m_fileSize > 0 && offset >= m_fileSize)) continue;
      m_records[offset] = OffsetRecord{offset, status, rangeSize(offset)};
      FK_DEBUG("offset=%lld status=%d size=%d", static_cast<long long>(offset), status, rangeSize(offset));
    }
    at += count * 12;
  }
}

int DownloadOffsetTable::writeEmpty(std::string& error) {
  unsigned char zero[12] = {};
  if (::pwrite(m_fd, zero, sizeof zero, 0) != static_cast<ssize_t>(sizeof zero)) {
    int err = errno ? errno : EIO;
    error = systemText(err);
    FK_ERROR("write config error! path=%s err=%s", m_path.c_str(), error.c_str());
    return err + fetchkit::kCodeTableWrite;
  }
  return 0;
}

int64_t DownloadOffsetTable::maxLength() const {
  const int64_t S = static_cast<int64_t>(m_slice);
  const int64_t size = std::min(m_fileSize, kMaxFileSize);
  const int64_t ranges = size > 0 ? size / S + (size % S != 0) : 1;
  return ranges > INT64_MAX / 12 ? INT64_MAX : ranges * 12;
}

int DownloadOffsetTable::writeRecord(int64_t offset, int32_t status) {
  unsigned char rec[12];
  encode(rec, offset, status);
  const off_t at = static_cast<off_t>((offset / static_cast<int64_t>(m_slice)) * 12);
  errno = 0;
  if (m_fd < 0) return EBADF;
  if (::pwrite(m_fd, rec, sizeof rec, at) != static_cast<ssize_t>(sizeof rec)) return errno ? errno : EIO;
  return 0;
}

int DownloadOffsetTable::applyNewOffset(OffsetRecord& range, std::string& error, bool& got) {
  got = true;
  error.clear();
  const int64_t S = static_cast<int64_t>(m_slice);
  const int64_t F = m_fileSize;
  bool empty, holeSearch = false;
  int64_t first = 0, last = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    empty = m_records.empty();
    if (!empty) {
      first = m_records.begin()->first;
      last = m_records.rbegin()->first;
    }
  }
  if (F == 0) {
    if (!empty) {
      got = false;
      return 0;
    }
    range = OffsetRecord{0, kTaken, 0};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records[0] = range;
    FK_DEBUG("apply! %ld,%d,%d", 0L, 0, 0);
    return 0;
  }
  if (empty) {
    range = OffsetRecord{0, kTaken, rangeSize(0)};
  } else if (last + S < F) {
    range = OffsetRecord{last + S, kTaken, rangeSize(last + S)};
  } else if (first != 0) {
    range = OffsetRecord{0, kTaken, rangeSize(0)};
  } else {
    holeSearch = true;
  }
  if (holeSearch) {
    // The range at the last record reaches the end: look for a hole, on a copy.
    std::map<int64_t, OffsetRecord> records;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      records = m_records;
    }
    int64_t d = 0;
    bool found = false;
    for (const auto& [k, rec] : records) {
      if (S < k - d) {
        FK_DEBUG("hole offset offset=%lld lastoffset=%lld", static_cast<long long>(k), static_cast<long long>(d));
        range = OffsetRecord{d + S, kTaken, rangeSize(d + S)};
        found = true;
        break;
      }
      d = k;
    }
    if (!found) {
      got = false;
      return 0;
    }
  }
  if (int err = writeRecord(range.offset, kTaken)) {
    error = systemText(err);
    FK_DEBUG("write cfg failed! err=%s", error.c_str());
    got = false;
    return err + fetchkit::kCodeTableWrite;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records[range.offset] = range;
  }
  FK_DEBUG("apply! %ld,%d,%d", static_cast<long>(range.offset), range.status, range.size);
  return 0;
}

int DownloadOffsetTable::updateConfig(int64_t offset, std::string& error) {
  FK_DEBUG("update! offset=%ld, status=%d", static_cast<long>(offset), kDone);
  if (m_fileSize == 0) return 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_records.find(offset);
    if (it != m_records.end()) it->second.status = kDone;
  }
  if (int err = writeRecord(offset, kDone)) {
    error = systemText(err);
    FK_DEBUG("write cfg failed! path=%lld err=%s", static_cast<long long>(offset), error.c_str());
    return err + fetchkit::kCodeTableWrite;
  }
  return 0;
}

bool DownloadOffsetTable::isFinishDownload() {
  if (m_fileSize == 0) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_records.empty()) return false;
  const int64_t S = static_cast<int64_t>(m_slice);
  // Fewer records than ranges: some range has none (no walk over them all at
  // every finished slice).
  if (static_cast<int64_t>(m_records.size()) < (m_fileSize + S - 1) / S) return false;
  if (S < m_fileSize - m_records.rbegin()->first) return false;
  int64_t p = 0;
  for (const auto& [k, rec] : m_records) {
    if (rec.status != kDone) return false;
    if (S < k - p) {
      FK_ERROR("download looped!!! offset=%lld lastoffset=%lld", static_cast<long long>(k), static_cast<long long>(p));
      return false;
    }
    p = k;
  }
  FK_DEBUG("finish Download");
  return true;
}

bool DownloadOffsetTable::isCompleteOnDisk() {
  if (m_fileSize <= 0) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_records.empty() || m_records.begin()->first != 0) return false;
  }
  return isFinishDownload();
}

int64_t DownloadOffsetTable::doneBytes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  int64_t sum = 0;
  for (const auto& [k, rec] : m_records)
    if (rec.status == kDone) sum += rec.size;
  return sum;
}

std::vector<std::pair<int64_t, int64_t>> DownloadOffsetTable::doneRanges() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::pair<int64_t, int64_t>> done;
  for (const auto& [k, rec] : m_records)
    if (rec.status == kDone) done.emplace_back(k, rec.size);
  return done;
}

void DownloadOffsetTable::closeOffsetTable() {
  FK_DEBUG("path=%s closeOffsetTable begin", m_path.c_str());
  if (m_fd >= 0) {
    FK_ERROR("path=%s closeOffsetTable _cfgHandle.is_open", m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
  }
}

int DownloadOffsetTable::resetOffsetTable() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  int ret = ::unlink(m_path.c_str());
  if (ret != 0) {
    FK_ERROR("remove file failed! path=%s ret=%d", m_path.c_str(), ret);
    return fetchkit::kCodeTableReset;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
  }
  std::string fresh;
  return parseOffsetTable(fresh);
}

bool DownloadOffsetTable::removeTable() {
  FK_DEBUG("path=%s removeTable begin", m_path.c_str());
  if (m_fd >= 0) {
    FK_DEBUG("path=%s removeTable is_open", m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
  }
  int ret = ::unlink(m_path.c_str());
  FK_DEBUG("remove config table :%d", ret);
  return ret == 0;
}
