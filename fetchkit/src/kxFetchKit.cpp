/*
 * Gives the host its entry points to the download engine, keeping shared settings in kxFetchKitPrv
 * and passing the work to the task, pool, request and report classes. init must run first, since
 * it stores the delegate that the task callbacks use. createDownloadTask then builds a task and
 * returns its id, and startTask runs it; progress and finish come back through lambdas that call
 * the delegate. Speed mode changes share one lock and an epoch number, by which a trial's timer
 * knows whether its trial is still in force.
 */
#include "fetchkit/kxFetchKit.h"

#include <curl/curl.h>

#include "kxDownloadReport.h"
#include "kxDownloadRequestMgr.h"
#include "kxDownloadTask.h"
#include "kxDownloadThreadPool.h"
#include "kxDownloadToolKit.h"
#include "kxFetchKitPrv.h"
#include "kxLog.h"
#include "kxSpeedFigures.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

std::atomic<kxFetchKit*> kxFetchKit::m_instance{nullptr};
std::mutex kxFetchKit::m_mutex;

namespace {

// Which operation restarts every task: its log format and the text of its
// 30501 request differ.
enum class Restart { SpeedUp, TrialStart, TrialEnd };

// Stops every task and asks the host to start it again (code 30501), on the
// calling thread. A task held by several ids stops at its last one.
void restartAllTasks(Restart why) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  const char* text = why == Restart::SpeedUp      ? fetchkit::kRestartSpeedUp
                     : why == Restart::TrialStart ? fetchkit::kRestartTrialStart
                                                  : fetchkit::kRestartTrialEnd;
  for (const std::string& id : kxDownloadTask::allTaskIds()) {
    // Stopped before the host is told, so that a downloadFinish handler which starts the id again
    // does not have its new run stopped here.
    kxDownloadTask::stopTask(id);
    switch (why) {
      case Restart::SpeedUp: FK_WARN("vip speed up taskID=%s", id.c_str()); break;
      case Restart::TrialStart: FK_WARN("trialSpeedUp speed up taskID=%s", id.c_str()); break;
      case Restart::TrialEnd: FK_WARN("trialSpeedUp speed down taskID=%s", id.c_str()); break;
    }
    // The speed mode methods call this with speedModeLock held, which is not recursive: a
    // downloadFinish handler must not change the speed mode on this thread.
    if (prv->delegate) prv->delegate->downloadFinish("", id, fetchkit::kRestartCode, text);
  }
}

// The speed test: a priority-1 download of the speed-test endpoint into the
// cache folder, whose files are removed when it ends. Runs beside the host's
// tasks and reaches the host neither with progress nor with its finish.
void startSpeedTest(int64_t now) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  if (prv->speedTestHost().empty()) return;  // no speed-test endpoint configured
  std::string agent = prv->userAgent;
  for (char& c : agent)
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',') c = '_';
  const std::string url = "https://" + prv->speedTestHost() + "/rlyup/cirrola?method=downloadspeed&uin=" +
                          std::to_string(prv->userId.load()) + "&nettype=1&mua=" + agent +
                          "&reqid=" + std::to_string(now);
  auto progress = [](const std::string&, uint64_t, uint64_t, uint64_t) {};
  auto finish = [now](const std::string&, uint32_t code, const std::string&, const std::string& target) {
    // Removal comes before the code is looked at, so it also happens after a failed test. A
    // failure leaves the previous testSpeed in place.
    std::remove(target.c_str());
    std::remove((target + ".czcfg").c_str());
    if (code != 0) return;
    const uint64_t speed = fetchkit::testSpeedOf(fetchkit::engineClockMs() - now);
    kxFetchKitPrv::sharedInstance()->testSpeed.store(speed);
    FK_WARN("testSpeed=%lld", static_cast<long long>(speed));
  };
  const std::string id = kxDownloadTask::kxDownloadTaskFactory(
      prv->cacheDir, fetchkit::kSpeedTestName, 0, {{url, ""}}, {}, fetchkit::kSpeedTestName, 1, "", progress, finish);
  if (!id.empty()) kxDownloadTask::startTask(id);
}

}  // namespace

