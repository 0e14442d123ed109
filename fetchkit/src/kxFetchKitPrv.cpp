/*
 * Backs the engine-wide settings and clocks. Proxy settings and endpoint hosts are copied in and
 * out under a mutex, so a caller works on its own copy and holds no lock afterwards. The wall
 * clock, the trial wait and the reservation step each look for a test hook first.
 */
#include "kxFetchKitPrv.h"

#include <chrono>
#include <thread>

fetchkit::ProxySettings kxFetchKitPrv::proxy() const {
  std::lock_guard<std::mutex> lock(m_proxyLock);
  return m_proxy;
}

void kxFetchKitPrv::setProxy(fetchkit::ProxySettings p) {
  std::lock_guard<std::mutex> lock(m_proxyLock);
  m_proxy = std::move(p);
}

std::string kxFetchKitPrv::reportHost() const {
  std::lock_guard<std::mutex> lock(m_hostLock);
  return m_reportHost;
}

std::string kxFetchKitPrv::speedTestHost() const {
  std::lock_guard<std::mutex> lock(m_hostLock);
  return m_speedTestHost;
}

void kxFetchKitPrv::setEndpointHosts(std::string report, std::string speedTest) {
  std::lock_guard<std::mutex> lock(m_hostLock);
  m_reportHost = std::move(report);
  m_speedTestHost = std::move(speedTest);
}

namespace fetchkit {
namespace {
std::atomic<int64_t (*)()> g_clock{nullptr};
std::atomic<void (*)(uint32_t)> g_trialWait{nullptr};
std::atomic<void (*)(const char*)> g_reserveHook{nullptr};
}  // namespace

void setReserveHookForTest(void (*hook)(const char*)) { g_reserveHook.store(hook); }
void reserveHook(const char* path) {
  // The pointer is loaded once into a local, so a hook cleared by another thread between test and
  // call cannot become a null call.
  if (auto* hook = g_reserveHook.load()) hook(path);
}

void setEngineClockForTest(int64_t (*clock)()) { g_clock.store(clock); }
void setTrialWaitForTest(void (*wait)(uint32_t)) { g_trialWait.store(wait); }

void trialWait(uint32_t seconds) {
  if (auto* wait = g_trialWait.load()) return wait(seconds);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

int64_t engineClockMs() {
  if (auto* clock = g_clock.load()) return clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t steadyClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int workersOf(int priority) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  // This acquire load is what allows the map to be read without a lock: init fills it before
  // setting the mark.
  if (!prv->initialised()) return 1;
  auto it = prv->workersByPriority.find(static_cast<uint8_t>(priority));
  return it == prv->workersByPriority.end() ? 1 : it->second;
}

std::string logUrl(const std::string& url) {
  // Cuts at the first ? or #: h/p?k=v is logged as h/p?... and h/p#x gives the same.
  auto cut = url.find_first_of("?#");
  if (cut == std::string::npos) return url;
  return url.substr(0, cut) + "?...";
}

}  // namespace fetchkit
