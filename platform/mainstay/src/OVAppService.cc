/*
 * Builds the event service: listeners register by event id, and Post hands an event to those
 * registered for its id, on the calling thread. One mutex guards the listener table but is not
 * held during the calls. Listeners are kept as bare pointers without a reference, so each has to
 * be removed before it is destroyed. The creator gets the object with one reference and gives it
 * back with Release.
 */
#include "mainstay/OVAppService.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

const GUID SID_OVAppService = {0x77742D36, 0xD946, 0x4D85, {0xBE, 0x01, 0xB3, 0x7C, 0x2D, 0xBF, 0x16, 0x30}};
const IID IID_IOVAppService = {0x6C1E0A31, 0x7E2B, 0x4E55, {0x9F, 0x0B, 0x2F, 0x5A, 0x3C, 0x1D, 0x7B, 0x30}};

namespace {

class AppService : public IOVAppService {
 public:
  virtual ~AppService() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Callers ask for the service by its service id as well.
    if (riid == IID_IUnknown || riid == IID_IOVAppService || riid == SID_OVAppService) {
      *ppv = static_cast<IOVAppService*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone once delete has run.
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }
  HRESULT Post(DWORD eventId, IOVData* params) override {
    std::vector<IOVEventListener*> targets;
    {
      std::lock_guard<std::mutex> l(mutex_);
      auto it = listeners_.find(eventId);
      // The copy cuts this call off from table changes: a listener added during the calls first
      // hears the next Post.
      if (it != listeners_.end()) targets = it->second;
    }
    // Called without the lock: a listener may add or remove listeners.
    for (IOVEventListener* t : targets) t->OnEvent(eventId, params);
    return targets.empty() ? S_FALSE : S_OK;
  }
  HRESULT AddListener(DWORD eventId, IOVEventListener* listener) override {
    if (!listener) return E_POINTER;
    std::lock_guard<std::mutex> l(mutex_);
    auto& v = listeners_[eventId];
    // Adding a listener twice for one event keeps a single entry, so one RemoveListener undoes it.
    if (std::find(v.begin(), v.end(), listener) == v.end()) v.push_back(listener);
    return S_OK;
  }
  HRESULT RemoveListener(DWORD eventId, IOVEventListener* listener) override {
    std::lock_guard<std::mutex> l(mutex_);
    auto& v = listeners_[eventId];
    auto it = std::find(v.begin(), v.end(), listener);
    if (it == v.end()) return OV_E_NOTFOUND;
    v.erase(it);
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::map<DWORD, std::vector<IOVEventListener*>> listeners_;
};

}  // namespace

namespace Util {
namespace Core {
HRESULT CreateAppService(IOVAppService** out) {
  if (!out) return E_POINTER;
  *out = new AppService();
  return S_OK;
}
}  // namespace Core
}  // namespace Util
