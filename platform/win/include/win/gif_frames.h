// The frames of a GIF file as its readers meet them: the logical screen,
// then blocks (extensions and image descriptors with their data sub-blocks)
// up to the trailer. Readers of outside pictures bound every frame before a
// decoder sees it: gdk-pixbuf's GIF loader checks the screen's size but
// allocates each frame at its own, so a 1 by 1 screen can hold a frame of
// 20000 by 20000 pixels (35 bytes that take 400 MB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/little_endian.h"

// The farthest right and bottom edge of any frame (its offset on the screen
// plus its size), walking the bytes as the loader does: bytes where no block
// starts are passed over one at a time. False when the bytes are no GIF.
inline bool GifFrameExtent(const uint8_t* d, size_t n, uint64_t* right, uint64_t* bottom) {
  if (n < 13 || d[0] != 'G' || d[1] != 'I' || d[2] != 'F') return false;
  *right = 0;
  *bottom = 0;
  size_t i = 13;
  if (d[10] & 0x80) i += size_t{3} << ((d[10] & 7) + 1);  // the global colour table
  // Data sub-blocks: a length byte, that many bytes, until a length of 0.
  auto skip_blocks = [&] {
    while (i < n) {
      const size_t len = d[i];
      i += 1 + len;
      if (len == 0) break;
    }
  };
  while (i < n) {
    const uint8_t b = d[i];
    if (b == 0x3B) break;  // the trailer
    if (b == 0x21) {       // an extension: its label, then its sub-blocks
      i += 2;
      skip_blocks();
    } else if (b == 0x2C) {  // an image descriptor
      if (i + 10 > n) break;
      const uint64_t r = uint64_t{LeRead16(d + i + 1)} + LeRead16(d + i + 5);
      const uint64_t bt = uint64_t{LeRead16(d + i + 3)} + LeRead16(d + i + 7);
      if (r > *right) *right = r;
      if (bt > *bottom) *bottom = bt;
      const uint8_t flags = d[i + 9];
      i += 10;
      if (flags & 0x80) i += size_t{3} << ((flags & 7) + 1);  // the local colour table
      i += 1;  // the LZW code size
      skip_blocks();
    } else {
      ++i;
    }
  }
  return true;
}
