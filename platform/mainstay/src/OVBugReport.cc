/*
 * Keeps the program's identity text and the account number for bug reports and logs each when it
 * is set. One mutex guards both values, and the getters return copies taken under it. The setters
 * release the mutex before they log, so no log code runs while it is held.
 */
#include "mainstay/OVBugReport.h"

#include <mutex>

#include "mainstay/OVLog.h"
#include "mainstay/OVString.h"

namespace {
std::mutex g_mutex;
std::string g_identity;
ULONGLONG g_uin = 0;

void Log(LPCWSTR function, const COVStringW& text) {
  OVLogRecord r;
  r.file = u"OVBugReport.cc";
  r.function = function;
  r.level = 2;
  // The text is passed as an argument, not as the format, so a percent sign in a name or path is
  // printed as it stands.
  OVLog_DoOVLogW(&r, u"OVBugReport", u"%s", text.GetString());
}
}  // namespace

namespace OVBugReport {

BOOL InitBugReport(LPCWSTR productCode, LPCWSTR productName, LPCWSTR programPath, LPCWSTR programName,
                   WORD majorVersion, WORD minorVersion, DWORD buildNumber, DWORD, DWORD, DWORD lcid, DWORD,
                   OVBugReportCallback) {
  COVStringW identity;
  // Null texts become empty but keep their separating space. Version 1 and 2, build 345 and LCID
  // 1033 end the text with "1.2.345 lcid 1033".
  identity.Format(u"%s %s %s %s %u.%u.%u lcid %u", productCode ? productCode : u"", productName ? productName : u"",
                  programPath ? programPath : u"", programName ? programName : u"", static_cast<unsigned>(majorVersion),
                  static_cast<unsigned>(minorVersion), static_cast<unsigned>(buildNumber),
                  static_cast<unsigned>(lcid));
  {
    std::lock_guard<std::mutex> l(g_mutex);
    g_identity = identity.ToUtf8();
  }
  Log(u"OVBugReport::InitBugReport", u"crash reports for " + identity);
  return TRUE;
}

void SetBugReportUin(ULONGLONG uin, DWORD) {
  {
    std::lock_guard<std::mutex> l(g_mutex);
    g_uin = uin;
  }
  COVStringW text;
  text.Format(u"crash reports name the account %llu", static_cast<unsigned long long>(uin));
  Log(u"OVBugReport::SetBugReportUin", text);
}

std::string GetBugReportIdentity() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_identity;
}

ULONGLONG GetBugReportUin() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_uin;
}

}  // namespace OVBugReport
