/*
 * Finds the version resource in a PE file on disk and answers queries on it, parsing the bytes
 * itself without loading the image. FindVersionBlock opens the file, lets PeImage turn image
 * addresses into file offsets and walks the resource directory by type, name and language down to
 * the block. The size call and the copying call each repeat that search, so no state is kept
 * between them. VerQueryValueW works on the copied block alone, and the pointer it returns leads
 * into the caller's buffer.
 */
#include "win/version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/little_endian.h"
#include "win/utf.h"

namespace {

constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kVersionInfoId = 1;
// A version block's length is a 16-bit field.
constexpr DWORD kMaxBlock = 0xFFFF;
// The loader refuses files with more sections than this.
constexpr uint16_t kMaxSections = 96;
constexpr uint32_t kSubdirectory = 0x80000000u;


// Reads byte ranges of one open file, each checked against its size.
class FileBytes {
 public:
  // A path that cannot be opened or is not a regular file leaves size_ at 0, so IsOpen reports
  // false, as it does for an empty file.
  explicit FileBytes(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~FileBytes() {
    if (fd_ >= 0) close(fd_);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  bool IsOpen() const { return fd_ >= 0 && size_ > 0; }
  bool Read(uint64_t offset, size_t count, uint8_t* out) const {
    // Compares by subtraction so that a large offset plus count cannot wrap past the check.
    if (offset > size_ || count > size_ - offset) return false;
    size_t done = 0;
    while (done < count) {
      // pread may deliver less than asked, so the loop goes on; 0 means the file ended early and
      // counts as failure.
      const ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

struct Section {
  uint32_t va, vsize, rawOffset, rawSize;
};

class PeImage {
 public:
  // Keeps only a reference, so the FileBytes must outlive this object.
  explicit PeImage(const FileBytes& file) : file_(file) {}

  // Reads the headers; false and *err for a file that is not a PE program.
  bool Open(uint32_t* resourceRva, DWORD* err) {
    *err = ERROR_BAD_EXE_FORMAT;
    uint8_t dos[64];
    if (!file_.Read(0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t peOffset = LeRead32(dos + 0x3C);
    uint8_t head[24];  // signature and file header
    if (!file_.Read(peOffset, sizeof head, head) || std::memcmp(head, "PE\0\0", 4) != 0) return false;
    const uint16_t sectionCount = LeRead16(head + 4 + 2);
    const uint16_t optionalSize = LeRead16(head + 4 + 16);
    if (sectionCount > kMaxSections) return false;
    std::vector<uint8_t> optional(optionalSize);
    if (optionalSize < 2 || !file_.Read(uint64_t{peOffset} + 24, optionalSize, optional.data())) return false;
    // The two forms of the optional header, PE32 (0x10B) and PE32+ (0x20B), put the directory
    // count and the directories at different offsets.
    size_t countAt, dirsAt;
    const uint16_t magic = LeRead16(optional.data());
    if (magic == 0x10B) {
      countAt = 92;
      dirsAt = 96;
    } else if (magic == 0x20B) {
      countAt = 108;
      dirsAt = 112;
    } else {
      return false;
    }
    // The resource directory is the third data directory.
    constexpr size_t kResourceDir = 2;
    *err = ERROR_RESOURCE_DATA_NOT_FOUND;
    // From here a failure means no resources rather than a bad format. Both the stated count and
    // the header's size must reach the third directory; for PE32 that takes 96 + 24 = 120 bytes.
    if (optionalSize < countAt + 4 || LeRead32(&optional[countAt]) <= kResourceDir ||
        optionalSize < dirsAt + 8 * (kResourceDir + 1))
      return false;
    *resourceRva = LeRead32(&optional[dirsAt + 8 * kResourceDir]);
    if (*resourceRva == 0) return false;
    std::vector<uint8_t> table(size_t{sectionCount} * 40);
    if (!table.empty() && !file_.Read(uint64_t{peOffset} + 24 + optionalSize, table.size(), table.data())) {
      *err = ERROR_BAD_EXE_FORMAT;
      return false;
    }
    for (uint16_t i = 0; i < sectionCount; ++i) {
      const uint8_t* s = &table[size_t{i} * 40];
      // The header stores the virtual size before the address, hence the offsets 12, 8, 20, 16 to
      // match the order of Section's fields.
      sections_.push_back(Section{LeRead32(s + 12), LeRead32(s + 8), LeRead32(s + 20), LeRead32(s + 16)});
    }
    return true;
  }

  // Reads count bytes at an address of the loaded image, from the raw data
  // of the section that holds all of them.
  bool ReadRva(uint32_t rva, size_t count, uint8_t* out) const {
    for (const Section& s : sections_) {
      if (rva < s.va) continue;
      const uint64_t into = uint64_t{rva} - s.va;
      // The larger size decides which section owns the address, but only its raw data can be read.
      // With vsize 0x3000 and rawSize 0x1000, an address 0x2000 into the section fails here
      // instead of trying the next one.
      const uint64_t extent = s.vsize > s.rawSize ? s.vsize : s.rawSize;
      if (into >= extent) continue;
      if (into + count > s.rawSize) return false;  // beyond what the file holds
      return file_.Read(uint64_t{s.rawOffset} + into, count, out);
    }
    return false;
  }

 private:
  const FileBytes& file_;
  std::vector<Section> sections_;
};

struct DirEntry {
  uint32_t name;    // an id, or a name's offset with the top bit set
  uint32_t target;  // a subdirectory's offset with the top bit set, else a data entry's
};

// The entries of one resource directory at offset dir of the resource
// section.
bool ReadDirectory(const PeImage& pe, uint32_t resourceRva, uint32_t dir, std::vector<DirEntry>* out) {
  uint8_t head[16];
  // Directory offsets count from the start of the resources. The sum is made in 64 bits and
  // refused when it leaves the 32-bit address range.
  const uint64_t at = uint64_t{resourceRva} + dir;
  if (at + 16 > 0xFFFFFFFFu || !pe.ReadRva(static_cast<uint32_t>(at), sizeof head, head)) return false;
  const size_t count = size_t{LeRead16(head + 12)} + LeRead16(head + 14);
  std::vector<uint8_t> raw(count * 8);
  if (count && !pe.ReadRva(static_cast<uint32_t>(at + 16), raw.size(), raw.data())) return false;
  out->clear();
  for (size_t i = 0; i < count; ++i) out->push_back(DirEntry{LeRead32(&raw[i * 8]), LeRead32(&raw[i * 8 + 4])});
  return true;
}

// The bytes of the version block, cut to its own length.
bool FindVersionBlock(LPCWSTR filename, std::vector<uint8_t>* block, DWORD* err) {
  *err = ERROR_FILE_NOT_FOUND;
  // *err is set ahead of each stage, so a plain return false reports the stage that failed.
  if (!filename) return false;
  FileBytes file(Utf16ToUtf8(filename));
  if (!file.IsOpen()) return false;
  PeImage pe(file);
  uint32_t resourceRva = 0;
  if (!pe.Open(&resourceRva, err)) return false;

  *err = ERROR_RESOURCE_TYPE_NOT_FOUND;
  std::vector<DirEntry> entries;
  if (!ReadDirectory(pe, resourceRva, 0, &entries)) return false;
  // Points into entries, which the next ReadDirectory call refills; the target is passed to that
  // call by value and type is not used afterwards.
  const DirEntry* type = nullptr;
  for (const DirEntry& e : entries)
    if (e.name == kRtVersion) type = &e;
  if (!type || !(type->target & kSubdirectory)) return false;

  *err = ERROR_RESOURCE_DATA_NOT_FOUND;
  if (!ReadDirectory(pe, resourceRva, type->target & ~kSubdirectory, &entries) || entries.empty()) return false;
  // A copy, because entries is refilled below. Id 1 is preferred and the first name is the
  // fallback; for the language the first entry is taken.
  DirEntry name = entries.front();
  for (const DirEntry& e : entries)
    if (e.name == kVersionInfoId) name = e;
  if (!(name.target & kSubdirectory)) return false;
  if (!ReadDirectory(pe, resourceRva, name.target & ~kSubdirectory, &entries) || entries.empty()) return false;
  const DirEntry language = entries.front();
  if (language.target & kSubdirectory) return false;

  uint8_t data[16];  // address, size, code page, reserved
  // The data entry is found relative to the resources, but the address stored in it is relative to
  // the image, so rva below is used without adding resourceRva.
  const uint64_t dataAt = uint64_t{resourceRva} + language.target;
  if (dataAt > 0xFFFFFFFFu || !pe.ReadRva(static_cast<uint32_t>(dataAt), sizeof data, data))
    return false;
  const uint32_t rva = LeRead32(data), size = LeRead32(data + 4);
  if (size < 6) return false;
  const size_t want = size < kMaxBlock ? size : kMaxBlock;
  block->resize(want);
  if (!pe.ReadRva(rva, want, block->data())) return false;
  // The block's own length field sets the final size: a resource of 1000 bytes whose block states
  // 900 yields 900. Below 6 there is no room for the three header fields.
  const uint16_t length = LeRead16(block->data());
  if (length < 6 || length > want) return false;
  block->resize(length);
  *err = ERROR_SUCCESS;
  return true;
}

// Rounds up to a multiple of 4: 13 becomes 16, while 16 stays.
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// One block of a version resource, by its offset in the resource.
struct Block {
  size_t begin = 0, end = 0;            // the block
  size_t keyEnd = 0;                    // after the key's terminator
  size_t value = 0, valueBytes = 0;     // its value, cut to the block
  uint16_t valueLength = 0, type = 0;
  size_t children = 0;                  // the first child
};

// Reads the block at offset at, which must lie within [at, limit).
bool ReadBlock(const uint8_t* base, size_t at, size_t limit, Block* b) {
  if (at + 6 > limit) return false;
  const uint16_t length = LeRead16(base + at);
  if (length < 6 || length > limit - at) return false;
  b->begin = at;
  b->end = at + length;
  b->valueLength = LeRead16(base + at + 2);
  b->type = LeRead16(base + at + 4);
  size_t k = at + 6;
  while (k + 2 <= b->end && LeRead16(base + k) != 0) k += 2;
  if (k + 2 > b->end) return false;  // no terminator inside the block
  b->keyEnd = k + 2;
  b->value = Align4(b->keyEnd);
  // A block without a value can end before the padded position; the value then becomes an empty
  // range at the block's end.
  if (b->value > b->end) b->value = b->end;
  // A text counts characters, anything else bytes.
  size_t bytes = b->type == 1 ? size_t{b->valueLength} * 2 : b->valueLength;
  if (bytes > b->end - b->value) bytes = b->end - b->value;
  b->valueBytes = bytes;
  // Can lie past end when nothing follows the value; the search in VerQueryValueW then finds no
  // children.
  b->children = Align4(b->value + bytes);
  return true;
}

bool KeyEquals(const uint8_t* base, const Block& b, const std::u16string& key) {
  // The key starts after the 6 header bytes and its terminator takes the last 2 before keyEnd.
  const size_t chars = (b.keyEnd - 2 - (b.begin + 6)) / 2;
  if (chars != key.size()) return false;
  for (size_t i = 0; i < chars; ++i) {
    char16_t a = LeRead16(base + b.begin + 6 + 2 * i), c = key[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (a != c) return false;
  }
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR filename, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<uint8_t> block;
  DWORD err = 0;
  if (!FindVersionBlock(filename, &block, &err)) {
    SetLastError(err);
    return 0;
  }
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoW(LPCWSTR filename, DWORD, DWORD len, LPVOID data) {
  std::vector<uint8_t> block;
  DWORD err = 0;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!FindVersionBlock(filename, &block, &err)) {
    SetLastError(err);
    return FALSE;
  }
  // Checked before the copy, so a buffer that is too short is left untouched.
  if (len < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID blockData, LPCWSTR subBlock, LPVOID* buffer, UINT* len) {
  if (!blockData || !subBlock || !buffer || !len) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* base = static_cast<const uint8_t*>(blockData);
  Block current;
  // The call takes no buffer size, so the length in the block's first 16 bits serves as the limit;
  // the buffer must hold that many bytes.
  if (!ReadBlock(base, 0, LeRead16(base), &current)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  const std::u16string path(subBlock);
  size_t i = 0;
  // Goes one level down for each key. Backslashes only separate, so an empty path or a single
  // backslash leaves current at the root block and returns its value.
  while (i < path.size()) {
    if (path[i] == u'\\') {
      ++i;
      continue;
    }
    size_t stop = path.find(u'\\', i);
    if (stop == std::u16string::npos) stop = path.size();
    const std::u16string key = path.substr(i, stop - i);
    i = stop;
    bool found = false;
    Block child;
    // Siblings start at multiples of 4 from the start of the buffer. ReadBlock refuses lengths
    // below 6, so at moves forward each time; a malformed child ends the search as not found.
    for (size_t at = current.children; at < current.end; at = Align4(child.end)) {
      if (!ReadBlock(base, at, current.end, &child)) break;
      if (KeyEquals(base, child, key)) {
        found = true;
        break;
      }
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    current = child;
  }
  *buffer = const_cast<uint8_t*>(base + current.value);
  *len = static_cast<UINT>(current.type == 1 ? current.valueBytes / 2 : current.valueBytes);
  return TRUE;
}
