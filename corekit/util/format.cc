/*
 * Converts between raw values and text: bytes and hexadecimal digits, UTC milliseconds and
 * calendar or file times, sizes and speeds, escaped URLs and base64. The FILETIME values made from
 * UTC here hold local time, so UtcToFileTime adds the zone's offset and FileTimeToUtc takes it off
 * again. SplitUtc is the gate for the conversions that start from UTC milliseconds, and sets their
 * range. The date formatters go through FormatLocal to UtcToSystemTime, and the file URI functions
 * build on UrlEncode and UrlDecode.
 */
#include "corekit/util/format.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "mainstay/OVLog.h"
#include "mainstay/OVTime.h"

namespace Kore {

namespace {

constexpr long long kOriginDiff = 116444736000000000LL;  // 1601 to 1970, in 100 ns
constexpr long long kMaxSeconds = 32535244799LL;          // 3000-12-31 23:59:59 UTC
constexpr long long kMaxFileTime = LLONG_MAX - 864000000000LL;  // one day below the signed limit
constexpr unsigned long long KB = 1024ULL, MB = 1048576ULL, GB = 1073741824ULL;

COVStringW Text(const char* key) { return OVLoadString(key, "platform"); }

// Offset of local time from UTC at a UTC instant, in seconds.
long long LocalOffset(time_t utc) {
  struct tm tmv;
  if (!localtime_r(&utc, &tmv)) return 0;
  // Seconds east of UTC with daylight saving included; a zone eight hours ahead gives 28800.
  return tmv.tm_gmtoff;
}

// The UTC second whose local wall-clock reading is localSec (read as if it
// were UTC); the daylight-saving state is left to the zone rules.
long long LocalToUtcSeconds(long long localSec) {
  // gmtime_r only splits the number into calendar fields, which mktime then reads as local time.
  // In a zone eight hours ahead, 28800 becomes 08:00 on 1970-01-01 and mktime returns 0.
  time_t t = static_cast<time_t>(localSec);
  struct tm tmv;
  if (!gmtime_r(&t, &tmv)) return localSec;
  tmv.tm_isdst = -1;
  time_t u = mktime(&tmv);
  // mktime returns -1 both on failure and for the last second before 1970. Taking off the offset
  // serves both: eight hours ahead, 28799 - 28800 is again -1.
  if (u == static_cast<time_t>(-1)) return localSec - LocalOffset(t);
  return u;
}

// Rounds towards minus infinity, where C++ division rounds towards zero: -5 by 10000000 gives -1,
// not 0. A file time before 1970 thus falls in the second that contains it. b must not be zero.
long long FloorDiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Takes an int so that a UTF-16 unit above 255 is not cut down to something that looks like a
// digit. Callers test for a negative result.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits utcMs into whole seconds (clamped to 1970..3000) and the
// millisecond remainder; false where the calendar conversion cannot take
// the value (a negative time with a remainder).
bool SplitUtc(long long utcMs, long long* sec, long long* ms) {
  // Seconds and remainder are treated apart: -2000 is clamped to 0 and accepted, while -500 leaves
  // the remainder -500 and is refused. Above the upper limit the seconds are clamped but the
  // milliseconds are kept. The outputs are written only on success.
  long long s = utcMs / 1000;
  long long r = utcMs % 1000;
  if (s < 0) s = 0;
  if (s > kMaxSeconds) s = kMaxSeconds;
  if (r < 0) return false;
  *sec = s;
  *ms = r;
  return true;
}

int FormatLocal(long long utcMs, COVStringW& out, int parts) {
  SYSTEMTIME st;
  // On failure out keeps its old text.
  if (!UtcToSystemTime(utcMs, st)) return 0;
  if (parts == 3)
    out.Format(u"%d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
  else if (parts == 5)
    out.Format(u"%d-%02d-%02d %02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
  else
    out.Format(u"%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
               st.wSecond);
  return 1;
}

}  // namespace

// ---- bytes and hexadecimal text ----

COVStringW ByteToString(const BYTE* bytes, int count) {
  COVStringW out;
  if (!bytes || count <= 0) return out;
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string s;
  // Widened before doubling, so a large count cannot overflow int.
  s.reserve(static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return COVStringW(s);
}

int StringToByte(const COVStringW& text, BYTE* out, int n) {
  // The text must have exactly two digits for each of the n bytes; no prefix or separator is
  // accepted.
  if (n < 0 || text.GetLength() != 2 * n) return 0;
  for (int i = 0; i < n; ++i) {
    int hi = HexValue(text[2 * i]);
    int lo = HexValue(text[2 * i + 1]);
    // Bytes before the bad digit have already been written, so on 0 the content of out is not to
    // be used.
    if (hi < 0 || lo < 0) return 0;
    out[i] = static_cast<BYTE>(hi << 4 | lo);
  }
  return 1;
}

// ---- times ----

long long ClampedUtc(long long utcMs) {
  long long sec = 0, ms = 0;
  // With this fallback every negative input gives 0, whether or not it has a remainder.
  if (!SplitUtc(utcMs, &sec, &ms)) return 0;
  return sec * 1000 + ms;
}

FILETIME UtcToFileTime(const long long& utcMs) {
  long long sec = 0, ms = 0;
  if (!SplitUtc(utcMs, &sec, &ms)) sec = ms = 0;  // 1970-01-01 00:00:00 UTC
  long long utc100 = (sec * 1000 + ms) * 10000 + kOriginDiff;
  // The offset is the one in force at that instant, not today's. For utcMs 0 in a zone eight hours
  // ahead, 288000000000 is added to the 1970 origin.
  long long local100 = utc100 + LocalOffset(static_cast<time_t>(sec)) * 10000000LL;
  return U64ToFileTime(static_cast<ULONGLONG>(local100));
}

int UtcToSystemTime(const long long& utcMs, SYSTEMTIME& out) {
  long long sec = 0, ms = 0;
  if (!SplitUtc(utcMs, &sec, &ms)) return 0;
  time_t t = static_cast<time_t>(sec);
  struct tm tmv;
  if (!localtime_r(&t, &tmv)) return 0;
  // struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the plain numbers.
  out.wYear = static_cast<WORD>(tmv.tm_year + 1900);
  out.wMonth = static_cast<WORD>(tmv.tm_mon + 1);
  out.wDayOfWeek = static_cast<WORD>(tmv.tm_wday);
  out.wDay = static_cast<WORD>(tmv.tm_mday);
  out.wHour = static_cast<WORD>(tmv.tm_hour);
  out.wMinute = static_cast<WORD>(tmv.tm_min);
  out.wSecond = static_cast<WORD>(tmv.tm_sec);
  out.wMilliseconds = static_cast<WORD>(ms);
  return 1;
}

long long SystemTimeToUtc(const SYSTEMTIME& st) {
  struct tm tmv = {};
  tmv.tm_year = st.wYear - 1900;
  tmv.tm_mon = st.wMonth - 1;
  tmv.tm_mday = st.wDay;
  tmv.tm_hour = st.wHour;
  tmv.tm_min = st.wMinute;
  tmv.tm_sec = st.wSecond;
  // The fields are local time, and -1 lets the zone rules decide on daylight saving. wDayOfWeek is
  // not read.
  tmv.tm_isdst = -1;
  time_t u = mktime(&tmv);
  return static_cast<long long>(u) * 1000 + st.wMilliseconds;
}

long long FileTimeToUtc(FILETIME& ft) {
  // File times count in a signed 64-bit range (the system refuses larger
  // ones); a larger value is taken as the largest, kept a day clear of the
  // limit so that adding the zone's offset stays within the range.
  const ULONGLONG raw = FileTimeToU64(ft);
  const long long local100 =
      raw > static_cast<ULONGLONG>(kMaxFileTime) ? kMaxFileTime : static_cast<long long>(raw);
  long long localSec = FloorDiv(local100 - kOriginDiff, 10000000LL);
  long long utcSec = LocalToUtcSeconds(localSec);
  // Only the whole-second zone shift is taken off, so the part below a second survives. Eight
  // hours ahead, a local second of 28800 has the UTC second 0, and 288000000000 units are removed.
  long long utc100 = local100 - (localSec - utcSec) * 10000000LL;
  // The caller's value is changed in place from local time to UTC; passing the same variable again
  // would shift it twice.
  ft = U64ToFileTime(static_cast<ULONGLONG>(utc100));
  return (utc100 - kOriginDiff) / 10000;
}

FILETIME FileTimeToMilliseconds(const FILETIME& ft) {
  ULONGLONG v = FileTimeToU64(ft);
  // Still in 100 ns units, with the part below a millisecond dropped: 12345678 becomes 12340000.
  return U64ToFileTime(v / 10000 * 10000);
}

long long GetTimeFromDateStr(const std::string& text) {
  // Looks for any one of the three characters, not for the sequence.
  if (text.find_first_of("0: ") == std::string::npos) return 0;
  std::istringstream in(text);
  unsigned short year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Takes any single non-blank character, so "2024-1-2 3:4:5" and "2024/1/2 3:4:5" read alike.
  // Between day and hour only white space is skipped.
  char sep;
  in >> year >> sep >> month >> sep >> day >> hour >> sep >> minute >> sep >> second;
  if (in.fail()) return 0;  // not all six numbers
  SYSTEMTIME st = {};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  return SystemTimeToUtc(st);
}

// Reads month, day, year in that order as local time and returns seconds, unlike
// GetTimeFromDateStr, which returns milliseconds.
long long convert_string_to_time_t(const std::string& text) {
  int month, day, year, hour, minute, second;
  if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &minute, &second) != 6)
    return 0;  // not all six numbers
  // Keeps the subtractions of 1900 and 1 below from overflowing int.
  if (year < INT_MIN + 1900 || month == INT_MIN) return 0;  // no calendar time holds it
  struct tm tmv = {};
  tmv.tm_year = year - 1900;
  tmv.tm_mon = month - 1;
  tmv.tm_mday = day;
  tmv.tm_hour = hour;
  tmv.tm_min = minute;
  tmv.tm_sec = second;
  tmv.tm_isdst = -1;
  return static_cast<long long>(mktime(&tmv));
}

// ---- formatters ----

void FormatFileSize0(unsigned long long size, COVStringW& out) {
  // Whole units, rounded down: 2047 gives "1KB".
  if (size < KB)
    out.Format(u"%lluB", size);
  else if (size < MB)
    out.Format(u"%lluKB", size / KB);
  else if (size < GB)
    out.Format(u"%lluMB", size / MB);
  else
    out.Format(u"%lluGB", size / GB);
}

static void FormatFileSizeDecimals(unsigned long long size, COVStringW& out, int decimals) {
  const double d = static_cast<double>(size);
  // The unit is chosen from the exact size before rounding, so 1048575 with one decimal reads
  // "1024.0KB". Plain bytes get no decimals.
  if (size < KB)
    out.Format(u"%lluB", size);
  else if (size < MB)
    out.Format(u"%0.*fKB", decimals, d / KB);
  else if (size < GB)
    out.Format(u"%0.*fMB", decimals, d / MB);
  else
    out.Format(u"%0.*fGB", decimals, d / GB);
}

void FormatFileSize1(unsigned long long size, COVStringW& out) { FormatFileSizeDecimals(size, out, 1); }
void FormatFileSize2(unsigned long long size, COVStringW& out) { FormatFileSizeDecimals(size, out, 2); }

void FormatCapacity(unsigned long long used, unsigned long long total, COVStringW& out) {
  COVStringW a, b;
  FormatFileSize2(used, a);
  FormatFileSize2(total, b);
  out = a + u"/" + b;
}

void FormatSpeed(unsigned int speed, COVStringW& out) {
  COVStringW s;
  if (speed < 1024)
    s.Format(u"%uB/s", speed);
  else if (speed < 1048576)
    s.Format(u"%0.2fKB/s", speed / 1024.0);
  else
    s.Format(u"%0.2fMB/s", speed / 1048576.0);
  out = Text("SpeedPrefix") + s;
}

void FormatSpeedUnit(unsigned int speed, COVStringW& value, COVStringW& unit) {
  COVStringW v;
  if (speed >= 1048576) {
    v.Format(u"%0.2f", speed / 1048576.0);
    unit = u"MB/s";
  } else if (speed >= 1024) {
    v.Format(u"%0.2f", speed / 1024.0);
    unit = u"KB/s";
  } else {
    // Below 1024 the unit stays KB/s, and any non-zero speed shows as 1 so that a slow transfer
    // does not look stopped.
    v = speed ? u"1" : u"0";
    unit = u"KB/s";
  }
  value = Text("SpeedPrefix") + v;
}

void FormatSpeed3(unsigned int speed, COVStringW& out) {
  static const char16_t* const kUnits[] = {u"B/s", u"KB/s", u"MB/s", u"GB/s", u"TB/s"};
  unsigned int s = speed;
  double x = speed;
  int i = 0;
  // s holds the whole units and x the same value with its fraction. The step comes above 1000, not
  // 1024, which keeps the number short: 1001 becomes s 0 and x 0.98, shown as "1.0KB/s".
  while (s > 1000) {
    s >>= 10;
    x /= 1024;
    ++i;
  }
  if (i > 4) i = 4;
  // Ten or more is shown whole and less with one decimal: 20480 gives "20KB/s", 2560 gives
  // "2.5KB/s".
  if (s >= 10)
    out.Format(u"%u%s", s, kUnits[i]);
  else
    out.Format(u"%.1f%s", x, kUnits[i]);
}

int FormatDateTime(long long utcMs, COVStringW& out) { return FormatLocal(utcMs, out, 6); }
int FormatDateTimeToDay(long long utcMs, COVStringW& out) { return FormatLocal(utcMs, out, 3); }
int FormatDateTimeToMin(long long utcMs, COVStringW& out) { return FormatLocal(utcMs, out, 5); }
int FormatNoteAbstractTime(long long utcMs, COVStringW& out) {
  // Cleared first, so a time that cannot be converted leaves an empty text instead of the old one.
  out.Empty();
  return FormatLocal(utcMs, out, 5);
}

static int FormatDuration(long long ms, COVStringW& out, bool dropZeroHours) {
  if (ms < 0) {
    out = Text("DurationUnknow");
    return 0;
  }
  unsigned hours = static_cast<unsigned short>(ms / 3600000);
  int minutes = static_cast<int>((ms / 60000) % 60);
  int seconds = static_cast<int>((ms / 1000) % 60);
  // 65000 ms gives "01:05" when zero hours are dropped, else "00:01:05".
  if (dropZeroHours && hours == 0)
    out.Format(u"%02d:%02d", minutes, seconds);
  else
    out.Format(u"%02d:%02d:%02d", hours, minutes, seconds);
  return 1;
}

int FormatMediaDurationTime2(long long ms, COVStringW& out) { return FormatDuration(ms, out, false); }
int FormatMediaDurationTime(long long ms, COVStringW& out) { return FormatDuration(ms, out, true); }

void FormatSecondToDigitalTime(unsigned int seconds, COVStringW& out) {
  // Hours are not wrapped into days: 360000 seconds give "100:00:00".
  out.Format(u"%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

int FormatValidTime(long long expiryUtcMs, COVStringW& out) {
  // Both instants as local calendar times of this zone.
  const COVTimeSpan span = COVTime(UtcToFileTime(expiryUtcMs)) - COVTime::GetTickCount();
  COVStringW s;
  const int32_t days = static_cast<int32_t>(span.GetDays());
  if (days >= 1) {
    s.Format(u"%d%s", days, Text("Recycle_Colum_ValidDayTime").GetString());
  } else {
    int hours = span.GetHours();
    // An hour count below 1, zero or negative, is shown as one hour.
    if (hours < 1) hours = 1;
    s.Format(u"%d%s", hours, Text("Recycle_Colum_ValidHourTime").GetString());
  }
  out = s.Left(64);
  return 1;
}

// ---- URLs and local file URIs ----

int UrlEncode(const COVStringW& text, COVStringW& out) {
  const std::string in = text.ToUtf8();
  static const char kHex[] = "0123456789abcdef";
  std::string enc;
  enc.reserve(in.size() * 3);
  for (unsigned char c : in) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr("~!*()'/:.", c) != nullptr;
    // strchr also matches the terminating zero of its list, so a zero byte would pass as kept; the
    // second test sends it to the escape branch as "%00".
    if (keep && c != 0) {
      enc += static_cast<char>(c);
    } else {
      // Works on UTF-8 bytes, so one character can give several escapes; a space becomes "%20".
      // The percent sign is escaped too, so encoding a text twice changes it again.
      enc += '%';
      enc += kHex[c >> 4];
      enc += kHex[c & 15];
    }
  }
  out = Util::Convert::Utf8ToWS(enc.data(), static_cast<int>(enc.size()));
  return 1;
}

int UrlDecode(const COVStringW& text, COVStringW& out) {
  const std::string in = text.ToUtf8();
  std::string dec;
  dec.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      dec += in[i];
      continue;
    }
    // Both digits must be there; a text ending in "%4" is refused. A plus sign is not turned into
    // a space.
    if (i + 2 >= in.size()) return 0;
    int hi = HexValue(static_cast<unsigned char>(in[i + 1]));
    int lo = HexValue(static_cast<unsigned char>(in[i + 2]));
    if (hi < 0 || lo < 0) return 0;
    dec += static_cast<char>(hi << 4 | lo);
    // Skips the two digits; the loop's own step passes the percent sign.
    i += 2;
  }
  out = Util::Convert::Utf8ToWS(dec.data(), static_cast<int>(dec.size()));
  return 1;
}

// POSIX form: an absolute path "/a/b" becomes "file:///a/b" (the third
// slash is the path's own); a relative one is taken from the root.
int FilePathToLocalURI(const COVStringW& path, COVStringW& out) {
  COVStringW uri(u"file://");
  if (path.IsEmpty() || path[0] != u'/') uri += u"/";
  uri += path;
  return UrlEncode(uri, out);
}

int IsLocalURI(const COVStringW& text) {
  return text.GetLength() >= 8 && text.Left(8) == u"file:///" ? 1 : 0;
}

// POSIX form: the path is what follows "file://" (it starts with "/").
// A URI whose escapes do not decode gives 0 and leaves out untouched.
int LocalURIToFilePath(const COVStringW& uri, COVStringW& out) {
  if (!IsLocalURI(uri)) return 0;
  COVStringW decoded;
  // Seven characters are dropped, not eight, to keep the path's leading slash.
  if (!UrlDecode(uri.Mid(7), decoded)) return 0;
  out = decoded;
  return 1;
}

// ---- other ----

void SplitString(const COVStringW& text, const COVStringW& sep, std::vector<COVStringW>& out) {
  // An empty separator would never move start forward. Only this branch clears out; otherwise the
  // parts are added after what it already holds.
  if (text.IsEmpty() || sep.IsEmpty()) {
    out.clear();
    return;
  }
  // Searched in the text itself: a separator added at its end could match
  // together with the text's last characters and cut them off.
  int start = 0;
  for (;;) {
    int at = text.Find(sep.GetString(), start);
    if (at < 0) break;
    out.push_back(text.Mid(start, at - start));
    start = at + sep.GetLength();
  }
  // The rest is added even when empty: "a," split at "," gives "a" and an empty text.
  out.push_back(text.Mid(start));
}

namespace {

// Decodes base64 into out (room for cap bytes); false when the output
// would not fit (it stops writing and keeps counting).
bool DecodeBase64(const std::string& in, unsigned char* out, size_t cap, size_t* written) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  size_t n = 0;
  bool fits = true;
  size_t i = 0;
  auto put = [&](unsigned char b) {
    if (n < cap)
      out[n] = b;
    else
      fits = false;
    ++n;
  };
  while (i < in.size()) {
    if (in[i] == '\0') break;  // a zero byte at the start of a group ends it
    int v[4];
    int got = 0;
    // Collects four valid characters, passing over line breaks, "=" and anything else outside the
    // alphabet.
    while (got < 4 && i < in.size()) {
      int x = value(static_cast<unsigned char>(in[i++]));
      if (x >= 0) v[got++] = x;
    }
    // Four 6-bit values make three bytes, and a short last group makes fewer. "QQ==" leaves two
    // values of 16, and 16 << 2 | 16 >> 4 is 65, the letter A. A single left-over value gives
    // nothing.
    if (got >= 2) put(static_cast<unsigned char>(v[0] << 2 | v[1] >> 4));
    if (got >= 3) put(static_cast<unsigned char>((v[1] & 15) << 4 | v[2] >> 2));
    if (got == 4) put(static_cast<unsigned char>((v[2] & 3) << 6 | v[3]));
  }
  *written = n < cap ? n : cap;
  return fits;
}

}  // namespace

int WriteBase64BufferToFile(const COVStringW& base64, const COVStringW& path) {
  const std::string in = base64.ToUtf8();
  std::string bytes(in.size(), '\0');
  size_t n = 0;
  // The result can be ignored: decoding yields fewer bytes than the text has characters, so a
  // buffer of the text's length is enough.
  DecodeBase64(in, reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size(), &n);
  FILE* f = std::fopen(path.ToUtf8().c_str(), "wb");
  if (!f) return 0;
  bool ok = std::fwrite(bytes.data(), 1, n, f) == n;
  // fclose stands first so that it runs even after a failed write; it also reports errors that
  // appear only when buffered data is flushed.
  ok = (std::fclose(f) == 0) && ok;
  return ok ? 1 : 0;  // a short write is a failure, not a success
}

}  // namespace Kore
