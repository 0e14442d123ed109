// Formatting and conversion: sizes, speeds, durations, dates and times (in a
// fixed zone and in one with daylight saving), URLs and local file URIs,
// splitting, date texts and base64 files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corekit/util/format.h"
#include "mainstay/OVLog.h"
#include "temp_folder.h"

namespace {

std::string U8(const COVStringW& s) { return s.ToUtf8(); }

class FormatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = cirrola_testing::MakeTempFolder("corekit_texts_");
    // The stream is a temporary object that is closed at the end of this statement, so the texts
    // are on disk before the folder is announced.
    std::ofstream(dir_ + "/platform.txt") << "SpeedPrefix=\xE2\x86\x93\n"
                                             "DurationUnknow=--:--\n"
                                             "Recycle_Colum_ValidDayTime=D\n"
                                             "Recycle_Colum_ValidHourTime=H\n";
    OVSetTextFolder(dir_);
  }
  static void TearDownTestSuite() {
    // rmdir() removes empty folders only, so the file has to go first.
    std::remove((dir_ + "/platform.txt").c_str());
    rmdir(dir_.c_str());
  }
  // The zone belongs to the whole process. Setting it before and after each test keeps a test that
  // ends early in another zone from affecting the next one.
  void SetUp() override { Zone("UTC0"); }
  void TearDown() override { Zone("UTC0"); }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library takes up a changed TZ only when told to.
    tzset();
  }
  static std::string dir_;
};
std::string FormatTest::dir_;

struct SizeCase {
  unsigned long long size;
  const char* f0;
  const char* f1;
  const char* f2;
};

TEST_F(FormatTest, FileSizes) {
  // FormatFileSize0() cuts the fraction off, the other two round. The unit is chosen before
  // rounding, so 1048575 bytes, or 1023.999 KB, read "1023KB" but "1024.0KB". GB is the largest
  // unit: 3 * 2^40 bytes stay "3072GB".
  const SizeCase cases[] = {
      {0, "0B", "0B", "0B"},
      {1023, "1023B", "1023B", "1023B"},
      {1024, "1KB", "1.0KB", "1.00KB"},
      {1536, "1KB", "1.5KB", "1.50KB"},
      {1048575, "1023KB", "1024.0KB", "1024.00KB"},
      {1048576, "1MB", "1.0MB", "1.00MB"},
      {1073741824, "1GB", "1.0GB", "1.00GB"},
      {5ULL * 1073741824 + 536870912, "5GB", "5.5GB", "5.50GB"},
      {3ULL << 40, "3072GB", "3072.0GB", "3072.00GB"},
  };
  for (const SizeCase& c : cases) {
    COVStringW a, b, d;
    Kore::FormatFileSize0(c.size, a);
    Kore::FormatFileSize1(c.size, b);
    Kore::FormatFileSize2(c.size, d);
    EXPECT_EQ(U8(a), c.f0) << c.size;
    EXPECT_EQ(U8(b), c.f1) << c.size;
    EXPECT_EQ(U8(d), c.f2) << c.size;
  }
  // The old text must be replaced, not extended. The size after the slash uses two decimals.
  COVStringW cap(u"old");
  Kore::FormatCapacity(0, 1024, cap);
  EXPECT_EQ(U8(cap), "0B/1.00KB");
}

