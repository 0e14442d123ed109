// Video metadata for an upload: shooting time, duration, location and frame
// size, read through a MediaSource (libmediainfo in the add-on).
// Thread ownership: the calling thread (the script thread in the add-on).
#ifndef LIFTNODE_CORE_VIDEO_INFO_H_
#define LIFTNODE_CORE_VIDEO_INFO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace liftnode {

enum class StreamKind { kGeneral = 0, kVideo = 1 };

// One opened media file; the destructor closes it.
class MediaSource {
 public:
  virtual ~MediaSource() = default;
  virtual void Open(const std::wstring& path) = 0;
  // The text of |parameter| in stream 0 of |kind|; empty when unknown.
  virtual std::wstring Get(StreamKind kind, const wchar_t* parameter) = 0;
};

struct VideoInfo {
  int64_t duration = 0;       // milliseconds
  int64_t shooting_time = 0;  // milliseconds since 1970-01-01 00:00:00 UTC
  double latitude = 0;
  double longitude = 0;
  int32_t width = 0;
  int32_t height = 0;
};

VideoInfo ReadVideoInfo(MediaSource& source, const std::wstring& path);

// The properties of the script's answer, in order, each a string; only the
// known ones.
std::vector<std::pair<std::string, std::string>> VideoInfoProperties(const VideoInfo& info);

// "2019-05-03 10:20:30", "UTC 2019-05-03 10:20:30", "2019-05-03 10:20:30 UTC",
// with an optional " <ms>" after the seconds. Empty when the text does not
// match or the date is out of range; 0 for dates up to the year 1970.
std::optional<int64_t> ParseShootingTime(const std::wstring& text);
// ISO 6709 "+DD.DD+DDD.DD/" (also with minutes or seconds: +DDMM.MM,
// +DDMMSS.S): latitude then longitude in degrees, in range.
std::optional<std::pair<double, double>> ParseIso6709(const std::wstring& text);
// The leading integer as strtol reads it, within 32 bits.
std::optional<int32_t> LeadingInt32(const std::wstring& text);

}  // namespace liftnode

#endif  // LIFTNODE_CORE_VIDEO_INFO_H_
