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
      forgetAll();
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
  const int64_t S = static_cast<int64_t>(m_slice);
  {
    // Room for every range the file can hold, at once (a few MiB at most).
    std::lock_guard<std::mutex> lock(m_mutex);
    cover(end / 12);
  }
  std::vector<unsigned char> data;
  int64_t at = 0;
  int64_t loaded = 0;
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
    // The done records of one word of the picture, set together.
    int64_t word = (at / 12) >> 6;
    uint64_t bits = 0;
    auto flush = [&] {
      if (!bits) return;
      Bits& w = m_bits[static_cast<size_t>(word)];
      m_recordedCount += __builtin_popcountll(bits & ~w.recorded);
      m_doneCount += __builtin_popcountll(bits & ~w.done);
      w.recorded |= bits;
      w.done |= bits;
      m_lastRecorded = std::max<int64_t>(m_lastRecorded, word * 64 + 63 - __builtin_clzll(bits));
      loaded += __builtin_popcountll(bits);
      bits = 0;
    };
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
      if (offset != i * S || (m_fileSize > 0 && offset >= m_fileSize)) continue;
      if (i >> 6 != word) {
        flush();
        word = i >> 6;
      }
      bits |= uint64_t{1} << (i & 63);
    }
    flush();
    at += count * 12;
  }
  FK_DEBUG("config loaded! path=%s done=%lld", m_path.c_str(), static_cast<long long>(loaded));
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

int64_t DownloadOffsetTable::rangeCount() const {
  const int64_t S = static_cast<int64_t>(m_slice);
  const int64_t size = std::min(m_fileSize, kMaxFileSize);
  return size > 0 ? size / S + (size % S != 0) : 1;
}

int64_t DownloadOffsetTable::maxLength() const {
  const int64_t ranges = rangeCount();
  return ranges > INT64_MAX / 12 ? INT64_MAX : ranges * 12;
}

void DownloadOffsetTable::cover(int64_t count) {
  const size_t words = static_cast<size_t>((count + 63) / 64);
  if (words <= m_bits.size()) return;
  // Doubling, up to the words of the task's ranges: a fresh download grows
  // its picture in a few steps, never past what its table can hold.
  const size_t most = static_cast<size_t>((rangeCount() + 63) / 64);
  m_bits.resize(std::max(words, std::min(most, m_bits.size() * 2)));
}

void DownloadOffsetTable::record(int64_t index, bool done) {
  cover(index + 1);
  Bits& word = m_bits[static_cast<size_t>(index >> 6)];
  const uint64_t mask = uint64_t{1} << (index & 63);
  if (!(word.recorded & mask)) {
    word.recorded |= mask;
    ++m_recordedCount;
  }
  if (done && !(word.done & mask)) {
    word.done |= mask;
    ++m_doneCount;
  }
  m_lastRecorded = std::max(m_lastRecorded, index);
}

bool DownloadOffsetTable::isRecorded(int64_t index) const {
  const size_t word = static_cast<size_t>(index >> 6);
  return index >= 0 && word < m_bits.size() && (m_bits[word].recorded >> (index & 63) & 1);
}

bool DownloadOffsetTable::isDone(int64_t index) const {
  const size_t word = static_cast<size_t>(index >> 6);
  return index >= 0 && word < m_bits.size() && (m_bits[word].done >> (index & 63) & 1);
}

int64_t DownloadOffsetTable::findBit(bool doneBit, int64_t from, int64_t end, bool value) const {
  int64_t i = std::max<int64_t>(from, 0);
  while (i < end) {
    const size_t w = static_cast<size_t>(i >> 6);
    if (w >= m_bits.size()) return value ? end : i;  // nothing recorded from here on
    uint64_t word = doneBit ? m_bits[w].done : m_bits[w].recorded;
    if (!value) word = ~word;
    word &= ~uint64_t{0} << (i & 63);
    if (word) return std::min<int64_t>(end, (static_cast<int64_t>(w) << 6) + __builtin_ctzll(word));
    i = (static_cast<int64_t>(w) + 1) << 6;
  }
  return end;
}