TEST_F(FormatTest, Speeds) {
  const std::string pre = "\xE2\x86\x93";
  struct { unsigned s; const char* text; } speed[] = {
      {0, "0B/s"}, {1023, "1023B/s"}, {1024, "1.00KB/s"}, {1536, "1.50KB/s"}, {1048576, "1.00MB/s"}};
  for (const auto& c : speed) {
    COVStringW out;
    Kore::FormatSpeed(c.s, out);
    EXPECT_EQ(U8(out), pre + c.text) << c.s;
  }
  // A speed of 500 is shown as 1 KB/s rather than 0, so that a slow transfer does not look like a
  // standstill; only 0 itself reads "0".
  struct { unsigned s; const char* value; const char* unit; } unit[] = {
      {0, "0", "KB/s"}, {500, "1", "KB/s"}, {2048, "2.00", "KB/s"}, {3145728, "3.00", "MB/s"}};
  for (const auto& c : unit) {
    COVStringW v, u;
    Kore::FormatSpeedUnit(c.s, v, u);
    EXPECT_EQ(U8(v), pre + c.value) << c.s;
    EXPECT_EQ(U8(u), c.unit) << c.s;
  }
  // The switch to KB comes after 1000, not at 1024: 1001 / 1024 is 0.98 and reads "1.0KB/s".
  // Values below ten carry one decimal, so 5000 gives 4.88 and reads "4.9KB/s", while 10240 reads
  // "10KB/s".
  struct { unsigned s; const char* text; } three[] = {
      {0, "0.0B/s"}, {9, "9.0B/s"}, {10, "10B/s"}, {999, "999B/s"}, {1000, "1000B/s"}, {1001, "1.0KB/s"},
      {5000, "4.9KB/s"}, {10240, "10KB/s"}, {1048576, "1.0MB/s"}, {4294967295u, "4.0GB/s"}};
  for (const auto& c : three) {
    COVStringW out;
    Kore::FormatSpeed3(c.s, out);
    EXPECT_EQ(U8(out), c.text) << c.s;
  }
}

TEST_F(FormatTest, Durations) {
  // 3723000 ms are 3600 + 120 + 3 seconds. Fractions are cut, so 59999 ms show 59 seconds. The
  // first form keeps the hours even when they are zero, the second drops them. A negative duration
  // gives the text for unknown ones.
  struct { long long ms; int r2; const char* d2; const char* d; } cases[] = {
      {3723000, 1, "01:02:03", "01:02:03"},
      {59999, 1, "00:00:59", "00:59"},
      {0, 1, "00:00:00", "00:00"},
      {360000000, 1, "100:00:00", "100:00:00"},
      {-1, 0, "--:--", "--:--"},
  };
  for (const auto& c : cases) {
    COVStringW a, b;
    EXPECT_EQ(Kore::FormatMediaDurationTime2(c.ms, a), c.r2);
    Kore::FormatMediaDurationTime(c.ms, b);
    EXPECT_EQ(U8(a), c.d2) << c.ms;
    EXPECT_EQ(U8(b), c.d) << c.ms;
  }
  // Hours run on past a day: 360000 seconds are 100 hours, not four days and four hours.
  struct { unsigned s; const char* text; } digital[] = {
      {0, "00:00:00"}, {86399, "23:59:59"}, {360000, "100:00:00"}, {61, "00:01:01"}};
  for (const auto& c : digital) {
    COVStringW out;
    Kore::FormatSecondToDigitalTime(c.s, out);
    EXPECT_EQ(U8(out), c.text);
  }
}

TEST_F(FormatTest, DatesInTheLocalZone) {
  const long long t = 1556713845123LL;  // 2019-05-01 12:30:45.123 UTC
  COVStringW a, b, c, d(u"old");
  EXPECT_EQ(Kore::FormatDateTime(t, a), 1);
  EXPECT_EQ(U8(a), "2019-05-01 12:30:45");
  Kore::FormatDateTimeToDay(t, b);
  EXPECT_EQ(U8(b), "2019-05-01");
  Kore::FormatDateTimeToMin(t, c);
  EXPECT_EQ(U8(c), "2019-05-01 12:30");
  Kore::FormatNoteAbstractTime(t, d);
  EXPECT_EQ(U8(d), "2019-05-01 12:30");
  Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // The same instant is formatted again, so the two hours of difference come from the zone alone.
  Kore::FormatDateTime(t, a);
  EXPECT_EQ(U8(a), "2019-05-01 14:30:45");  // summer time: UTC+2
  Kore::FormatDateTime(1546300800000LL, a);  // 2019-01-01 00:00 UTC
  EXPECT_EQ(U8(a), "2019-01-01 01:00:00");
  COVStringW untouched(u"keep");
  // A time before 1970 is refused and the output keeps its content.
  EXPECT_EQ(Kore::FormatDateTime(-1, untouched), 0);
  EXPECT_EQ(U8(untouched), "keep");
}

