/*
 * Turns the texts of a MediaSource into numbers and those into named strings for the script.
 * ReadVideoInfo asks for duration, date, location and frame size in a fixed order, and the parsers
 * answer nullopt for a text they cannot use. A bad number ends the reading with what was gathered
 * so far, while a bad date or location just moves on to the next key. Fields left at 0 count as
 * unknown and VideoInfoProperties leaves them out.
 */
#include "video_info.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <regex>

namespace liftnode {
namespace {

// The last second the shooting time may fall on: 3000-12-31 23:59:59 UTC.
constexpr int64_t kLastSecond = 32535215999LL;

// One coordinate of ISO 6709: sign, then degrees (up to |degree_digits|),
// degrees and minutes, or degrees, minutes and seconds, with an optional
// fraction on the last part. Advances |at| past it.
std::optional<double> ParseCoordinate(const std::wstring& text, size_t& at, size_t degree_digits,
                                      double limit) {
  if (at >= text.size() || (text[at] != L'+' && text[at] != L'-')) return std::nullopt;
  const double sign = text[at] == L'-' ? -1 : 1;
  size_t begin = ++at;
  while (at < text.size() && std::iswdigit(text[at])) ++at;
  const size_t int_digits = at - begin;
  std::wstring fraction;
  if (at < text.size() && text[at] == L'.') {
    size_t f = ++at;
    while (at < text.size() && std::iswdigit(text[at])) ++at;
    // A point must be followed by at least one digit.
    if (at == f) return std::nullopt;
    fraction = L"0." + text.substr(f, at - f);
  }
  if (int_digits == 0) return std::nullopt;
  const std::wstring digits = text.substr(begin, int_digits);
  const double frac = fraction.empty() ? 0 : std::wcstod(fraction.c_str(), nullptr);
  auto number = [&](size_t from, size_t count) { return std::wcstod(digits.substr(from, count).c_str(), nullptr); };
  double value;
  // The digit count alone picks the form. With two degree digits, "+3730.54" is 37 degrees and
  // 30.54 minutes, 37.509; "+373032.4" is 37 + 30/60 + 32.4/3600, also 37.509. Other counts, such
  // as three digits here, are refused.
  if (int_digits <= degree_digits) {
    value = number(0, int_digits) + frac;
  } else if (int_digits == degree_digits + 2) {
    double minutes = number(degree_digits, 2) + frac;
    if (minutes >= 60) return std::nullopt;
    value = number(0, degree_digits) + minutes / 60;
  } else if (int_digits == degree_digits + 4) {
    double minutes = number(degree_digits, 2);
    double seconds = number(degree_digits + 2, 2) + frac;
    if (minutes >= 60 || seconds >= 60) return std::nullopt;
    value = number(0, degree_digits) + minutes / 60 + seconds / 3600;
  } else {
    return std::nullopt;
  }
  // Checked before the sign is applied, so one limit covers both directions; the limit itself is
  // allowed.
  if (value > limit) return std::nullopt;
  return sign * value;
}

}  // namespace

std::optional<int32_t> LeadingInt32(const std::wstring& text) {
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  // wcstol sets errno on overflow but does not clear it, so an older ERANGE would be taken for
  // this call's.
  errno = 0;
  long value = std::wcstol(begin, &end, 10);
  // Text after the number is ignored, so "5025.000" gives 5025. Empty text has no digits and gives
  // nullopt, which is why ReadVideoInfo tests for empty first.
  if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int64_t> ParseShootingTime(const std::wstring& text) {
  // libmediainfo writes the zone before the date in some versions and after
  // the time in others ("2019-05-03 10:20:30 UTC"); both are taken.
  static const std::wregex kDate(
      L"(?:UTC )?(\\d{4})\\W(\\d{1,2})\\W(\\d{1,2}) (\\d{1,2})\\W(\\d{1,2})\\W(\\d{1,2})"
      L"(?: (\\d{1,3}))?(?: UTC)?",
      std::regex::ECMAScript);
  std::wsmatch m;
  if (!std::regex_match(text, m, kDate)) return std::nullopt;
  // The milliseconds group is optional and counts as 0 when absent. It is a plain number, not a
  // fraction: " 5" adds 5 ms.
  auto field = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
  const int year = field(1);
  // Returns 0, not nullopt, so the caller takes the date as found and does not try its next key.
  if (year <= 1970) return 0;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = field(2) - 1;
  fields.tm_mday = field(3);
  fields.tm_hour = field(4);
  fields.tm_min = field(5);
  fields.tm_sec = field(6);
  fields.tm_isdst = 0;
  // The fields are UTC: converted as UTC, the result does not depend on the
  // machine's zone or its history.
  const int64_t seconds = static_cast<int64_t>(timegm(&fields));
  // Years up to 1970 have already returned, so -1 can only be timegm's error value.
  if (seconds == -1 || seconds > kLastSecond) return std::nullopt;
  return seconds * 1000 + field(7);
}

std::optional<std::pair<double, double>> ParseIso6709(const std::wstring& text) {
  size_t at = 0;
  while (at < text.size() && std::iswspace(text[at])) ++at;
  // Both calls share the position: the latitude stops at the sign that starts the longitude. What
  // follows the longitude, such as an altitude or the slash, is not looked at.
  auto latitude = ParseCoordinate(text, at, 2, 90);
  if (!latitude) return std::nullopt;
  auto longitude = ParseCoordinate(text, at, 3, 180);
  if (!longitude) return std::nullopt;
  return std::make_pair(*latitude, *longitude);
}

VideoInfo ReadVideoInfo(MediaSource& source, const std::wstring& path) {
  VideoInfo info;
  source.Open(path);

  std::wstring text = source.Get(StreamKind::kGeneral, L"Duration");
  if (!text.empty()) {
    auto duration = LeadingInt32(text);
    // Duration is read first, so failing here returns an empty result. The kUnableToLoad text ends
    // here too, as it does not start with a number.
    if (!duration) return info;
    info.duration = *duration;
  }

  for (const wchar_t* key : {L"Encoded_Date", L"Tagged_Date"}) {
    // Tests whether there is a value, not whether it is nonzero, so a time of 0 also ends the
    // search.
    if (auto time = ParseShootingTime(source.Get(StreamKind::kGeneral, key))) {
      info.shooting_time = *time;
      break;
    }
  }

  for (const wchar_t* key : {L"com.apple.quicktime.location.ISO6709", L"xyz"}) {
    if (auto place = ParseIso6709(source.Get(StreamKind::kGeneral, key))) {
      info.latitude = place->first;
      info.longitude = place->second;
      break;
    }
  }

  text = source.Get(StreamKind::kVideo, L"Width");
  if (!text.empty()) {
    auto width = LeadingInt32(text);
    // Leaves width and height at 0 but keeps the time, duration and location.
    if (!width) return info;
    info.width = *width;
  }
  text = source.Get(StreamKind::kVideo, L"Height");
  if (!text.empty()) {
    auto height = LeadingInt32(text);
    if (!height) return info;
    info.height = *height;
  }

  // Without both sides there is no frame to turn, so the rotation is not even asked for.
  if (info.width != 0 && info.height != 0) {
    text = source.Get(StreamKind::kVideo, L"Rotation");
    if (!text.empty()) {
      auto rotation = LeadingInt32(text);
      if (!rotation) return info;
      // A quarter turn either way (90, 270, -90, -270) shows the frame on its side.
      if ((*rotation / 90) % 2 != 0) std::swap(info.width, info.height);
    }
  }
  return info;
}

std::vector<std::pair<std::string, std::string>> VideoInfoProperties(const VideoInfo& info) {
  std::vector<std::pair<std::string, std::string>> out;
  auto fixed = [](double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return std::string(text);
  };
  if (info.shooting_time > 0) out.emplace_back("take_time", std::to_string(info.shooting_time));
  if (info.duration != 0) out.emplace_back("long_time", std::to_string(info.duration));
  // Each coordinate is judged alone: one within 0.000001 of zero is left out even when the other
  // is given.
  if (std::fabs(info.longitude) > 0.000001) out.emplace_back("longitude", fixed(info.longitude));
  if (std::fabs(info.latitude) > 0.000001) out.emplace_back("latitude", fixed(info.latitude));
  if (info.width != 0) out.emplace_back("width", std::to_string(static_cast<uint32_t>(info.width)));
  if (info.height != 0) out.emplace_back("height", std::to_string(static_cast<uint32_t>(info.height)));
  return out;
}

}  // namespace liftnode
