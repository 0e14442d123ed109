// HashVal<N>: a fixed-size byte value carried by value (ids and digests).
// Holds exactly N bytes; ordered bytewise as memcmp orders them (first byte
// most significant, bytes unsigned). The all-zero value means "no id".
#pragma once

#include <cstddef>
#include <cstring>

#include "win/types.h"

template <size_t N>
struct HashVal {
  BYTE data[N];

  HashVal() { std::memset(data, 0, N); }
  explicit HashVal(const BYTE* src) {
    if (src)
      std::memcpy(data, src, N);
    else
      std::memset(data, 0, N);
  }

  static constexpr size_t size() { return N; }
  BYTE* bytes() { return data; }
  const BYTE* bytes() const { return data; }
  operator BYTE*() { return data; }               // NOLINT: used as a raw id
  operator const BYTE*() const { return data; }   // NOLINT
  void Reset() { std::memset(data, 0, N); }
  bool IsZero() const {
    for (size_t i = 0; i < N; ++i)
      if (data[i]) return false;
    return true;
  }

  bool operator==(const HashVal& o) const { return std::memcmp(data, o.data, N) == 0; }
  bool operator!=(const HashVal& o) const { return !(*this == o); }
  bool operator<(const HashVal& o) const { return std::memcmp(data, o.data, N) < 0; }
};

// Widths of the id kinds.
constexpr size_t kFileIdLen = 36;
constexpr size_t kFolderKeyLen = 16;
constexpr size_t kMd5Len = 16;
constexpr size_t kShaLen = 20;
constexpr size_t kNoteIdLen = 40;

typedef HashVal<kFileIdLen> FileIdVal;
typedef HashVal<kFolderKeyLen> FolderKeyVal;
typedef HashVal<kMd5Len> Md5Val;
typedef HashVal<kShaLen> ShaVal;
typedef HashVal<kNoteIdLen> NoteIdVal;
