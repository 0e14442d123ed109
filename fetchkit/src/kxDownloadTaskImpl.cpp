#include "kxDownloadTaskImpl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <numeric>

#include "kxDownloadThreadPool.h"
#include "kxErrorText.h"
#include "kxFetchKitPrv.h"
#include "kxLog.h"
#include "kxSha1.h"
#include "kxWorkLane.h"

namespace {

bool fileSizeOf(const std::string& path, int64_t& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  size = st.st_size;
  return true;
}

}  // namespace

kxDownloadTaskImpl::kxDownloadTaskImpl(const std::string& dir, const std::string& name, int64_t fileSize,
                                       std::vector<kxUrlCandidate> candidates,
                                       std::map<std::string, std::string> headers, const std::string& key,
                                       int priority, const std::string& sha)
    : m_table(dir, name, fileSize, kxFetchKitPrv::sharedInstance()->sliceSize.load()),
      m_file(dir, name),
      m_name(name),
      m_priority(priority),
      m_key(key),
      m_candidates(std::move(candidates)),
      m_fileSize(fileSize),
      m_headers(std::move(headers)),
      m_sha(sha) {
  m_progressInfo.lastReportTime = fetchkit::steadyClockMs();
}

kxDownloadTaskImpl::~kxDownloadTaskImpl() { m_table.closeOffsetTable(); }

void kxDownloadTaskImpl::setCallbacks(ProgressCallback progress, FinishCallback finish, CancelCallback cancel) {
  m_progress = std::move(progress);
  m_finish = std::move(finish);
  m_cancel = std::move(cancel);
}

std::shared_ptr<kxDownloadSlice> kxDownloadTaskImpl::makeSlice(const OffsetRecord& range) {
  return kxDownloadSlice::sliceFactory(m_candidates, range.offset, range.size, m_priority, m_headers,
                                       shared_from_this(), m_file.tempPath(), m_file.writeLock(), m_file.shelf());
}

void kxDownloadTaskImpl::finish(int code, const std::string& message) {
  m_ended.store(true);
  if (m_finish) m_finish(m_key, static_cast<uint32_t>(code), message, m_file.targetPath());
}

void kxDownloadTaskImpl::startTask() {
  std::lock_guard<std::mutex> work(m_work);
  // The host's process outlives any task: memory it cannot have for one
  // (a table's records, the slices) ends that task, never the process.
  try {
    start();
  } catch (const std::bad_alloc&) {
    failForMemory(fetchkit::kCodeTableCreate + ENOMEM, -1);
  }
}

void kxDownloadTaskImpl::failForMemory(int code, int64_t offset) {
  // The failure walks the table in place (nothing of it is copied); its log
  // line and report still need a few small blocks. When not even those are
  // to be had, the task ends unreported: the host's process goes on.
  try {
    if (offset < 0)
      FK_ERROR("out of memory! key=%s", m_key.c_str());
    else
      FK_ERROR("out of memory! key=%s offset=%lld", m_key.c_str(), static_cast<long long>(offset));
    if (!m_ended.load()) fail(code, fetchkit::localisedSystemError(ENOMEM));
  } catch (const std::bad_alloc&) {
    m_ended.store(true);
  }
}

