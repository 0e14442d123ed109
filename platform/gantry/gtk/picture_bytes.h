// Pictures whose bytes come from outside (an image object's buffer: the
// sign-on service's QR picture), read by the GTK renderer. Needs gdk-pixbuf
// only, so that the fuzz target of this reader compiles it alone.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>

namespace gantry {
namespace gtk {

// A picture of a side of at most this many pixels.
constexpr int kMaxImageSide = 4096;

// A JPEG of more scans than this is refused. libjpeg's own progressive
// scripts write 6 scans for a grey picture, 10 for YCbCr colour and 18 for
// four components; other encoders' optimised scripts stay near those. 32
// leaves room for them and bounds what a picture can cost (the loader draws
// the whole picture again after each scan).
constexpr size_t kMaxJpegScans = 32;

// The picture in the bytes (PNG, JPEG, GIF or BMP, told by the content),
// or null: another kind, damaged, a BMP whose head declares more than the
// bytes (its pixel data's offset included), a JPEG that is not
// Huffman-coded or has more than kMaxJpegScans scans, a GIF frame reaching
// beyond kMaxImageSide, or a declared side above kMaxImageSide (refused
// before its pixels are allocated). The caller owns the reference.
GdkPixbuf* PixbufOfBytes(const uint8_t* data, size_t size);

}  // namespace gtk
}  // namespace gantry
