// The crash reporter's set-up. Here it records the program's identity in the
// platform log and keeps it for the process; no report is collected or sent.
#pragma once

#include <string>

#include "win/types.h"

namespace OVBugReport {

// The reporter's callback slot; (OVBugReportCallback)-1 marks "none".
typedef void (*OVBugReportCallback)(void* context);

// The program's identity: product code and name, the program's full path and
// file name, its version (major, minor, build), two switches, the user
// interface language id, flags and the callback. Logs one line (level 2, tag
// "OVBugReport") and answers TRUE.
BOOL InitBugReport(LPCWSTR productCode, LPCWSTR productName, LPCWSTR programPath, LPCWSTR programName,
                   WORD majorVersion, WORD minorVersion, DWORD buildNumber, DWORD showDialog,
                   DWORD sendReport, DWORD lcid, DWORD flags, OVBugReportCallback callback);
// The account the reports would name (0: none). Logs one line.
void SetBugReportUin(ULONGLONG uin, DWORD flags);

// What InitBugReport was given last (tests, diagnostics): "<code> <name>
// <path> <file> <major>.<minor>.<build> lcid <lcid>", empty before.
std::string GetBugReportIdentity();
ULONGLONG GetBugReportUin();

}  // namespace OVBugReport