void kxDownloadTaskImpl::start() {
  // The name is the file's own name in its folder: a name with a separator
  // (or "." / "..") would put the files elsewhere.
  if (m_name.empty() || m_name == "." || m_name == ".." || m_name.find('/') != std::string::npos ||
      m_name.find('\0') != std::string::npos) {
    FK_ERROR("invalid file name! key=%s", m_key.c_str());
    finish(fetchkit::kCodeDataOpen + EINVAL, fetchkit::invalidNameText(kxFetchKitPrv::sharedInstance()->english.load()));
    return;
  }
  // A declared size beyond what a file system holds can never be written:
  // the task ends before it opens or reads anything for it.
  if (m_fileSize.load() > DownloadOffsetTable::kMaxFileSize) {
    FK_ERROR("file too large! key=%s size=%lld max=%lld", m_key.c_str(), static_cast<long long>(m_fileSize.load()),
             static_cast<long long>(DownloadOffsetTable::kMaxFileSize));
    finish(fetchkit::kCodeDataOpen + EFBIG, fetchkit::localisedSystemError(EFBIG));
    return;
  }
  std::string error;
  int code = m_table.parseOffsetTable(error);
  if (code != 0) {
    FK_ERROR("config parse failed! key=%s errcode=%d", m_key.c_str(), code);
    finish(code, error);
    return;
  }
  if (m_file.targetExisted()) {
    FK_ERROR("file already exist! key=%s errcode=%d", m_key.c_str(), 0);
    finish(0, "");
    return;
  }
  // Every range done in an earlier run, but the file never moved to its
  // target: finish the move instead of fetching it all again.
  int64_t tempSize = -1;
  if (m_table.isCompleteOnDisk() && fileSizeOf(m_file.tempPath(), tempSize) && tempSize == m_table.fileSize()) {
    m_running.store(true);
    std::weak_ptr<kxDownloadTaskImpl> weak = shared_from_this();
    kxWorkLanes::post(kxWorkLanes::kTaskLane, [weak] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard<std::mutex> work(self->m_work);
      if (self->m_ended.load()) return;
      self->complete(0);
    });
    return;
  }
  // A body of unknown size cannot resume: it is fetched afresh into an empty file.
  if (m_fileSize.load() == 0) ::unlink(m_file.tempPath().c_str());
  // The file exists before any slice opens it: slices only ever open it.
  code = m_file.prepare(error);
  if (code != 0) {
    FK_ERROR("create file failed! key=%s errcode=%d", m_key.c_str(), code);
    finish(code, error);
    return;
  }
  // The file system then finds every block of the writes allocated (a
  // delayed allocation per block cost more CPU than the whole reservation).
  m_file.reserve(m_fileSize.load(), m_table.doneRuns());

  m_progressInfo.startBytes = m_table.doneBytes();
  m_progressInfo.lastReportedBytes = m_progressInfo.startBytes;

  const int workers = fetchkit::workersOf(m_priority);
  std::vector<std::shared_ptr<kxDownloadSlice>> slices;
  for (int i = 0; i < workers; ++i) {
    OffsetRecord range;
    bool got = false;
    code = m_table.applyNewOffset(range, error, got);
    if (code != 0) {
      finish(code, error);
      return;
    }
    if (got) slices.push_back(makeSlice(range));
  }
  if (slices.empty()) {
    code = m_table.resetOffsetTable();
    if (code != 0) {
      FK_ERROR("config parse failed! key=%s errcode=%d", m_key.c_str(), code);
      finish(code, "");
      return;
    }
    m_progressInfo.startBytes = 0;
    m_progressInfo.lastReportedBytes = 0;
    OffsetRecord range;
    bool got = false;
    code = m_table.applyNewOffset(range, error, got);
    if (code != 0) {
      finish(code, error);
      return;
    }
    if (got) slices.push_back(makeSlice(range));
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& s : slices) m_slices[s->offset()] = s;
  }
  kxDownloadThreadPool::sharedInstance()->enqueue(slices);
  m_running.store(true);
}

void kxDownloadTaskImpl::detachSlices() {
  std::map<int64_t, std::shared_ptr<kxDownloadSlice>> slices;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    slices.swap(m_slices);
  }
  for (auto& [offset, slice] : slices) slice->detach();
}

void kxDownloadTaskImpl::stop() {
  m_ended.store(true);
  auto* pool = kxDownloadThreadPool::sharedInstance();
  pool->pause(true);
  {
    // A result being handled ends first: what it queued is let go as well.
    std::lock_guard<std::mutex> work(m_work);
    detachSlices();
  }
  pool->pause(false);
  auto self = shared_from_this();
  kxWorkLanes::post(kxWorkLanes::kTaskLane, [self] {
    std::lock_guard<std::mutex> work(self->m_work);
    self->m_file.giveBack(self->m_table.doneRuns());
    self->m_table.closeOffsetTable();
    self->m_file.closeFile();
  });
  if (m_cancel) m_cancel(m_key);
}

