#include "kxFetchKitPrv.h"

#include <chrono>

fetchkit::ProxySettings kxFetchKitPrv::proxy() const {
  std::lock_guard<std::mutex> lock(m_proxyLock);
  return m_proxy;
}

void kxFetchKitPrv::setProxy(fetchkit::ProxySettings p) {
  std::lock_guard<std::mutex> lock(m_proxyLock);
  m_proxy = std::move(p);
}

namespace fetchkit {

int64_t engineClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t steadyClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int workersOf(int priority) {
  auto* prv = kxFetchKitPrv::sharedInstance();
  if (!prv->initialised()) return 1;
  auto it = prv->workersByPriority.find(static_cast<uint8_t>(priority));
  return it == prv->workersByPriority.end() ? 1 : it->second;
}

std::string logUrl(const std::string& url) {
  auto cut = url.find_first_of("?#");
  if (cut == std::string::npos) return url;
  return url.substr(0, cut) + "?...";
}

}  // namespace fetchkit
