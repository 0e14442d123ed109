/*
 * Fetches a single picture to a file, repeating on failure: Download hands the transfer to OVHttp,
 * and OnDownloaded either shows the file or calls Download again with the kept arguments.
 */
#include "czlogin/headimg/avatar_http_download.h"

#include "corekit/util/file_ops.h"
#include "gantry/gantry_util.h"

CAvatarHttpDownload::CAvatarHttpDownload(IGantryPicture* target) : m_target(target) { OVHttpStartup(); }

CAvatarHttpDownload::~CAvatarHttpDownload() = default;

void CAvatarHttpDownload::Download(const COVStringW& url, const COVStringW& localPath) {
  if (m_retries == 0) {
    m_url = url;
    m_localPath = localPath;
  }
  const COVStringA utf8 = Util::Convert::Utf8FromWS(url.GetString(), url.GetLength());
  OVBigFileAsyncDownload(utf8.GetString(), 0, localPath.GetString(),
                         MethodDetail::MakeCheckedMethod(this, &CAvatarHttpDownload::OnDownloaded), nullptr, nullptr,
                         nullptr, 1, 1);
}

void CAvatarHttpDownload::OnDownloaded(UINT, OVHTTPRESPONSE response) {
  // A success response alone isn't enough: the file must exist too.
  if (OVIsSuccess(response) && Kore::IsFileExist(m_localPath)) {
    // The frame may have gone meanwhile; a destroyed picture is left alone.
    if (m_target && Util::Gantry::IsValidGantryElement(m_target)) m_target->SetImage(m_localPath.GetString());
    return;
  }
  // Failures at counts 0, 1 and 2 each start another attempt; the fourth finds 3 and ends the
  // series.
  if (m_retries < kMaxRetries) {
    Download(m_url, m_localPath);
    ++m_retries;
  }
}
