// The player's side of the channel: the play request and the object whose
// slots the desktop client's requests call, in this slot order. The channel
// calls them on its own thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Texts are UTF-8. A default request has every text empty and every number
// 0; copies are deep.
struct VideoPlayRequest {
  std::string fileId;        // id of the cloud file
  std::string reservedText;  // carried, not read
  std::string title;         // file name shown in the window
  std::string sourceUrl;     // the source rendition
  std::string hdUrl;         // the high-definition rendition
  std::string cookie;        // cookie the source host requires
  std::array<int32_t, 6> reservedInts{};  // carried, not read
  int32_t vipLevel = 0;      // 0 not a member; 1 and 2 member levels
  uint64_t uin = 0;          // account number
};

class IVideoPlayClient {
 public:
  virtual int Play(const VideoPlayRequest& request) = 0;  // 0
  virtual int Exit() = 0;                                 // 1

 protected:
  ~IVideoPlayClient() = default;
};
