// JPEG pictures of the picture readers' tests and benchmarks (their users
// link libjpeg).
//
// RepeatedScanJpeg: a progressive JPEG of side by side pixels (side a
// multiple of 8) in components components (1 grey, 3 colour, 4
// four-component), made of scans scans: the first scan of all AC coefficients of one component, the
// components in turn, again and again, each coding every block as empty
// with a few end-of-band runs (no DC scan: libjpeg warns and reads on, the
// picture grey). A few dozen bytes a scan, while a decoder that draws the
// picture after every scan pays for all its pixels in every component each
// time.
#pragma once

#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace testing_support {

inline std::vector<uint8_t> RepeatedScanJpeg(int side, size_t scans, int components = 1) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  j.insert(j.end(), 64, 1);  // quantisation table 0: all ones
  const uint8_t hi = static_cast<uint8_t>(side >> 8), lo = static_cast<uint8_t>(side & 0xFF);
  const uint8_t count = static_cast<uint8_t>(components);
  j.insert(j.end(), {0xFF, 0xC2, 0x00, static_cast<uint8_t>(8 + 3 * count), 0x08, hi, lo, hi, lo, count});
  for (uint8_t c = 1; c <= count; ++c) j.insert(j.end(), {c, 0x11, 0x00});  // id, 1 by 1 sampling, table 0
  // AC table 0: the end-of-band runs 0x00..0xE0 (a run of 2^r blocks and r
  // more bits), 4-bit codes 0..14.
  j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x22, 0x10, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (uint8_t r = 0; r < 15; ++r) j.push_back(static_cast<uint8_t>(r << 4));
  const uint64_t blocks = static_cast<uint64_t>(side / 8) * (side / 8);
  // Entropy-coded bits, an 0xFF byte followed by a stuffed 0, padded with 1s.
  uint32_t acc = 0;
  int nbits = 0;
  auto put = [&](uint32_t value, int count) {
    for (int b = count - 1; b >= 0; --b) {
      acc = acc << 1 | ((value >> b) & 1);
      if (++nbits == 8) {
        j.push_back(static_cast<uint8_t>(acc));
        if (acc == 0xFF) j.push_back(0);
        acc = 0;
        nbits = 0;
      }
    }
  };
  auto flush = [&] {
    while (nbits) put(1, 1);
  };
  for (size_t s = 0; s < scans; ++s) {
    const uint8_t id = static_cast<uint8_t>(s % count + 1);
    j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, id, 0x00, 0x01, 0x3F, 0x00});
    for (uint64_t left = blocks; left;) {
      const uint64_t run = left < 32767 ? left : 32767;
      int r = 0;
      while ((uint64_t{2} << r) <= run) ++r;
      put(static_cast<uint32_t>(r), 4);
      put(static_cast<uint32_t>(run - (uint64_t{1} << r)), r);
      left -= run;
    }
    flush();
  }
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// A JPEG as libjpeg writes it: side by side pixels of a QR-like pattern
// (squares of 8 pixels) in 1 (grey), 3 (colour) or 4 components,
// progressive by libjpeg's own script (6, 10 or 18 scans) or sequential.
inline std::vector<uint8_t> LibjpegPicture(int side, int components, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(side);
  cinfo.image_height = static_cast<JDIMENSION>(side);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(side) * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < side; ++x)
      for (int c = 0; c < components; ++c)
        row[static_cast<size_t>(x) * components + c] = ((x / 8 + cinfo.next_scanline / 8) % 2) ? 0xFF : 0x00;
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(mem, mem + size);
  std::free(mem);
  return out;
}

}  // namespace testing_support
