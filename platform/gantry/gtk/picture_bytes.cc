#include "picture_bytes.h"

#include <cstring>

#include "win/bitmap_head.h"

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

// Whether a JPEG's frame is Huffman-coded (baseline, extended or
// progressive), from its first start-of-frame marker as libjpeg meets it:
// the segments walked from the start, bytes between them skipped up to the
// next marker. The JPEG loader never returns from an arithmetic-coded
// picture whose scan data ends early (179 bytes hang the UI thread).
bool JpegIsHuffmanCoded(const uint8_t* d, size_t n) {
  size_t i = 2;
  while (i + 1 < n) {
    const uint8_t m = d[i + 1];
    if (d[i] != 0xFF || m == 0xFF) {
      ++i;  // not a marker yet, or a fill byte before one
    } else if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;  // markers without a length
    } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      return m <= 0xC2;  // a start of frame
    } else if (m == 0xD9 || m == 0xDA || i + 3 >= n) {
      return false;  // the end, or a scan, before any frame
    } else {
      i += 2 + (static_cast<size_t>(d[i + 2]) << 8 | d[i + 3]);
    }
  }
  return false;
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
  // The BMP loader reserves the declared info header and colour table
  // before it reads them.
  if (kind && std::strcmp(kind, "bmp") == 0 && !BmpHeadFits(data, size)) return nullptr;
  if (kind && std::strcmp(kind, "jpeg") == 0 && !JpegIsHuffmanCoded(data, size)) return nullptr;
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