kxFetchKit* kxFetchKit::sharedInstance() {
  kxFetchKit* p = m_instance.load(std::memory_order_acquire);
  if (!p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    p = m_instance.load(std::memory_order_relaxed);
    if (!p) {
      p = new kxFetchKit();
      // The release store pairs with the acquire load above, so a thread that skips the lock still
      // sees a finished object. The second load may be relaxed because the mutex orders it.
      m_instance.store(p, std::memory_order_release);
    }
  }
  return p;
}

// Takes effect once: a later call returns before it stores anything or sets up the pool. A call
// with a null delegate also returns, but leaves init open for another try.
void kxFetchKit::init(const std::string& cacheDir, const std::string& terminal, const std::string& platformVer,
                      const std::string& appVer, const std::string& platformName, const std::string& userAgent,
                      uint64_t sliceSize, const std::map<uint8_t, uint8_t>& workersByPriority,
                      std::shared_ptr<kxDownloadDelegate> delegate, std::shared_ptr<kxSessionDelegate> transport) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  static std::mutex initLock;
  {
    std::lock_guard<std::mutex> lock(initLock);
    if (prv->initialised() || !delegate) return;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    prv->cacheDir = cacheDir;
    prv->terminal = terminal;
    prv->platformVer = platformVer;
    prv->appVer = appVer;
    prv->platformName = platformName;
    prv->userAgent = userAgent;
    prv->delegate = std::move(delegate);
    // Read from prv, as the parameter has just been moved from. The cast gives null for a delegate
    // without a log level, and logDelegate then filters nothing by level.
    prv->logLevelSource = dynamic_cast<kxDownloadLogLevel*>(prv->delegate.get());
    prv->transport = std::move(transport);
    prv->workersByPriority = workersByPriority;
    // A slice size of 0 selects 524288 bytes (512 KiB).
    prv->sliceSize.store(sliceSize ? sliceSize : 524288);
    const char* reportHost = std::getenv("CIRROLA_FETCH_REPORT_HOST");
    const char* speedTestHost = std::getenv("CIRROLA_FETCH_SPEEDTEST_HOST");
    // getenv gives null for an unset variable, which must not reach a std::string; an empty host
    // leaves that endpoint off.
    prv->setEndpointHosts(reportHost ? reportHost : "", speedTestHost ? speedTestHost : "");
    // Must stay last: this release store pairs with the acquire load in initialised(), so a thread
    // that sees true can read the plain fields above without a lock.
    prv->markInitialised();
  }
  kxDownloadThreadPool::sharedInstance()->initialise(workersByPriority);
}

// The initialised mark stays set, so an init after fini returns at once and the old settings
// remain.
void kxFetchKit::fini() {
  kxDownloadTask::stopAll();
  kxDownloadReport::sharedInstance()->releaseSession();
}

