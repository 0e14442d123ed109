// The offsets of the done records (status 2) of an offset table on disk, as
// the tests read a task's table from outside: 12-byte records, a 64-bit
// offset then a 32-bit status, little-endian.
#pragma once

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

inline std::set<int64_t> doneOffsets(const std::string& tablePath) {
  std::set<int64_t> done;
  std::ifstream in(tablePath, std::ios::binary);
  unsigned char r[12];
  while (in.read(reinterpret_cast<char*>(r), 12)) {
    int64_t offset = 0;
    int32_t status = 0;
    for (int i = 0; i < 8; ++i) offset |= static_cast<int64_t>(r[i]) << (8 * i);
    for (int i = 0; i < 4; ++i) status |= static_cast<int32_t>(r[8 + i]) << (8 * i);
    if (status == 2) done.insert(offset);
  }
  return done;
}
