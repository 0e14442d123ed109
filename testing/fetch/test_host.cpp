/*
 * Gives the download engine its host: file handles over POSIX descriptors, and a recorder that
 * stores the engine's callbacks by task id under one mutex. A finish also wakes waitFinish(),
 * while progress and log lines are just collected; the getters return copies, so tests can read
 * while the engine goes on. initEngine() ties the host and the curl transport to the shared
 * engine, once per process.
 */
#include "test_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fetchkit/SessionCurlImpl.h"
#include "fetchkit/kxFetchKit.h"

namespace fetchtest {

PosixFileHandle::~PosixFileHandle() { closeFile(); }

// Closes an earlier descriptor first, so reopening does not leak it. Only mode_not_exist_create
// makes a missing file; nothing truncates, so existing content stays.
bool PosixFileHandle::openFile(OpenMode mode, std::string& error) {
  closeFile();
  int flags = O_RDWR | O_CLOEXEC;
  if (mode == mode_not_exist_create) flags |= O_CREAT;
  m_fd = ::open(m_path.c_str(), flags, 0644);
  if (m_fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool PosixFileHandle::closeFile() {
  if (m_fd >= 0) ::close(m_fd);
  // Makes a repeated close do nothing, as when the destructor follows an explicit closeFile().
  m_fd = -1;
  return true;
}

// A short read is a failure: 100 bytes at offset 950 of a 1000-byte file give false, though part
// of the buffer may be filled.
bool PosixFileHandle::read(uint64_t offset, char* buffer, uint32_t length) {
  return m_fd >= 0 && ::pread(m_fd, buffer, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

bool PosixFileHandle::write(uint64_t offset, const char* data, uint32_t length, std::string& error) {
  if (m_fd < 0) {
    // No system call has failed here, so errno is set by hand to go with the text.
    errno = EBADF;
    error = "not open";
    return false;
  }
  uint32_t done = 0;
  while (done < length) {
    // pwrite may take less than asked: if 1000 of 4096 bytes at 8192 are taken, the next call
    // writes 3096 at 9192.
    ssize_t n = ::pwrite(m_fd, data + done, length - done, static_cast<off_t>(offset + done));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 sets no errno, and strerror would describe some older error.
      if (n == 0) errno = EIO;
      error = std::strerror(errno);
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  return true;
}

uint64_t PosixFileHandle::size() {
  struct stat st {};
  return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void TestHost::downloadFinish(const std::string& filePath, const std::string& taskID, int errCode,
                              const std::string& errMsg) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appended, not replaced, so finishCount() shows a task that was reported twice.
    m_finish[taskID].push_back(FinishRecord{filePath, errCode, errMsg});
  }
  m_cond.notify_all();
}

void TestHost::downloadProgress(const std::string& taskID, uint64_t total, uint64_t done, uint64_t speed, uint64_t,
                                uint64_t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_progress[taskID].push_back(ProgressRecord{total, done, speed});
}

namespace {
bool echoLog() {
  // The environment is read at the first call only; setting the variable later has no effect.
  static const bool echo = std::getenv("FETCHKIT_TEST_LOG") != nullptr;
  return echo;
}
}  // namespace

int TestHost::logLevel() { return m_keepDebug || echoLog() ? 3 : m_keepLevel.load(); }

void TestHost::log(int level, const char* levelTag, const char*, const char* function, int, const char*,
                   const char* format, ...) {
  const bool echo = echoLog();
  if (level > logLevel()) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  // Longer lines are cut to 2047 characters. Formatting is done before the lock is taken, to hold
  // it briefly.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (echo) std::fprintf(stderr, "[%s] %s: %s\n", levelTag, function, text);
  // Echoing raises logLevel() to 3 but not what is kept: by default a level 3 line is then printed
  // and not stored.
  if (level > (m_keepDebug ? 3 : m_keepLevel.load())) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.emplace_back(text);
}

bool TestHost::waitFinish(const std::string& taskId, FinishRecord& out, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The lookup adds an empty list for an unknown id, which finished() and finishCount() still
  // treat as no finish.
  if (!m_cond.wait_for(lock, timeout, [&] { return !m_finish[taskId].empty(); })) return false;
  // The first record is copied and stays in the list, so waiting again for the same id returns at
  // once with the same result.
  out = m_finish[taskId].front();
  return true;
}

bool TestHost::finished(const std::string& taskId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_finish.find(taskId);
  return it != m_finish.end() && !it->second.empty();
}

int TestHost::finishCount(const std::string& taskId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_finish.find(taskId);
  return it == m_finish.end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<ProgressRecord> TestHost::progress(const std::string& taskId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_progress[taskId];
}

std::vector<std::string> TestHost::logLines(const std::string& containing) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& line : m_log)
    if (line.find(containing) != std::string::npos) out.push_back(line);
  return out;
}

TestHost& initEngine(const std::string& cacheDir, std::shared_ptr<TestHost> first) {
  // A local static is initialised once even with several threads calling; later calls ignore both
  // arguments. It holds a reference to the host until the process exits, so the returned reference
  // stays valid.
  static std::shared_ptr<TestHost> host = [&] {
    auto h = first ? std::move(first) : std::make_shared<TestHost>();
    kxFetchKit::sharedInstance()->init(cacheDir, "linux", "test-os", "1.0", "cirrola-test", "fetchkit-test/1.0",
                                       524288, {{1, 6}, {2, 6}}, h, std::make_shared<SessionCurlImpl>(""));
    return h;
  }();
  return *host;
}

}  // namespace fetchtest
