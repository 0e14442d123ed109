#include "picture_bytes.h"

#include <algorithm>
#include <cstring>

#include "win/bitmap_head.h"
#include "win/gif_frames.h"

namespace gantry {
namespace gtk {
namespace {

// Only the kinds whose loaders tell the declared size before they allocate
// are read (a few bytes can declare 65535 by 65535).
const char* ImageKindOf(const uint8_t* d, size_t n) {
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return "png";
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return "jpeg";
  if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) return "gif";
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return "bmp";
  return nullptr;
}

// The samples the loader draws in one pass over a JPEG's frame: its
// components times its pixels, each side rounded up to whole blocks of the
// frame's largest sampling factor (what libjpeg decodes for the last, cut
// blocks). The frame's segment begins at f; 0 when it is cut.
uint64_t FrameSamples(const uint8_t* f, size_t n) {
  if (n < 10) return 0;
  const uint64_t height = f[5] << 8 | f[6], width = f[7] << 8 | f[8];
  const size_t components = f[9];
  if (n < 10 + 3 * components) return 0;
  uint64_t hmax = 1, vmax = 1;
  for (size_t c = 0; c < components; ++c) {
    const uint8_t sampling = f[10 + 3 * c + 1];
    hmax = std::max<uint64_t>(hmax, sampling >> 4);
    vmax = std::max<uint64_t>(vmax, sampling & 15);
  }
  const uint64_t across = 8 * hmax, down = 8 * vmax;
  return components * ((width + across - 1) / across * across) * ((height + down - 1) / down * down);
}

// Whether libjpeg may read a JPEG at a cost its bytes do not hide, from its
// markers as libjpeg meets them: the segments walked from the start, bytes
// between them (a scan's data) skipped up to the next marker, up to the end
// of the picture. Its first start-of-frame must be Huffman-coded (baseline,
// extended or progressive: the JPEG loader never returns from an
// arithmetic-coded picture whose scan data ends early, 179 bytes hang the UI
// thread) and declare no side above kMaxImageSide; it may hold at most
// kMaxJpegScans scans; and drawing it may cost at most kMaxJpegSamples: the
// loader draws the whole frame again after every scan of a progressive
// picture, so a kilobyte of 32 scans over four components of 4096 by 4096
// pixels costs seconds, and a sequential picture once.
bool JpegIsReadable(const uint8_t* d, size_t n) {
  bool frame = false, progressive = false;
  uint64_t samples = 0;  // drawn in one pass over the frame
  size_t scans = 0;
  size_t i = 2;
  while (i + 1 < n) {
    const uint8_t m = d[i + 1];
    if (d[i] != 0xFF || m == 0xFF) {
      ++i;  // not a marker yet (scan data), or a fill byte before one
    } else if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;  // markers without a length
    } else if (m == 0xD9) {
      break;  // the end: libjpeg reads no further
    } else {
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && !frame) {
        if (m > 0xC2) return false;  // not Huffman-coded
        samples = FrameSamples(d + i, n - i);
        if (!samples) return false;  // cut, or empty
        const int height = d[i + 5] << 8 | d[i + 6], width = d[i + 7] << 8 | d[i + 8];
        if (height > kMaxImageSide || width > kMaxImageSide) return false;
        frame = true;
        progressive = m == 0xC2;
      } else if (m == 0xDA) {
        if (!frame || ++scans > kMaxJpegScans) return false;  // a scan before any frame, or one too many
        if ((progressive ? scans : 1) * samples > kMaxJpegSamples) return false;  // too costly to draw
      }
      if (i + 3 >= n) break;
      i += 2 + (static_cast<size_t>(d[i + 2]) << 8 | d[i + 3]);
    }
  }
  return frame;
}

// Whether every frame of a GIF lies within kMaxImageSide (the loader's
// size check sees the screen only).
bool GifFramesFit(const uint8_t* d, size_t n) {
  uint64_t right = 0, bottom = 0;
  return GifFrameExtent(d, n, &right, &bottom) && right <= kMaxImageSide && bottom <= kMaxImageSide;
}

// The loader's size-prepared signal: a size above the bound becomes 0 by 0,
// which the loaders refuse without allocating.
void RefuseLargeImage(GdkPixbufLoader* loader, gint width, gint height, gpointer refused) {
  if (width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide) return;
  *static_cast<bool*>(refused) = true;
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

GdkPixbuf* PixbufOfBytes(const uint8_t* data, size_t size) {
  if (!data) return nullptr;
  const char* kind = ImageKindOf(data, size);
  // The BMP loader reserves the declared info header, colour table and the
  // bytes up to the pixel data before it reads them.
  if (kind && std::strcmp(kind, "bmp") == 0 && !BmpHeadFits(data, size)) return nullptr;
  if (kind && std::strcmp(kind, "jpeg") == 0 && !JpegIsReadable(data, size)) return nullptr;
  if (kind && std::strcmp(kind, "gif") == 0 && !GifFramesFit(data, size)) return nullptr;
  GdkPixbufLoader* loader = kind ? gdk_pixbuf_loader_new_with_type(kind, nullptr) : nullptr;
  if (!loader) return nullptr;
  bool refused = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(RefuseLargeImage), &refused);
  GdkPixbuf* pb = nullptr;
  if (gdk_pixbuf_loader_write(loader, data, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pb = refused ? nullptr : gdk_pixbuf_loader_get_pixbuf(loader);
    if (pb) g_object_ref(pb);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pb;
}

}  // namespace gtk
}  // namespace gantry
