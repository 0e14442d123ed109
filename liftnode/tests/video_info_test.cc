/*
 * Tests the path from metadata texts to the script's properties without libmediainfo.
 * ScriptedSource stands in for the library and answers from a map, Read runs ReadVideoInfo and
 * VideoInfoProperties on it, and the parsers are also called directly. An expected list names the
 * properties in order, so a missing, extra or misplaced one fails the test.
 */
#include "video_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media_info_library.h"
#include "scoped_zone.h"

namespace liftnode {
namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// Texts as libmediainfo would give them, and the queries made.
class ScriptedSource : public MediaSource {
 public:
  explicit ScriptedSource(std::map<std::wstring, std::wstring> texts) : texts_(std::move(texts)) {}
  void Open(const std::wstring& path) override { opened = path; }
  std::wstring Get(StreamKind kind, const wchar_t* parameter) override {
    // The prefix separates the two stream kinds, so a query sent to the wrong stream finds
    // nothing.
    std::wstring key = (kind == StreamKind::kGeneral ? L"General." : L"Video.") + std::wstring(parameter);
    asked.push_back(key);
    auto found = texts_.find(key);
    // A key that is not scripted gives empty text, the MediaSource answer for an unknown
    // parameter.
    return found == texts_.end() ? std::wstring() : found->second;
  }
  std::wstring opened;
  std::vector<std::wstring> asked;