TEST_F(FormatTest, FileTimesRoundTrip) {
  const long long times[] = {0, 1000, 1556713845123LL, 1546300800999LL, 4102444800000LL};
  const char* zones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+0545>-5:45"};
  for (const char* z : zones) {
    Zone(z);
    for (long long t : times) {
      FILETIME ft = Kore::UtcToFileTime(t);
      EXPECT_EQ(Kore::FileTimeToUtc(ft), t) << z << " " << t;
      if (std::string(z) == "UTC0") {
        // The exact value is compared in UTC only, because these file times hold local time. They
        // count steps of 100 ns, 10000 to a millisecond, and start in 1601; the constant is the
        // distance to 1970.
        EXPECT_EQ(FileTimeToU64(ft), static_cast<ULONGLONG>(t) * 10000 + 116444736000000000ULL);
      }
    }
  }
  Zone("UTC0");
  FILETIME epoch = Kore::UtcToFileTime(0);
  const long long negatives[] = {-1, -1000, -999999};
  for (long long t : negatives) {
    FILETIME ft = Kore::UtcToFileTime(t);
    // Times before 1970 are raised to 1970 instead of wrapping to a huge unsigned value.
    EXPECT_EQ(FileTimeToU64(ft), FileTimeToU64(epoch)) << t;
  }
  Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  FILETIME local = Kore::UtcToFileTime(1556713845123LL);
  // Summer time adds two hours, that is 7200 seconds of 10000000 steps each.
  EXPECT_EQ(FileTimeToU64(local), 1556713845123ULL * 10000 + 116444736000000000ULL + 2ULL * 3600 * 10000000);
  FILETIME odd = U64ToFileTime(123456789);
  // The rest below a millisecond is cut: 123456789 steps hold 12345 whole milliseconds, which are
  // 123450000 steps.
  EXPECT_EQ(FileTimeToU64(Kore::FileTimeToMilliseconds(odd)), 123450000ULL);

  // File times beyond the signed range (which the system refuses) read as
  // the largest one the conversion takes, never as a time before 1970.
  Zone("UTC0");
  // The limit stays 864000000000 steps, exactly one day, below the largest signed value, which
  // leaves room for the shift between local time and UTC.
  const ULONGLONG largest = 0x7FFFFFFFFFFFFFFFULL - 864000000000ULL;
  const long long largestUtc = static_cast<long long>((largest - 116444736000000000ULL) / 10000);
  const ULONGLONG beyond[] = {largest, largest + 1, 0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL,
                              0xFFFFFFFFFFFFFFFFULL};
  for (const char* z : zones) {
    Zone(z);
    FILETIME top = U64ToFileTime(largest);
    const long long expected = Kore::FileTimeToUtc(top);
    if (std::string(z) == "UTC0") { EXPECT_EQ(expected, largestUtc); }
    for (ULONGLONG v : beyond) {
      FILETIME ft = U64ToFileTime(v);
      EXPECT_EQ(Kore::FileTimeToUtc(ft), expected) << z << " " << v;
      // FileTimeToUtc() also writes the lowered value back into its argument, so this comparison
      // must come after the conversion.
      EXPECT_EQ(FileTimeToU64(ft), FileTimeToU64(top)) << z << " " << v;
    }
  }
}

