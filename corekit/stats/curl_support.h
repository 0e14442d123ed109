// Process-wide libcurl support of the statistics reporters: global set-up
// with one share handle (DNS cache and cookies shared by every easy handle
// made here), and easy handles with the default options (certificate and
// host name checks on, redirects followed, DNS answers kept 600 s).
//
// The set-up is counted: every CurlGlobalInit is paired with one
// CurlGlobalCleanup, and the last cleanup releases libcurl, so a reporter
// started again after a shutdown finds libcurl set up again. Any thread.
#pragma once

#include <curl/curl.h>

#include "corekit/corekit_export.h"

namespace Kore {
namespace Stat {

COREKIT_API void CurlGlobalInit();
COREKIT_API void CurlGlobalCleanup();
// Null when libcurl gives no handle.
COREKIT_API CURL* CurlEasyInit();
COREKIT_API void CurlEasyCleanup(CURL* handle);

}  // namespace Stat
}  // namespace Kore
