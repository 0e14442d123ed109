// The player's play-position file (Record.ini of an account): the whole
// read of a stored position, and the write that changes one key and keeps
// every other line. The first input byte picks the file id looked up (one
// key of hexadecimal digits, one stored under its digest) and the position
// written; the rest is the file as found on disk.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "play_position.h"

namespace {

constexpr uint64_t kUin = 10001;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UsePrivateXdgFolders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  const std::string folder = PlayRecords::GetRecordFolder(kUin);
  if (folder.empty()) abort();
  if (!fuzz::WriteWholeFile(folder + "/Record.ini", data, size)) return 0;
  const std::string file_id = (pick & 1) ? "0123abcdef" : "file id/with:odd*characters";
  PlayRecords::ReadPlayPosition(file_id, kUin);
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string value;
  if (PlayRecords::FindProfileValue(text, "VideoRecord", PlayRecords::RecordKey(file_id), &value))
    PlayRecords::ProfileValueToInt(value);
  if (pick & 2) {
    const int position = 1 + (pick >> 2) * 15;
    // What was written reads back, whatever the file held before.
    if (PlayRecords::WritePlayPosition(file_id, position, kUin) &&
        PlayRecords::ReadPlayPosition(file_id, kUin) != position)
      __builtin_trap();
  }
  return 0;
}
