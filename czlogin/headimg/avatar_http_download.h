// CAvatarHttpDownload: one head image's download into the cache, with its
// retries, through OVHttp.
//
// Download(url, path) starts OVBigFileAsyncDownload with a completion bound
// to this downloader through its lifetime token (OVMethod.h), posted to the
// UI loop. On completion: a file in place is shown in the target picture;
// otherwise the kept address is downloaded again, at most 3 more times (four
// attempts in all), after which the picture keeps what it showed. Once the
// downloader is destroyed, completions still on their way are dropped (the
// transfers themselves finish; a file that arrives stays in the cache).
//
// Thread: the UI thread.
#pragma once

#include "gantry/gantry_element.h"
#include "mainstay/OVString.h"
#include "ovhttp/OVHttp.h"
#include "ovhttp/OVMethod.h"

class CAvatarHttpDownload : public virtual LifetimeChecker {
 public:
  static constexpr int kMaxRetries = 3;

  // Starts OVHttp (its result is not used).
  explicit CAvatarHttpDownload(IGantryPicture* target);
  ~CAvatarHttpDownload() override;
  CAvatarHttpDownload(const CAvatarHttpDownload&) = delete;
  CAvatarHttpDownload& operator=(const CAvatarHttpDownload&) = delete;

  // The first call (retry count 0) keeps the address and the path.
  void Download(const COVStringW& url, const COVStringW& localPath);
  // The completion of one attempt.
  void OnDownloaded(UINT downloadId, OVHTTPRESPONSE response);

  int RetryCount() const { return m_retries; }

 private:
  CComPtr<IGantryPicture> m_target;
  int32_t m_retries = 0;
  COVStringW m_localPath;
  COVStringW m_url;
};