std::string kxFetchKit::createDownloadTask(int64_t userId, int64_t fileSize, const std::string& name,
                                           const std::string& path, const std::string& key, const std::string& url,
                                           const std::string& serverIp, const std::string& sha, int64_t baselineSpeed,
                                           bool highPriority, const std::map<std::string, std::string>& headers) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  prv->userId.store(userId);
  const int64_t startTime = fetchkit::engineClockMs();
  // Without serverIp this is a blocking DNS lookup on the caller's thread. If it fails, ip is
  // empty and the three candidates below are alike.
  const std::string ip = !serverIp.empty() ? serverIp : kxDownloadToolKit::getIPbyHost(getHostFromUrl(url));
  FK_WARN("doTask key=%s e=%s temp=%s path=%s name=%s url=%s ip_s=%s ip_c=%s sha=%s", key.c_str(),
          path.empty() ? "YES" : "NO", prv->cacheDir.c_str(), path.c_str(), name.c_str(),
          fetchkit::logUrl(url).c_str(), serverIp.c_str(), ip.c_str(), sha.c_str());
  // The address candidates keep the URL's host name and pin it to the address.
  const std::vector<kxUrlCandidate> candidates = {{url, ip}, {url, ""}, {url, ip}};

  const uint64_t baseline = static_cast<uint64_t>(baselineSpeed);
  auto progress = [baseline](const std::string& id, uint64_t done, uint64_t total, uint64_t speed) {
    auto* p = kxFetchKitPrv::sharedInstance();
    const uint64_t testSpeed = p->testSpeed.load();
    const fetchkit::SpeedFigures f = fetchkit::speedFigures(speed, baseline, testSpeed, p->speedMode.load());
    const uint64_t exSpeed = f.exSpeed, adSpeed = f.adSpeed;
    FK_DEBUG("taskID=%s, downloadTotal=%lld, downloadSize=%lld, speed=%lld, exSpeed=%lld, adSpeed==%lld "
             "testSpeed=%lld",
             id.c_str(), static_cast<long long>(total), static_cast<long long>(done), static_cast<long long>(speed),
             static_cast<long long>(exSpeed), static_cast<long long>(adSpeed), static_cast<long long>(testSpeed));
    // The task hands over done before total, while the delegate is given total first.
    p->delegate->downloadProgress(id, total, done, speed, exSpeed, adSpeed);
  };
  auto finish = [url, startTime, fileSize, sha, ip, key](const std::string& id, uint32_t code,
                                                          const std::string& message, const std::string& target) {
    auto* p = kxFetchKitPrv::sharedInstance();
    FK_WARN("finish doTask key=%s t=%s ret=%u msg=%s", key.c_str(), id.c_str(), code, message.c_str());
    // The code travels as unsigned: a negative one such as -300000 would arrive and be logged as
    // 4294667296, and the cast turns it back.
    p->delegate->downloadFinish(target, id, static_cast<int>(code), message);
    // The host hears first, so reporting does not delay its result. The argument 3 or 1 below
    // follows the speed mode at this moment, not the one the task started in.
    auto* report = kxDownloadReport::sharedInstance();
    report->reportData(p->userId.load(), url, ip, target, startTime, fileSize > 0, p->speedMode.load() != 0 ? 3 : 1,
                       static_cast<int>(code), message, fileSize, fileSize, sha, 0);
    report->flushBatch();
  };
  return kxDownloadTask::kxDownloadTaskFactory(path.empty() ? prv->cacheDir : path, name, fileSize, candidates,
                                               headers, key, highPriority ? 1 : 2, sha, progress, finish);
}

void kxFetchKit::startTask(const std::string& taskId) {
  kxDownloadTask::startTask(taskId);
  auto* prv = kxFetchKitPrv::sharedInstance();
  if (!prv->initialised()) return;
  const int64_t now = fetchkit::engineClockMs();
  int64_t last = prv->lastSpeedTest.load();
  // Claims the interval atomically. When several threads start tasks together, one exchange wins;
  // a loser gets the new time in last, finds the interval not yet over and returns. The claim
  // stands even if the test then cannot run.
  do {
    if (now - last <= fetchkit::kSpeedTestInterval) return;
  } while (!prv->lastSpeedTest.compare_exchange_weak(last, now));
  startSpeedTest(now);
}

void kxFetchKit::stopTask(const std::string& taskId) { kxDownloadTask::stopTask(taskId); }

void kxFetchKit::clearTaskFile(const std::string& path, const std::string& name) {
  kxDownloadTask::clearTaskFile(path, name);
}

void kxFetchKit::speedUp() {
  auto* prv = kxFetchKitPrv::sharedInstance();
  // The lock spans the restart and the slot change, so a trial's timer cannot act halfway through;
  // the raised epoch then makes that timer leave this mode alone.
  std::lock_guard<std::mutex> lock(prv->speedModeLock);
  prv->speedMode.store(1);
  ++prv->speedModeEpoch;
  restartAllTasks(Restart::SpeedUp);
  kxDownloadThreadPool::sharedInstance()->enableOtherSlots();
}

