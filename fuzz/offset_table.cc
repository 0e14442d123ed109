// FetchKit's offset table of a task, as found on disk when the task starts
// again: loaded, then ranges taken and marked done as a lane would.
//
// Input: the task's declared file size (8 bytes, little-endian, cut to
// 1 TiB), its slice size (1 byte: 0 the default, else n * 64 KiB), how far
// the file extends past the records as a hole (4 bytes, in KiB: a table
// much larger than the task's slices allow costs no disk), then the
// table's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "DownloadOffsetTable.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const int64_t file_size = static_cast<int64_t>(in.Take<uint64_t>() & ((uint64_t{1} << 40) - 1));
  const uint64_t slice = uint64_t{in.Take<uint8_t>()} << 16;
  const uint64_t hole = uint64_t{in.Take<uint32_t>()} << 10;
  const std::string dir = fuzz::PrivateFolder();
  const std::string path = DownloadOffsetTable::tablePath(dir, "task", slice);
  if (!fuzz::WriteWholeFile(path, in.data(), in.size())) return 0;
  if (hole && truncate(path.c_str(), static_cast<off_t>(in.size() + hole)) != 0) return 0;

  DownloadOffsetTable table(dir, "task", file_size, slice);
  std::string error;
  if (table.parseOffsetTable(error) == 0) {
    if (table.doneBytes() < 0 || (file_size > 0 && table.doneBytes() > file_size)) __builtin_trap();
    for (int i = 0; i < 4 && !table.isFinishDownload(); ++i) {
      OffsetRecord range;
      bool got = false;
      if (table.applyNewOffset(range, error, got) != 0 || !got) break;
      if (range.offset < 0 || range.size < 0) __builtin_trap();
      if (table.updateConfig(range.offset, error) != 0) break;
    }
    table.isCompleteOnDisk();
    table.closeOffsetTable();
  }
  table.removeTable();
  unlink(path.c_str());
  return 0;
}
