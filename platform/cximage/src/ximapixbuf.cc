// BMP, GIF and the bitmap images of icons read through gdk-pixbuf's
// loaders; BMP and small icons written through its savers.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

#include "cximage/ximage.h"
#include "win/bitmap_head.h"
#include "win/gif_frames.h"
#include "win/little_endian.h"

namespace {

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(LeRead32(p)); }

// Whether a BMP file holds all the pixel rows its header promises. The
// loader fills missing rows of an uncompressed picture without an error, so
// they are counted here; compressed pictures are left to the loader.
bool BmpIsWhole(const uint8_t* d, size_t size) {
  if (size < 26) return false;
  const uint32_t offset = static_cast<uint32_t>(I32(d + 10));
  const uint32_t header = static_cast<uint32_t>(I32(d + 14));
  int64_t width, height;
  unsigned bits, compression = 0;
  if (header == 12) {
    width = LeRead16(d + 18);
    height = LeRead16(d + 20);
    bits = LeRead16(d + 24);
  } else {
    if (header < 40 || size < 34) return false;
    width = I32(d + 18);
    height = I32(d + 22);
    bits = LeRead16(d + 28);
    compression = static_cast<uint32_t>(I32(d + 30));
  }
  if (compression != 0 && compression != 3) return true;  // run-length or embedded data
  if (width <= 0 || height == 0 || bits == 0 || bits > 32) return false;
  if (height < 0) height = -height;
  const uint64_t row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  return uint64_t{offset} + row * static_cast<uint64_t>(height) <= size;
}

// Called by the loader with the declared size, before it allocates the
// picture: a size above the bound is turned into 0 by 0, which the loaders
// refuse without allocating.
void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer refused) {
  if (CxSizeAllowed(static_cast<uint64_t>(std::max(width, 0)), static_cast<uint64_t>(std::max(height, 0)))) return;
  *static_cast<bool*>(refused) = true;
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

bool CxDecodePixbuf(const uint8_t* data, size_t size, const char* type, CxImage& image) {
  if (!data || !size) return false;
  if (std::strcmp(type, "bmp") == 0 && (!BmpHeadFits(data, size) || !BmpIsWhole(data, size))) return false;
  // The loader checks the screen's size only and allocates each frame at
  // its own.
  uint64_t right = 0, bottom = 0;
  if (std::strcmp(type, "gif") == 0 && (!GifFrameExtent(data, size, &right, &bottom) || !CxSizeAllowed(right, bottom)))
    return false;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (!loader) {
    g_clear_error(&error);
    return false;
  }
  bool refused = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &refused);
  bool ok = gdk_pixbuf_loader_write(loader, data, size, &error) != FALSE;
  g_clear_error(&error);
  // A loader is always closed; its close reports data that ended early.
  ok = gdk_pixbuf_loader_close(loader, &error) != FALSE && ok;
  g_clear_error(&error);
  GdkPixbuf* pixbuf = ok && !refused ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf && (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
                 gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)) {
    pixbuf = nullptr;
  }
  if (pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    if (CxSizeAllowed(static_cast<uint64_t>(std::max(w, 0)), static_cast<uint64_t>(std::max(h, 0))) &&
        (channels == 3 || channels == 4) && pixels) {
      const size_t row = static_cast<size_t>(w) * channels;
      image.m_pixels.resize(row * static_cast<size_t>(h));
      for (int y = 0; y < h; ++y) std::memcpy(&image.m_pixels[row * y], pixels + static_cast<size_t>(stride) * y, row);
      image.m_width = static_cast<DWORD>(w);
      image.m_height = static_cast<DWORD>(h);
      image.m_channels = channels;
    } else {
      pixbuf = nullptr;
    }
  }
  g_object_unref(loader);
  return pixbuf != nullptr;
}

bool CxEncodePixbuf(const CxImage& image, const char* type, std::vector<uint8_t>& out) {
  if (!image.IsValid()) return false;
  int channels = image.m_channels;
  const uint8_t* pixels = image.m_pixels.data();
  std::vector<uint8_t> flattened;
  if (channels == 4 && std::strcmp(type, "bmp") == 0) {
    // The BMP saver writes 24-bit pictures: composed over white, as JPEG.
    flattened.resize(static_cast<size_t>(image.m_width) * image.m_height * 3);
    for (size_t i = 0, n = flattened.size() / 3; i < n; ++i) {
      const uint8_t* p = &image.m_pixels[i * 4];
      for (int c = 0; c < 3; ++c) flattened[i * 3 + c] = static_cast<uint8_t>((p[c] * p[3] + 255 * (255 - p[3])) / 255);
    }
    pixels = flattened.data();
    channels = 3;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, channels == 4, 8,
                                               static_cast<int>(image.m_width), static_cast<int>(image.m_height),
                                               static_cast<int>(image.m_width) * channels, nullptr, nullptr);
  if (!pixbuf) return false;
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr) != FALSE;
  g_clear_error(&error);
  g_object_unref(pixbuf);
  if (ok) out.assign(reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer) + size);
  g_free(buffer);
  return ok && !out.empty();
}
