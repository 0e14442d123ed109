// Small helpers of namespace CZUtil: application commands to the platform's
// application service, the name of the running Windows version, membership
// questions answered from the configuration center, and hexadecimal text.
// Any thread (the membership questions: the thread that owns the center).
#pragma once

#include <string>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace CZUtil {
namespace App {
constexpr DWORD kCommandActiveApp = 16777218;  // 2^24 + 2
constexpr DWORD kCommandInitApp = 16777219;    // 2^24 + 3
// Post the command with a bag holding "bstrAppName" to the application
// service (SID_OVAppService, through Kore::GetService). Both give 1, also
// when the service is not registered.
COREKIT_API int InitApp(LPCWSTR appName);
COREKIT_API int ActiveApp(LPCWSTR appName);
}  // namespace App

namespace OS {
// The name of the running Windows version ("Windows 10", ...). No Windows
// version applies on this system, so the name is empty.
COREKIT_API COVStringW GetOSVersion();
COREKIT_API COVStringA GetOSVersionA();
}  // namespace OS

namespace UserInfo {
// The membership fields of the configuration center's messages; 0 while no
// Kore::CConfigCenter exists.
COREKIT_API int IsKevraVip();     // kevra_vip
COREKIT_API int IsKevraVip_Nf();  // kevra_vip and kevra_nf both set
COREKIT_API int IsCirrolaVip();   // cirrola_vip
}  // namespace UserInfo

namespace HEXS {
// Two upper-case hexadecimal digits per byte.
COREKIT_API std::string bin2hex(const std::string& bytes);
// Writes the text as a debugging line of the library's log (there is no
// fixed debugging file).
COREKIT_API void LogToFile(const COVStringW& text);
}  // namespace HEXS
}  // namespace CZUtil