TEST_F(FormatTest, CalendarTimes) {
  Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  SYSTEMTIME st;
  ASSERT_EQ(Kore::UtcToSystemTime(1556713845123LL, st), 1);
  EXPECT_EQ(st.wYear, 2019);
  EXPECT_EQ(st.wMonth, 5);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wHour, 14);
  EXPECT_EQ(st.wMilliseconds, 123);
  // Days of the week count from Sunday as 0, so 3 is a Wednesday.
  EXPECT_EQ(st.wDayOfWeek, 3);
  EXPECT_EQ(Kore::SystemTimeToUtc(st), 1556713845123LL);
  EXPECT_EQ(Kore::UtcToSystemTime(-5, st), 0);

  EXPECT_EQ(Kore::GetTimeFromDateStr("abc"), 0);
  // The text is read as local time: 14:30:45 in summer is 12:30:45 UTC. The result is in
  // milliseconds but ends in 000, as the text has no fraction.
  EXPECT_EQ(Kore::GetTimeFromDateStr("2019-05-01 14:30:45"), 1556713845000LL);
  EXPECT_EQ(Kore::GetTimeFromDateStr("2019/5/1 14:30:45"), 1556713845000LL);
  EXPECT_EQ(Kore::GetTimeFromDateStr("2019-05-01"), 0);  // not all six numbers
  // Here the month comes first, then day and year, and the result is in seconds, not milliseconds.
  EXPECT_EQ(Kore::convert_string_to_time_t("5/1/2019 14:30:45"), 1556713845LL);
  EXPECT_EQ(Kore::convert_string_to_time_t("5/1/2019"), 0);
  // Numbers no calendar time can hold are no date either.
  EXPECT_EQ(Kore::convert_string_to_time_t("-2147483648/1/2019 14:30:45"), 0);
  EXPECT_EQ(Kore::convert_string_to_time_t("5/1/-2147483648 14:30:45"), 0);
}

TEST_F(FormatTest, ValidTime) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const long long nowMs = (static_cast<long long>(FileTimeToU64(now)) - 116444736000000000LL) / 10000;
  // Each lead includes a margin beyond the full unit, so the moment that passes between reading
  // the clock and formatting cannot tip the result. Less than an hour, or a time already past,
  // still shows one hour.
  struct { long long ahead; const char* text; } cases[] = {
      {3LL * 86400000 + 3600000, "3D"},
      {86400000LL + 60000, "1D"},
      {5LL * 3600000 + 1800000, "5H"},
      {10 * 60000, "1H"},
      {-3600000, "1H"},
  };
  for (const auto& c : cases) {
    COVStringW out;
    EXPECT_EQ(Kore::FormatValidTime(nowMs + c.ahead, out), 1);
    EXPECT_EQ(U8(out), c.text) << c.ahead;
  }
}

struct UrlCase {
  const char* text;
  const char* encoded;
};

TEST_F(FormatTest, UrlEncodeAndDecode) {
  // Hyphen and underscore are encoded too, and the hex digits are lowercase. Characters beyond
  // ASCII are encoded byte by byte from their UTF-8 form.
  const UrlCase cases[] = {
      {"a b-c_d/\xC3\xA9", "a%20b%2dc%5fd/%c3%a9"},
      {"\t", "%09"},
      {"~!*()'/:.", "~!*()'/:."},
      {"100%", "100%25"},
      {"a+b", "a%2bb"},
      {"", ""},
  };
  for (const UrlCase& c : cases) {
    COVStringW enc, dec;
    EXPECT_EQ(Kore::UrlEncode(COVStringW(UTF8, c.text), enc), 1);
    EXPECT_EQ(U8(enc), c.encoded);
    EXPECT_EQ(Kore::UrlDecode(enc, dec), 1);
    EXPECT_EQ(U8(dec), c.text);
  }
  // A percent sign must be followed by two hex digits; these break off early or hold other
  // characters. The output is written only if the whole text decodes.
  const char* bad[] = {"100%", "%zz", "%4", "a%g0"};
  for (const char* b : bad) {
    COVStringW out(u"untouched");
    EXPECT_EQ(Kore::UrlDecode(COVStringW(UTF8, b), out), 0) << b;
    EXPECT_EQ(U8(out), "untouched");
  }
  COVStringW plus;
  // A plus sign stays a plus sign and does not become a space; uppercase hex digits are accepted
  // as well.
  Kore::UrlDecode(u"a+b%2F", plus);
  EXPECT_EQ(U8(plus), "a+b/");
}

