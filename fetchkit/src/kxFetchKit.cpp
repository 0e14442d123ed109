#include "fetchkit/kxFetchKit.h"

#include <curl/curl.h>

#include "kxDownloadReport.h"
#include "kxDownloadRequestMgr.h"
#include "kxDownloadTask.h"
#include "kxDownloadThreadPool.h"
#include "kxDownloadToolKit.h"
#include "kxFetchKitPrv.h"
#include "kxLog.h"

std::atomic<kxFetchKit*> kxFetchKit::m_instance{nullptr};
std::mutex kxFetchKit::m_mutex;

namespace {

// Speed figures of a progress report: what speed-up gained (ex) and what it
// would add (ad), by the engine's speed mode.
void speedFigures(uint64_t speed, uint64_t baseline, uint64_t testSpeed, int mode, uint64_t& exSpeed,
                  uint64_t& adSpeed) {
  const uint64_t ex = speed > baseline ? speed - baseline : static_cast<uint64_t>(static_cast<double>(speed) * 0.2);
  const uint64_t ad = speed < testSpeed ? testSpeed - speed : static_cast<uint64_t>(static_cast<double>(speed) * 0.2);
  switch (mode) {
    case 1: exSpeed = ex; adSpeed = 0; break;
    case 2: exSpeed = ex; adSpeed = ex; break;
    default: exSpeed = 0; adSpeed = ad; break;
  }
}

}  // namespace

kxFetchKit* kxFetchKit::sharedInstance() {
  kxFetchKit* p = m_instance.load(std::memory_order_acquire);
  if (!p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    p = m_instance.load(std::memory_order_relaxed);
    if (!p) {
      p = new kxFetchKit();
      m_instance.store(p, std::memory_order_release);
    }
  }
  return p;
}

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
    prv->transport = std::move(transport);
    prv->workersByPriority = workersByPriority;
    prv->sliceSize.store(sliceSize ? sliceSize : 524288);
    prv->markInitialised();
  }
  kxDownloadThreadPool::sharedInstance()->initialise(workersByPriority);
}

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
  const std::string ip = !serverIp.empty() ? serverIp : kxDownloadToolKit::getIPbyHost(getHostFromUrl(url));
  FK_WARN("doTask key=%s e=%s temp=%s path=%s name=%s url=%s ip_s=%s ip_c=%s sha=%s", key.c_str(),
          path.empty() ? "YES" : "NO", prv->cacheDir.c_str(), path.c_str(), name.c_str(),
          fetchkit::logUrl(url).c_str(), serverIp.c_str(), ip.c_str(), sha.c_str());
  // The address candidates keep the URL's host name and pin it to the address.
  const std::vector<kxUrlCandidate> candidates = {{url, ip}, {url, ""}, {url, ip}};

  const uint64_t baseline = static_cast<uint64_t>(baselineSpeed);
  auto progress = [baseline](const std::string& id, uint64_t done, uint64_t total, uint64_t speed) {
    auto* p = kxFetchKitPrv::sharedInstance();
    uint64_t exSpeed = 0, adSpeed = 0;
    const uint64_t testSpeed = p->testSpeed.load();
    speedFigures(speed, baseline, testSpeed, p->speedMode.load(), exSpeed, adSpeed);
    FK_DEBUG("taskID=%s, downloadTotal=%lld, downloadSize=%lld, speed=%lld, exSpeed=%lld, adSpeed==%lld "
             "testSpeed=%lld",
             id.c_str(), static_cast<long long>(total), static_cast<long long>(done), static_cast<long long>(speed),
             static_cast<long long>(exSpeed), static_cast<long long>(adSpeed), static_cast<long long>(testSpeed));
    p->delegate->downloadProgress(id, total, done, speed, exSpeed, adSpeed);
  };
  auto finish = [url, startTime, fileSize, sha, ip, key](const std::string& id, uint32_t code,
                                                          const std::string& message, const std::string& target) {
    auto* p = kxFetchKitPrv::sharedInstance();
    FK_WARN("finish doTask key=%s t=%s ret=%u msg=%s", key.c_str(), id.c_str(), code, message.c_str());
    p->delegate->downloadFinish(target, id, static_cast<int>(code), message);
    auto* report = kxDownloadReport::sharedInstance();
    report->reportData(p->userId.load(), url, ip, target, startTime, fileSize > 0, p->speedMode.load() != 0 ? 3 : 1,
                       static_cast<int>(code), message, fileSize, fileSize, sha, 0);
    report->flushBatch();
  };
  return kxDownloadTask::kxDownloadTaskFactory(path.empty() ? prv->cacheDir : path, name, fileSize, candidates,
                                               headers, key, highPriority ? 1 : 2, sha, progress, finish);
}

void kxFetchKit::startTask(const std::string& taskId) {
  // The speed test joins here with the speed modes.
  kxDownloadTask::startTask(taskId);
}

void kxFetchKit::stopTask(const std::string& taskId) { kxDownloadTask::stopTask(taskId); }

void kxFetchKit::clearTaskFile(const std::string& path, const std::string& name) {
  kxDownloadTask::clearTaskFile(path, name);
}

void kxFetchKit::speedUp() {}
void kxFetchKit::speedDown() {}
void kxFetchKit::trialSpeedUp(uint32_t) {}

void kxFetchKit::setHTTPProxy(std::string host, uint32_t port, std::string user, std::string password) {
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

void kxFetchKit::SessionProgressCB(uint32_t requestId, uint64_t now, uint64_t total) {
  kxDownloadRequestMgr::sharedInstance()->progressCB(requestId, now, total);
}

void kxFetchKit::SessionResultCB(uint32_t requestId, int code, const std::string& text, const std::string&) {
  kxDownloadRequestMgr::sharedInstance()->resultCB(requestId, code, text);
}

void kxFetchKit::SessionDataCB(uint32_t requestId, const uint8_t* data, uint32_t length) {
  kxDownloadRequestMgr::sharedInstance()->dataStreamCB(requestId, data, length);
}
