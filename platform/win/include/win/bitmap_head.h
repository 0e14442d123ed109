// The head of a device-independent bitmap as BMP files and icons store it:
// the info header (BITMAPINFOHEADER or one of its kin, its size first) and
// the colour table after it. Readers of outside bitmaps check that both lie
// within the bytes they have before a decoder sees them: gdk-pixbuf's BMP
// and icon loaders reserve a buffer of the declared header and colour
// table sizes first (a few bytes can declare 4 GiB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/little_endian.h"

// Whether the info header at dib and its colour table of the declared
// count (biClrUsed, 4 bytes an entry; none in the 12-byte core header)
// lie within size bytes.
inline bool DibHeadFits(const uint8_t* dib, size_t size) {
  if (size < 4) return false;
  const uint64_t header = LeRead32(dib);
  if (header < 12 || header > size) return false;
  const uint64_t colours = header >= 36 ? LeRead32(dib + 32) : 0;
  return header + 4 * colours <= size;
}

// The same for a BMP file: its 14-byte file header, then the bitmap; and
// the pixel data's offset (bfOffBits) within the file as well: the BMP
// loader reserves a buffer up to that offset before it reads the pixels (a
// 26-byte file can make it ask for 1.6 GB).
inline bool BmpHeadFits(const uint8_t* file, size_t size) {
  return size > 14 && LeRead32(file + 10) <= size && DibHeadFits(file + 14, size - 14);
}
