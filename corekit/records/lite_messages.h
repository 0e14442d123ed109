// The few fields that the library reads of two messages of the lite schema.
// The library links the full-runtime classes of the common messages, whose
// names the lite schema shares, so the lite classes cannot be linked here:
// these plain records, decoded straight from a message's wire bytes, carry
// just the fields the library's conversions read. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "corekit/corekit_export.h"

namespace Kore {
namespace lite {

// cirrola.ItemBasicInfo (a note of the note list), fields 1-14.
struct COREKIT_API ItemBasicInfo {
  std::string note_id;        // 1
  int32_t note_src_appid = 0; // 2
  int32_t note_type = 0;      // 3
  std::string note_title;     // 4
  std::string note_summary;   // 5
  uint64_t note_ctime = 0;    // 6
  uint64_t note_mtime = 0;    // 7
  int32_t star_flag = 0;      // 8
  std::string note_md5;       // 10
  std::string thumb_url;      // 11
  uint64_t star_time = 0;     // 12
  uint64_t diff_version = 0;  // 13
  uint64_t star_version = 0;  // 14

  // Reads the fields above from the message's serialized bytes (other
  // fields are skipped). False for malformed bytes; the record is then reset.
  bool ParseFromString(const std::string& bytes);
};

// cirrola.CloudConfigItem (a configuration item): key and value text.
struct COREKIT_API CloudConfigItem {
  std::string key;            // 1
  bool has_value_ = false;
  std::string value_;         // 2

  bool has_value() const { return has_value_; }
  const std::string& value() const { return value_; }
  bool ParseFromString(const std::string& bytes);
};

}  // namespace lite
}  // namespace Kore
