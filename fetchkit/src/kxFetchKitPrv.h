// Engine-wide settings and the engine clock. Written by the facade's setters,
// read by every engine thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fetchkit/kxDownloadDelegate.h"
#include "fetchkit/kxSessionDelegate.h"
#include "kxDownloadSingleton.h"

namespace fetchkit {

struct ProxySettings {
  std::string host;
  uint32_t port = 0;
  std::string user;
  std::string password;
};

}  // namespace fetchkit

class kxFetchKitPrv : public kxDownloadSingleton<kxFetchKitPrv> {
 public:
  std::shared_ptr<kxDownloadDelegate> delegate;
  std::shared_ptr<kxSessionDelegate> transport;
  // The delegate's own log level, when it tells one (set with the delegate).
  kxDownloadLogLevel* logLevelSource = nullptr;
  std::string cacheDir;
  std::string terminal;
  std::string platformVer;
  std::string appVer;
  std::string userAgent;
  std::string platformName;
  std::atomic<int32_t> netType{0};
  std::atomic<int64_t> userId{0};
  std::atomic<int64_t> lastSpeedTest{0};
  std::atomic<uint64_t> testSpeed{0};
  std::atomic<bool> english{false};
  std::atomic<int32_t> speedMode{0};  // 0 normal, 1 speed-up, 2 trial
  // Bumped by every change of the speed mode, under speedModeLock: a trial's
  // timer ends the trial only while the mode it started is still in force.
  std::atomic<uint64_t> speedModeEpoch{0};
  std::mutex speedModeLock;

  // Hosts (name or address, optional ":port") of the report and speed-test
  // endpoints, both reached over HTTPS. Set by init from the environment
  // (CIRROLA_FETCH_REPORT_HOST, CIRROLA_FETCH_SPEEDTEST_HOST) or by tests.
  std::string reportHost() const;
  std::string speedTestHost() const;
  void setEndpointHosts(std::string report, std::string speedTest);

  // Limits of one GET, in seconds. A ranged GET has a whole-transfer limit; a
  // GET of unknown size fails when it moves fewer than lowSpeedBytes per second
  // for lowSpeedSeconds. Tests shorten them to reach the time-out paths.
  std::atomic<uint32_t> requestTimeLimit{100};
  std::atomic<uint32_t> lowSpeedBytes{1024};
  std::atomic<uint32_t> lowSpeedSeconds{60};

  fetchkit::ProxySettings proxy() const;
  void setProxy(fetchkit::ProxySettings p);

  bool initialised() const { return m_initialised.load(std::memory_order_acquire); }
  void markInitialised() { m_initialised.store(true, std::memory_order_release); }

  // Engine-wide values set by init.
  std::atomic<uint64_t> sliceSize{524288};
  std::map<uint8_t, uint8_t> workersByPriority;  // written once by init, before it is marked

 private:
  mutable std::mutex m_hostLock;
  // Empty until configured: nothing is reported and no speed test runs.
  std::string m_reportHost;
  std::string m_speedTestHost;
  mutable std::mutex m_proxyLock;
  fetchkit::ProxySettings m_proxy;
  std::atomic<bool> m_initialised{false};
};

namespace fetchkit {

// Wall-clock milliseconds since 1970: time stamps of tasks and reports, and
// the speed test's interval.
int64_t engineClockMs();
// Tests: a clock that replaces the wall clock of engineClockMs (null: none).
void setEngineClockForTest(int64_t (*clock)());
// Tests: how a trial's timer waits its seconds (null: it sleeps).
void setTrialWaitForTest(void (*wait)(uint32_t seconds));
void trialWait(uint32_t seconds);
// Tests: called by a reservation between its check of the free space and its
// take, with the data file's path (null: nothing).
void setReserveHookForTest(void (*hook)(const char* path));
void reserveHook(const char* path);
// Monotonic milliseconds: every interval the engine measures.
int64_t steadyClockMs();

// Worker count of a priority; 1 when the priority has no row.
int workersOf(int priority);

// Copy of a URL fit for a log line: scheme, host and path, never the query.
std::string logUrl(const std::string& url);

}  // namespace fetchkit