// Does not call restartAllTasks, so it sends the host no 30501. It also ends a running trial
// early, whose timer then only logs.
void kxFetchKit::speedDown() {
  auto* prv = kxFetchKitPrv::sharedInstance();
  std::lock_guard<std::mutex> lock(prv->speedModeLock);
  prv->speedMode.store(0);
  ++prv->speedModeEpoch;
  kxDownloadThreadPool::sharedInstance()->disableOtherSlots();
}

void kxFetchKit::trialSpeedUp(uint32_t seconds) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  uint64_t epoch = 0;
  {
    std::lock_guard<std::mutex> lock(prv->speedModeLock);
    restartAllTasks(Restart::TrialStart);
    prv->speedMode.store(2);
    // If this trial gets epoch 5 and a speedUp during the wait makes it 6, the timer finds 6
    // instead of 5, changes nothing and logs ended=0.
    epoch = ++prv->speedModeEpoch;
    kxDownloadThreadPool::sharedInstance()->enableOtherSlots();
  }
  // The trial's timer ends only the trial it started: once another speed
  // mode has been set since (a paid speed-up, a speed-down or a later trial),
  // that mode stays in force.
  std::thread([seconds, epoch] {
    fetchkit::trialWait(seconds);
    auto* p = kxFetchKitPrv::sharedInstance();
    std::lock_guard<std::mutex> lock(p->speedModeLock);
    const bool current = p->speedModeEpoch.load() == epoch;
    if (current) {
      restartAllTasks(Restart::TrialEnd);
      p->speedMode.store(0);
      ++p->speedModeEpoch;
      kxDownloadThreadPool::sharedInstance()->disableOtherSlots();
    }
    FK_WARN("trialSpeedUp end seconds=%u ended=%d", seconds, current ? 1 : 0);
  }).detach();
}

void kxFetchKit::setHTTPProxy(std::string host, uint32_t port, std::string user, std::string password) {
  // Replaced as one value under one lock, so a reader cannot pair a new host with an old password.
  kxFetchKitPrv::sharedInstance()->setProxy(
      fetchkit::ProxySettings{std::move(host), port, std::move(user), std::move(password)});
}

void kxFetchKit::setNetType(Download::downloadNetType type) {
  kxFetchKitPrv::sharedInstance()->netType.store(static_cast<int32_t>(type));
}

void kxFetchKit::setEngLang(bool english) { kxFetchKitPrv::sharedInstance()->english.store(english); }

void kxFetchKit::setIPConfig(const std::string&) {}

std::string kxFetchKit::getFileCachePath(const std::string& name) {
  const std::string& dir = kxFetchKitPrv::sharedInstance()->cacheDir;
  // Uses the cache folder, not a path given to a single task. Folder /c and name a.bin give
  // /c/a.bin.czdl; before init the folder is empty and so is the result.
  return dir.empty() ? "" : dir + "/" + name + ".czdl";
}

std::string kxFetchKit::getConfCachePath(const std::string& name) {
  const std::string& dir = kxFetchKitPrv::sharedInstance()->cacheDir;
  return dir.empty() ? "" : dir + "/" + name + ".czcfg";
}

void kxFetchKit::rptErrMsg(int64_t userId, const std::string& message, bool flag, int errorCode) {
  kxDownloadReport::sharedInstance()->reportData(userId, "url", "path", "", fetchkit::engineClockMs(), true,
                                                 flag ? 6 : 1, errorCode, message, 0, 0, "", 0);
}

// This and the two methods below keep no state: the request id is the only link between a
// transport event and its request.
void kxFetchKit::SessionProgressCB(uint32_t requestId, uint64_t now, uint64_t total) {
  kxDownloadRequestMgr::sharedInstance()->progressCB(requestId, now, total);
}

void kxFetchKit::SessionResultCB(uint32_t requestId, int code, const std::string& text, const std::string&) {
  kxDownloadRequestMgr::sharedInstance()->resultCB(requestId, code, text);
}

void kxFetchKit::SessionDataCB(uint32_t requestId, const uint8_t* data, uint32_t length) {
  kxDownloadRequestMgr::sharedInstance()->dataStreamCB(requestId, data, length);
}