TEST_F(FormatTest, LocalUris) {
  COVStringW uri, path;
  EXPECT_EQ(Kore::FilePathToLocalURI(u"/home/me/My Files/a.txt", uri), 1);
  EXPECT_EQ(U8(uri), "file:///home/me/My%20Files/a.txt");
  EXPECT_EQ(Kore::IsLocalURI(uri), 1);
  EXPECT_EQ(Kore::LocalURIToFilePath(uri, path), 1);
  EXPECT_EQ(U8(path), "/home/me/My Files/a.txt");
  // The scheme is compared with regard to case, so only the lowercase form counts as local.
  EXPECT_EQ(Kore::IsLocalURI(u"FILE:///x"), 0);
  COVStringW keep(u"keep");
  EXPECT_EQ(Kore::LocalURIToFilePath(u"/home/a.txt", keep), 0);
  EXPECT_EQ(U8(keep), "keep");
  EXPECT_EQ(Kore::LocalURIToFilePath(u"file:///bad%zz", keep), 0);  // does not decode
  EXPECT_EQ(U8(keep), "keep");
}

TEST_F(FormatTest, SplitString) {
  // Matches are taken from the left and do not overlap: "aaa" split at "aa" matches at 0 and
  // leaves "a". A separator at the end yields a last empty piece.
  struct { const char* text; const char* sep; std::vector<std::string> pieces; } cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"a,", ",", {"a", ""}},
      {"abc", ",", {"abc"}},
      {"a::b::", "::", {"a", "b", ""}},
      // The text's last characters never pair with a separator past its end.
      {"a,b,", ",,", {"a,b,"}},
      {"aaa", "aa", {"", "a"}},
      {"x::::a:", "::", {"x", "", "a:"}},
  };
  for (const auto& c : cases) {
    // The entry already there stays, and the pieces are appended after it, hence the offset of one
    // below. An empty text or an empty separator empties the list instead.
    std::vector<COVStringW> out = {u"pre"};
    Kore::SplitString(COVStringW(UTF8, c.text), COVStringW(UTF8, c.sep), out);
    ASSERT_EQ(out.size(), c.pieces.size() + 1) << c.text;
    for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(U8(out[i + 1]), c.pieces[i]);
  }
  std::vector<COVStringW> out = {u"x"};
  Kore::SplitString(u"", u",", out);
  EXPECT_TRUE(out.empty());
  out = {u"x"};
  Kore::SplitString(u"a", u"", out);
  EXPECT_TRUE(out.empty());
}

TEST_F(FormatTest, Base64Files) {
  // Line breaks inside the text are skipped. A lone "Q" holds too few bits for a byte, so the file
  // is empty and the call still succeeds. The last value states its length because it starts with
  // a zero byte.
  struct { const char* text; std::string bytes; } cases[] = {
      {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QQ==", "A"}, {"QUJD\r\nREVG", "ABCDEF"}, {"", ""},
      {"Q", ""}, {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)}};
  const std::string dir = cirrola_testing::MakeTempFolder("corekit_b64_");
  const std::string file = dir + "/out.bin";
  for (const auto& c : cases) {
    // One file serves all cases, so each write must also drop the longer content of the case
    // before: "AB" follows "ABC".
    ASSERT_EQ(Kore::WriteBase64BufferToFile(COVStringW(UTF8, c.text), COVStringW(UTF8, file.c_str())), 1) << c.text;
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), c.bytes) << c.text;
  }
  // A missing folder is not created; the write fails.
  EXPECT_EQ(Kore::WriteBase64BufferToFile(u"QUJD", COVStringW(UTF8, (dir + "/missing/x").c_str())), 0);
  std::remove(file.c_str());
  rmdir(dir.c_str());
}

}  // namespace
