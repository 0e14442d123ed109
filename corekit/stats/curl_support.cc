/*
 * Counts set-up and clean-up calls around libcurl's global state and attaches one share handle to
 * the easy handles made in between. One lock guards the count and the share pointer; a second
 * mutex is lent to libcurl for the shared data. Easy handles must be cleaned up before the last
 * CurlGlobalCleanup, which ends libcurl itself.
 */
#include "corekit/stats/curl_support.h"

#include <mutex>

namespace Kore {
namespace Stat {
namespace {

std::mutex g_setupLock;  // guards the three values below
int g_setupCount = 0;
CURLSH* g_share = nullptr;
std::mutex* g_shareMutex = nullptr;

void LockShare(CURL*, curl_lock_data, curl_lock_access, void* user) {
  static_cast<std::mutex*>(user)->lock();
}
void UnlockShare(CURL*, curl_lock_data, void* user) { static_cast<std::mutex*>(user)->unlock(); }

}  // namespace

void CurlGlobalInit() {
  std::lock_guard<std::mutex> hold(g_setupLock);
  // Only the step from 0 to 1 does the set-up. After two calls the count is 2, and the first
  // cleanup merely lowers it to 1.
  if (g_setupCount++ > 0) return;
  curl_global_init(CURL_GLOBAL_ALL);
  if (g_share) return;
  CURLSH* share = curl_share_init();
  if (!share) return;
  g_shareMutex = new std::mutex;
  curl_share_setopt(share, CURLSHOPT_USERDATA, g_shareMutex);
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  g_share = share;
}

void CurlGlobalCleanup() {
  std::lock_guard<std::mutex> hold(g_setupLock);
  if (g_setupCount == 0) return;
  if (--g_setupCount > 0) return;
  // libcurl refuses to free a share that is still in use. The share and its mutex are then both
  // kept, and the next CurlGlobalInit reuses them.
  if (g_share && curl_share_cleanup(g_share) == CURLSHE_OK) {
    delete g_shareMutex;
    g_shareMutex = nullptr;
    g_share = nullptr;
  }
  curl_global_cleanup();
}

CURL* CurlEasyInit() {
  CURL* handle = curl_easy_init();
  if (!handle) return nullptr;
  {
    std::lock_guard<std::mutex> hold(g_setupLock);
    if (g_share) curl_easy_setopt(handle, CURLOPT_SHARE, g_share);
  }
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 600L);
  return handle;
}

void CurlEasyCleanup(CURL* handle) {
  if (!handle) return;
  {
    std::lock_guard<std::mutex> hold(g_setupLock);
    // Detaching under the set-up lock keeps this from overlapping a CurlGlobalCleanup that is
    // freeing the share.
    if (g_share) curl_easy_setopt(handle, CURLOPT_SHARE, nullptr);
  }
  curl_easy_cleanup(handle);
}

}  // namespace Stat
}  // namespace Kore