void DownloadOffsetTable::forgetAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Bits>().swap(m_bits);
  m_recordedCount = 0;
  m_doneCount = 0;
  m_lastRecorded = -1;
  m_recordedBelow = 0;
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
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool empty = m_recordedCount == 0;
    if (F == 0) {
      if (!empty) {
        got = false;
        return 0;
      }
      range = OffsetRecord{0, kTaken, 0};
      record(0, false);
      FK_DEBUG("apply! %ld,%d,%d", 0L, 0, 0);
      return 0;
    }
    const int64_t last = m_lastRecorded;
    if (empty) {
      range = OffsetRecord{0, kTaken, rangeSize(0)};
    } else if (last * S + S < F) {
      range = OffsetRecord{(last + 1) * S, kTaken, rangeSize((last + 1) * S)};
    } else if (!isRecorded(0)) {
      range = OffsetRecord{0, kTaken, rangeSize(0)};
    } else {
      // The range at the last record reaches the end: the first range below
      // it with no record is the hole. Ranges are only ever added, so the
      // search goes on from where the last one stopped.
      const int64_t hole = findBit(false, m_recordedBelow, last, false);
      m_recordedBelow = hole;
      if (hole >= last) {
        got = false;
        return 0;
      }
      const int64_t next = findBit(false, hole, last + 1, true);
      FK_DEBUG("hole offset offset=%lld lastoffset=%lld", static_cast<long long>(next * S),
               static_cast<long long>((hole - 1) * S));
      range = OffsetRecord{hole * S, kTaken, rangeSize(hole * S)};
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
    record(range.offset / S, false);
  }
  FK_DEBUG("apply! %ld,%d,%d", static_cast<long>(range.offset), range.status, range.size);
  return 0;
}

int DownloadOffsetTable::updateConfig(int64_t offset, std::string& error) {
  FK_DEBUG("update! offset=%ld, status=%d", static_cast<long>(offset), kDone);
  if (m_fileSize == 0) return 0;
  {
    const int64_t S = static_cast<int64_t>(m_slice);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (offset % S == 0 && isRecorded(offset / S)) record(offset / S, true);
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
  if (m_recordedCount == 0) return false;
  const int64_t S = static_cast<int64_t>(m_slice);
  // Every range recorded lies below the file's end: the download is complete
  // when as many are done as the file has ranges.
  if (m_doneCount < (m_fileSize + S - 1) / S) return false;
  FK_DEBUG("finish Download");
  return true;
}

bool DownloadOffsetTable::isCompleteOnDisk() {
  if (m_fileSize <= 0) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recordedCount == 0 || !isRecorded(0)) return false;
  }
  return isFinishDownload();
}

int64_t DownloadOffsetTable::doneBytes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int64_t S = static_cast<int64_t>(m_slice);
  int64_t sum = m_doneCount * S;
  // The last range ends with the file.
  if (m_fileSize > 0) {
    const int64_t last = (m_fileSize - 1) / S;
    if (isDone(last)) sum -= S - rangeSize(last * S);
  }
  return sum;
}

void DownloadOffsetTable::walkDone(void* table, const RangeVisitor& visit) {
  auto* t = static_cast<DownloadOffsetTable*>(table);
  const int64_t S = static_cast<int64_t>(t->m_slice);
  std::lock_guard<std::mutex> lock(t->m_mutex);
  const int64_t end = static_cast<int64_t>(t->m_bits.size()) * 64;
  for (int64_t i = 0; i < end;) {
    const int64_t first = t->findBit(true, i, end, true);
    if (first >= end) return;
    const int64_t past = t->findBit(true, first, end, false);
    int64_t length = (past - first) * S;
    if (t->m_fileSize > 0) length = std::min(past * S, t->m_fileSize) - first * S;
    if (!visit(first * S, length)) return;
    i = past;
  }
}

KeptRanges DownloadOffsetTable::doneRuns() { return KeptRanges(this, &walkDone); }

std::vector<std::pair<int64_t, int64_t>> DownloadOffsetTable::doneRanges() {
  std::vector<std::pair<int64_t, int64_t>> done;
  auto add = [&](int64_t offset, int64_t length) {
    done.emplace_back(offset, length);
    return true;
  };
  doneRuns().forEach(add);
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
  forgetAll();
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