void kxDownloadTaskImpl::fail(int code, const std::string& message) {
  // The task ends here: its other slices stop before they write anything more.
  m_ended.store(true);
  detachSlices();
  m_file.giveBack(m_table.doneRuns());
  m_table.closeOffsetTable();
  m_file.closeFile();
  finish(code, message);
}

void kxDownloadTaskImpl::notifySliceProgress(int64_t offset, uint64_t now, uint64_t total) {
  std::weak_ptr<kxDownloadTaskImpl> weak = shared_from_this();
  kxWorkLanes::post(kxWorkLanes::kTaskLane, [weak, offset, now, total] {
    auto self = weak.lock();
    if (!self) {
      FK_DEBUG("kxTask has expired!!");
      return;
    }
    std::lock_guard<std::mutex> work(self->m_work);
    if (self->m_ended.load()) {
      FK_DEBUG("kxTask has expired!!");
      return;
    }
    self->onSliceProgress(offset, now, total);
  });
}

void kxDownloadTaskImpl::sliceFinished(int code, const std::string& message, int64_t offset, std::string body,
                                       int64_t streamed) {
  std::lock_guard<std::mutex> work(m_work);
  if (m_ended.load()) {
    FK_DEBUG("kxTask has expired!!");
    return;
  }
  try {
    onSliceFinish(code, message, offset, std::move(body), streamed);
  } catch (const std::bad_alloc&) {
    failForMemory(fetchkit::kCodeTableWrite + ENOMEM, offset);
  }
}

void kxDownloadTaskImpl::onSliceProgress(int64_t offset, uint64_t now, uint64_t total) {
  if (m_fileSize.load() == 0) m_fileSize.store(static_cast<int64_t>(total));
  if (recordSliceBytes(offset, now, total)) reportProgress();
}

bool kxDownloadTaskImpl::recordSliceBytes(int64_t offset, uint64_t now, uint64_t total) {
  auto& info = m_progressInfo;
  auto it = info.slices.find(offset);
  if (it == info.slices.end()) {
    info.slices[offset] = kxSliceProgress{offset, static_cast<int64_t>(now), static_cast<int64_t>(total)};
    info.slicesDone += static_cast<int64_t>(now);
    return true;
  }
  if (it->second.done == static_cast<int64_t>(now)) return false;
  const int64_t done = std::max<int64_t>(it->second.done, static_cast<int64_t>(now));
  info.slicesDone += done - it->second.done;
  it->second.done = done;
  it->second.total = static_cast<int64_t>(total);
  return true;
}

void kxDownloadTaskImpl::reportProgress() {
  auto& info = m_progressInfo;
  const int64_t nowMs = fetchkit::steadyClockMs();
  const int64_t elapsed = nowMs - info.lastReportTime;
  if (elapsed < 500) return;
  int64_t progress = info.startBytes + info.slicesDone;
  const int64_t fileSize = m_fileSize.load();
  if (fileSize > 0) progress = std::min(progress, fileSize);
  int64_t sample = elapsed > 0 ? (progress - info.lastReportedBytes) * 1000 / elapsed : 0;
  if (sample < 0) sample = 0;
  info.recentSpeeds.push_back(static_cast<uint64_t>(sample));
  info.longSpeeds.push_back(static_cast<uint64_t>(sample));
  if (info.recentSpeeds.size() > 6) info.recentSpeeds.pop_front();
  if (info.longSpeeds.size() > 20) info.longSpeeds.pop_front();
  const uint64_t recent =
      std::accumulate(info.recentSpeeds.begin(), info.recentSpeeds.end(), uint64_t{0}) / info.recentSpeeds.size();
  const uint64_t longer =
      std::accumulate(info.longSpeeds.begin(), info.longSpeeds.end(), uint64_t{0}) / info.longSpeeds.size();
  const uint64_t speed = std::max(recent, longer);
  info.lastReportedBytes = progress;
  info.lastReportTime = nowMs;
  FK_DEBUG("key=%s progress=%lld totalsize=%lld speed=%lld", m_key.c_str(), static_cast<long long>(progress),
           static_cast<long long>(fileSize), static_cast<long long>(speed));
  if (m_progress)
    m_progress(m_key, static_cast<uint64_t>(progress), static_cast<uint64_t>(fileSize), speed);
}

