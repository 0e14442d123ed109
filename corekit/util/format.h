// Text and value conversions of namespace Kore: hexadecimal text, times,
// sizes, speeds, dates and durations for display, URLs and local file URIs,
// pinyin order, splitting, date texts and base64 files. Any thread; the
// pinyin table is the only state (filled on first use, see CompareByPinyin).
//
// Time values are signed 64-bit milliseconds since 1970-01-01 UTC ("UTC
// milliseconds"). A FILETIME counts 100 ns since 1601; a "local file time"
// is one shifted by the local zone's offset at that instant (the zone of the
// process, TZ).
#pragma once

#include <string>
#include <vector>

#include "corekit/corekit_export.h"
#include "corekit/util/systemtime.h"
#include "mainstay/OVString.h"
#include "win/filetime.h"

namespace Kore {

// Bytes and hexadecimal text.
// "%02x" per byte; empty for null or count <= 0.
COREKIT_API COVStringW ByteToString(const BYTE* bytes, int count);
// 1 when text has exactly 2n hex digits (either case), written into out.
COREKIT_API int StringToByte(const COVStringW& text, BYTE* out, int n);

// Times.
// utcMs as the conversions below take it: 1970 to the end of 3000 (a
// negative time is 1970-01-01 00:00:00 UTC), milliseconds kept.
COREKIT_API long long ClampedUtc(long long utcMs);
COREKIT_API FILETIME UtcToFileTime(const long long& utcMs);
COREKIT_API int UtcToSystemTime(const long long& utcMs, SYSTEMTIME& out);
COREKIT_API long long SystemTimeToUtc(const SYSTEMTIME& local);
// Treats ft as a local file time: converts it in place to UTC and gives its
// UTC milliseconds.
COREKIT_API long long FileTimeToUtc(FILETIME& ft);
COREKIT_API FILETIME FileTimeToMilliseconds(const FILETIME& ft);
COREKIT_API long long GetTimeFromDateStr(const std::string& text);
COREKIT_API long long convert_string_to_time_t(const std::string& text);

// Formatters (each replaces out).
COREKIT_API void FormatFileSize0(unsigned long long size, COVStringW& out);
COREKIT_API void FormatFileSize1(unsigned long long size, COVStringW& out);
COREKIT_API void FormatFileSize2(unsigned long long size, COVStringW& out);
COREKIT_API void FormatCapacity(unsigned long long used, unsigned long long total, COVStringW& out);
COREKIT_API void FormatSpeed(unsigned int speed, COVStringW& out);
COREKIT_API void FormatSpeedUnit(unsigned int speed, COVStringW& value, COVStringW& unit);
COREKIT_API void FormatSpeed3(unsigned int speed, COVStringW& out);
COREKIT_API int FormatDateTime(long long utcMs, COVStringW& out);
COREKIT_API int FormatDateTimeToDay(long long utcMs, COVStringW& out);
COREKIT_API int FormatDateTimeToMin(long long utcMs, COVStringW& out);
COREKIT_API int FormatNoteAbstractTime(long long utcMs, COVStringW& out);
COREKIT_API int FormatMediaDurationTime2(long long ms, COVStringW& out);
COREKIT_API int FormatMediaDurationTime(long long ms, COVStringW& out);
COREKIT_API void FormatSecondToDigitalTime(unsigned int seconds, COVStringW& out);
COREKIT_API int FormatValidTime(long long expiryUtcMs, COVStringW& out);

// URLs and local file URIs.
COREKIT_API int UrlEncode(const COVStringW& text, COVStringW& out);
COREKIT_API int UrlDecode(const COVStringW& text, COVStringW& out);
COREKIT_API int FilePathToLocalURI(const COVStringW& path, COVStringW& out);
COREKIT_API int IsLocalURI(const COVStringW& text);
COREKIT_API int LocalURIToFilePath(const COVStringW& uri, COVStringW& out);

// Pinyin order.
COREKIT_API int CompareByPinyin(const COVStringW& a, const COVStringW& b);
COREKIT_API int GetFirstSpellingLetter(COVStringW text, COVStringW& out);

// Other.
COREKIT_API void SplitString(const COVStringW& text, const COVStringW& sep, std::vector<COVStringW>& out);
COREKIT_API int WriteBase64BufferToFile(const COVStringW& base64, const COVStringW& path);

}  // namespace Kore
