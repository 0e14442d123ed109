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