void kxDownloadTaskImpl::onSliceFinish(int code, const std::string& message, int64_t offset, std::string body,
                                       int64_t streamed) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slices.erase(offset);
  }
  if (code != 0) {
    FK_ERROR("downloadSlice failed! key=%s offset=%lld retcode=%d", m_key.c_str(), static_cast<long long>(offset),
             code);
    fail(code, message);
    return;
  }
  std::string error;
  OffsetRecord range;
  bool got = false;
  int rc = m_table.applyNewOffset(range, error, got);
  if (rc != 0) {
    fail(rc, error);
    return;
  }
  if (got) {
    auto slice = makeSlice(range);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_slices[range.offset] = slice;
    }
    kxDownloadThreadPool::sharedInstance()->enqueue({slice});
  }
  // The slice wrote its body as it arrived; only a transport that hands the
  // body over whole leaves it to be written here.
  if (!body.empty()) {
    rc = m_file.writeData(offset, body, error);
    if (rc != 0) {
      FK_ERROR("writeData failed! key=%s offset=%lld retcode=%d", m_key.c_str(), static_cast<long long>(offset), rc);
      fail(rc, error);
      return;
    }
  }
  rc = m_table.updateConfig(offset, error);
  if (rc != 0) {
    FK_ERROR("writeConfig failed! key=%s offset=%lld retcode=%d", m_key.c_str(), static_cast<long long>(offset), rc);
    fail(rc, error);
    return;
  }
  if (!m_table.isFinishDownload()) {
    // A slice shorter than the transport's progress interval reports nothing
    // on its way: its completion counts its bytes.
    recordSliceBytes(offset, static_cast<uint64_t>(streamed), static_cast<uint64_t>(streamed));
    reportProgress();
    return;
  }
  complete(streamed);
}

void kxDownloadTaskImpl::complete(int64_t streamed) {
  std::string error;
  if (m_table.fileSize() == 0) {
    // A streamed body: the file ends where the body ended (an empty body
    // still makes an empty file).
    int rc = m_file.writeData(0, "", 0, error);
    if (rc == 0 && ::truncate(m_file.tempPath().c_str(), streamed) != 0) rc = errno + fetchkit::kCodeDataWrite;
    if (rc != 0) {
      fail(rc, error);
      return;
    }
  }
  if (fetchkit::isSha1Text(m_sha)) {
    m_file.closeFile();
    std::string actual = fetchkit::sha1OfFile(m_file.tempPath());
    std::string expected = m_sha;
    std::transform(expected.begin(), expected.end(), expected.begin(), ::tolower);
    if (actual != expected) {
      // The data is known to be wrong: nothing of it is kept for a resume.
      FK_ERROR("sha1 mismatch key=%s", m_key.c_str());
      m_file.removeFile();
      m_table.removeTable();
      fail(fetchkit::kCodeShaMismatch, fetchkit::shaMismatchText(kxFetchKitPrv::sharedInstance()->english.load()));
      return;
    }
  }
  int rc = m_file.renameFile(error);
  if (rc != 0) {
    // Every range is on disk: the table stays, so a later start finishes the move.
    fail(rc, error);
    return;
  }
  FK_DEBUG("kxTask finish taskID=%s url=%s", m_key.c_str(),
           m_candidates.empty() ? "" : fetchkit::logUrl(m_candidates.front().url).c_str());
  // The table goes before the host hears of the finish.
  m_table.removeTable();
  finish(0, "");
}
