// The login window's reader of the QR picture, the sign-on service's bytes
// (gantry::gtk::PixbufOfBytes behind the renderer's PixbufOfPicture): PNG,
// JPEG, GIF or BMP through gdk-pixbuf's loaders, a side (every GIF frame's
// too) of at most kMaxImageSide, a JPEG of at most kMaxJpegScans scans
// whose drawing costs at most kMaxJpegSamples (counted in the reader's
// marker walk, the scan data skipped). The input is the picture's bytes.
// Its seed corpus is the picture target's (corpus/qr_picture is a link to
// corpus/picture).
#include <cstdint>

#include "picture_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GdkPixbuf* pb = gantry::gtk::PixbufOfBytes(data, size);
  if (!pb) return 0;
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  if (w <= 0 || h <= 0 || w > gantry::gtk::kMaxImageSide || h > gantry::gtk::kMaxImageSide) __builtin_trap();
  // What drawing reads: every row of the picture.
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pb));
  const size_t row = static_cast<size_t>(w) * gdk_pixbuf_get_n_channels(pb) * gdk_pixbuf_get_bits_per_sample(pb) / 8;
  const guint8* pixels = gdk_pixbuf_read_pixels(pb);
  unsigned sum = 0;
  for (int y = 0; y < h; ++y) sum += pixels[static_cast<size_t>(y) * stride + row - 1];
  if (sum == 0xFFFFFFFFu) __builtin_trap();  // keeps the reads
  g_object_unref(pb);
  return 0;
}