 private:
  std::map<std::wstring, std::wstring> texts_;
};

Props Read(std::map<std::wstring, std::wstring> texts) {
  ScriptedSource source(std::move(texts));
  return VideoInfoProperties(ReadVideoInfo(source, L"/v.mov"));
}

constexpr int64_t k20190503 = 1556878830000LL;  // 2019-05-03 10:20:30 UTC

TEST(VideoInfoTest, AllSixInOrder) {
  // The longitude comes before the latitude in the answer, although the location text has them the
  // other way round.
  EXPECT_EQ(Read({{L"General.Duration", L"5025.000"},
                  {L"General.Encoded_Date", L"2019-05-03 10:20:30 UTC"},
                  {L"General.xyz", L"+37.5090+127.0620/"},
                  {L"Video.Width", L"1920"},
                  {L"Video.Height", L"1080"},
                  {L"Video.Rotation", L"0.000"}}),
            (Props{{"take_time", std::to_string(k20190503)},
                   {"long_time", "5025"},
                   {"longitude", "127.062000"},
                   {"latitude", "37.509000"},
                   {"width", "1920"},
                   {"height", "1080"}}));
}

// The separators inside the date and the time may be any non-word character, so colons pass, but a
// "T" in place of the space does not. Years up to 1970 give 0, while a year after 3000 gives
// nothing.
TEST(VideoInfoTest, ShootingTimeForms) {
  struct Case {
    const wchar_t* text;
    std::optional<int64_t> expected;
  } cases[] = {
      {L"UTC 2019-05-03 10:20:30", k20190503},
      {L"2019-05-03 10:20:30 UTC", k20190503},
      {L"2019-05-03 10:20:30", k20190503},
      {L"UTC 2019-05-03 10:20:30 123", k20190503 + 123},
      {L"UTC 2019-05-03 10:20:30 5", k20190503 + 5},
      {L"2019:05:03 10:20:30", k20190503},
      {L"2019-5-3 1:2:3", 1556845323000LL},
      {L"UTC 2019-13-01 00:00:00", 1577836800000LL},  // month 13: January of the next year
      {L"UTC 1970-01-01 00:00:00", 0},
      {L"UTC 1969-07-20 20:17:40", 0},
      {L"2019-05-03T10:20:30", std::nullopt},
      {L"2019-05-03 10:20:30Z", std::nullopt},
      {L"UTC 3001-01-01 00:00:00", std::nullopt},
      {L"", std::nullopt},
      {L"soon", std::nullopt},
  };
  // The wide text is not printed on failure; its length helps to tell the cases apart.
  for (const Case& c : cases) EXPECT_EQ(ParseShootingTime(c.text), c.expected) << std::wstring(c.text).size();
}

TEST(VideoInfoTest, ShootingTimeDoesNotDependOnTheZonesHistory) {
  // Singapore moved from +07:30 to +08:00 in 1982; the text is UTC all the same.
  testing_support::ScopedZone zone("Asia/Singapore");
  // timegm ignores the local zone, so the result must equal the one expected elsewhere.
  EXPECT_EQ(ParseShootingTime(L"UTC 2019-05-03 10:20:30"), k20190503);
}

TEST(VideoInfoTest, DateKeysInTurn) {
  // A date of 1970 or earlier ends the search with no time.
  EXPECT_EQ(Read({{L"General.Encoded_Date", L"UTC 1970-01-01 00:00:00"},
                  {L"General.Tagged_Date", L"UTC 2019-05-03 10:20:30"}}),
            Props{});
  // A text that does not match lets the next key speak.
  EXPECT_EQ(Read({{L"General.Encoded_Date", L"2019-05-03T10:20:30"},
                  {L"General.Tagged_Date", L"UTC 2019-05-03 10:20:31"}}),
            (Props{{"take_time", std::to_string(k20190503 + 1000)}}));
}

// Plain degrees, degrees with minutes and degrees with seconds must agree: 30.54 minutes and 30
// minutes 32.4 seconds are both 0.509 degrees. The limits 90 and 180 are accepted; anything beyond
// them, a missing sign or a missing longitude is not.
TEST(VideoInfoTest, LocationForms) {
  struct Case {
    const wchar_t* text;
    std::optional<std::pair<double, double>> expected;
  } cases[] = {
      {L"+37.3317-122.0307/", std::make_pair(37.3317, -122.0307)},
      {L"+37.5090+127.0620+010.000/", std::make_pair(37.509, 127.062)},
      {L"-33.8688+151.2093/", std::make_pair(-33.8688, 151.2093)},
      {L"+3730.54+12703.72/", std::make_pair(37.509, 127.062)},         // degrees and minutes
      {L"+373032.4+1270343.2/", std::make_pair(37.509, 127.062)},       // with seconds
      {L"+90+180/", std::make_pair(90.0, 180.0)},
      {L"+91.0+000.0/", std::nullopt},
      {L"+10.0+181.0/", std::nullopt},
      {L"+3790.0+12703.72/", std::nullopt},  // 90 minutes
      {L"37.5090,127.0620", std::nullopt},
      {L"+37.5090/", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ParseIso6709(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << std::wstring(c.text).size();
    // Both sides are empty here, so there are no numbers to compare.
    if (!got) continue;
    EXPECT_NEAR(got->first, c.expected->first, 1e-6);
    EXPECT_NEAR(got->second, c.expected->second, 1e-4);
  }
  // Both keys hold a valid place, and the first one asked wins.
  EXPECT_EQ(Read({{L"General.com.apple.quicktime.location.ISO6709", L"+37.3317-122.0307/"},
                  {L"General.xyz", L"+10.0+010.0/"}}),
            (Props{{"longitude", "-122.030700"}, {"latitude", "37.331700"}}));
  // A first key that cannot be parsed lets the second one answer.
  EXPECT_EQ(Read({{L"General.com.apple.quicktime.location.ISO6709", L"nowhere"},
                  {L"General.xyz", L"+10.0+010.0/"}}),
            (Props{{"longitude", "10.000000"}, {"latitude", "10.000000"}}));
  // The place parses, but both coordinates are zero and so are left out of the answer.
  EXPECT_EQ(Read({{L"General.xyz", L"+00.0000+000.0000/"}}), Props{});
}

// The rotation is divided by 90 as a whole number and an odd result swaps the sides: 270 gives 3
// and swaps, 180 gives 2 and 45 gives 0, which do not.
TEST(VideoInfoTest, RotationSwapsOnAQuarterTurn) {
  struct Case {
    const wchar_t* rotation;
    bool swapped;
  } cases[] = {{L"90.000", true}, {L"270", true}, {L"-90", true}, {L"-270.000", true},
               {L"0.000", false}, {L"180", false}, {L"-180", false}, {L"45", false}};
  for (const Case& c : cases) {
    Props expected = c.swapped ? Props{{"width", "1080"}, {"height", "1920"}}
                               : Props{{"width", "1920"}, {"height", "1080"}};
    EXPECT_EQ(Read({{L"Video.Width", L"1920"}, {L"Video.Height", L"1080"}, {L"Video.Rotation", c.rotation}}),
              expected)
        << std::wstring(c.rotation).size();
  }
}

TEST(VideoInfoTest, AZeroWidthSkipsTheRotation) {
  // The source is kept in a variable here, since Read would discard the list of queries.
  ScriptedSource source({{L"Video.Width", L"0"}, {L"Video.Height", L"1080"}, {L"Video.Rotation", L"90"}});
  EXPECT_EQ(VideoInfoProperties(ReadVideoInfo(source, L"/v.mov")), (Props{{"height", "1080"}}));
  // The height alone would look the same with or without the query, so the queries themselves are
  // checked.
  for (const auto& asked : source.asked) EXPECT_NE(asked, L"Video.Rotation");
}

TEST(VideoInfoTest, AFailedConversionKeepsWhatCameBefore) {
  std::map<std::wstring, std::wstring> all = {{L"General.Duration", L"1000"},
                                              {L"General.Encoded_Date", L"UTC 2019-05-03 10:20:30"},
                                              {L"General.xyz", L"+37.5090+127.0620/"},
                                              {L"Video.Width", L"320"},
                                              {L"Video.Height", L"240"},
                                              {L"Video.Rotation", L"90"}};
  // Replaces one text in a copy of the complete set, so each case below differs from it in a
  // single key.
  auto with = [&](const wchar_t* key, const wchar_t* text) {
    auto copy = all;
    copy[key] = text;
    return Read(copy);
  };
  // Duration is the first value read, so nothing comes before it to keep.
  EXPECT_EQ(with(L"General.Duration", L"letters"), Props{});
  // A number beyond 32 bits fails just as letters do.
  EXPECT_EQ(with(L"General.Duration", L"99999999999"), Props{});
  // The height is valid, but it is read after the width and so is missing as well.
  EXPECT_EQ(with(L"Video.Width", L"wide"),
            (Props{{"take_time", std::to_string(k20190503)}, {"long_time", "1000"},
                   {"longitude", "127.062000"}, {"latitude", "37.509000"}}));
  // The frame size was stored before the rotation failed, so it appears unswapped.
  EXPECT_EQ(with(L"Video.Rotation", L"sideways"),
            (Props{{"take_time", std::to_string(k20190503)}, {"long_time", "1000"},
                   {"longitude", "127.062000"}, {"latitude", "37.509000"},
                   {"width", "320"}, {"height", "240"}}));
  // A negative duration is a valid number and not 0, so it is passed on. The rotation of 90 then
  // turns 320 by 240 into 240 by 320.
  EXPECT_EQ(with(L"General.Duration", L"-40"),
            (Props{{"take_time", std::to_string(k20190503)}, {"long_time", "-40"},
                   {"longitude", "127.062000"}, {"latitude", "37.509000"},
                   {"width", "240"}, {"height", "320"}}));
}

TEST(VideoInfoTest, AnUnloadedLibraryGivesNothing) {
  // The scripted width is valid, yet the library's failure text in the duration ends the reading
  // before it is asked for.
  EXPECT_EQ(Read({{L"General.Duration", MediaInfoLibrary::kUnableToLoad},
                  {L"Video.Width", L"320"}}),
            Props{});
}

TEST(VideoInfoTest, LeadingIntegers) {
  // Leading spaces and trailing text are accepted, and "-7.9" stops at the point instead of being
  // rounded. The largest 32-bit value passes; one more, or one below the smallest, does not.
  EXPECT_EQ(LeadingInt32(L"  42abc"), 42);
  EXPECT_EQ(LeadingInt32(L"-7.9"), -7);
  EXPECT_EQ(LeadingInt32(L"+2147483647"), 2147483647);
  EXPECT_EQ(LeadingInt32(L"2147483648"), std::nullopt);
  EXPECT_EQ(LeadingInt32(L"-2147483649"), std::nullopt);
  EXPECT_EQ(LeadingInt32(L"x1"), std::nullopt);
}

}  // namespace
}  // namespace liftnode
