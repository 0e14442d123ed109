// Bytes form of bags and bag lists (used by IPGData::Serialize and the
// account store). Little-endian throughout:
//   bag    u32 count, then per value: u16 key length, key (UTF-8), u8 kind, value
//   value  bool/dword u32 | byte u8 | word u16 | qword u64 | int i32
//          string: u32 units, UTF-16 units | buffer: u32 size, bytes
//          data: bag | datalist: u32 count, bags | strlist: u32 count, strings
// Reading checks every length against what is left, the nesting depth and the
// key rules, and refuses duplicate keys, unknown kinds and texts holding a
// zero unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "passgate/pg_data.h"

namespace passgate {

constexpr int kMaxDepth = 16;
constexpr size_t kMaxKeyLength = 1024;

// Turns a buffer's bytes into what is written (false: fail the whole write).
typedef std::function<bool(const BYTE* data, DWORD size, std::string* out)> BufferOut;
// Turns read bytes back (false: the value is dropped from its bag).
typedef std::function<bool(const std::string& stored, std::string* out)> BufferIn;

class ByteReader {
 public:
  ByteReader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), left_(size) {}
  bool U8(uint8_t* v);
  bool U16(uint16_t* v);
  bool U32(uint32_t* v);
  bool U64(uint64_t* v);
  bool Bytes(size_t n, std::string* out);
  size_t left() const { return left_; }

 private:
  const uint8_t* p_;
  size_t left_;
};

void PutU8(std::string* out, uint8_t v);
void PutU16(std::string* out, uint16_t v);
void PutU32(std::string* out, uint32_t v);
void PutU64(std::string* out, uint64_t v);

bool WriteBag(IPGData* bag, std::string* out, const BufferOut& buffers = nullptr, int depth = 0);
bool WriteBagList(IPGDataList* list, std::string* out, const BufferOut& buffers = nullptr, int depth = 0);
// Fill an empty object; on false its content is unspecified (callers read
// into a fresh object and keep it only on success).
bool ReadBag(ByteReader& in, IPGData* bag, const BufferIn& buffers = nullptr, int depth = 0);
bool ReadBagList(ByteReader& in, IPGDataList* list, const BufferIn& buffers = nullptr, int depth = 0);

}  // namespace passgate
