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
// leaves room for them and bounds the scans' decoding.
constexpr size_t kMaxJpegScans = 32;

// A JPEG whose drawing costs more than this many samples is refused: the
// loader draws a progressive picture whole, in every component of its
// frame, after each of its scans, and a sequential one once, so the cost is
// the scans drawn x the frame's components x its pixels (each side rounded
// up to whole blocks of its largest sampling). Four components of the
// largest picture drawn once, 4096 x 4096 x 4 = 2^26: every sequential
// picture of up to four components within kMaxImageSide is read, and so is
// every progressive one that a real QR picture is (a few hundred pixels a
// side: 512 by 512 takes up to 64 scans in four components, more than
// kMaxJpegScans), and libjpeg's own scripts up to about 3340 by 3340 grey,
// 1490 by 1490 colour and 960 by 960 in four components. At the bound a
// picture costs the loader about a quarter of a second of CPU (four
// components of 4096 by 4096 drawn once); each scan drawn more over that
// picture costs another tenth.
constexpr uint64_t kMaxJpegSamples = uint64_t{kMaxImageSide} * kMaxImageSide * 4;

// The picture in the bytes (PNG, JPEG, GIF or BMP, told by the content),
// or null: another kind, damaged, a BMP whose head declares more than the
// bytes (its pixel data's offset included), a JPEG that is not
// Huffman-coded, has more than kMaxJpegScans scans or costs more than
// kMaxJpegSamples to draw, a GIF frame reaching beyond kMaxImageSide, or a
// declared side above kMaxImageSide (refused before its pixels are
// allocated). The caller owns the reference.
GdkPixbuf* PixbufOfBytes(const uint8_t* data, size_t size);

}  // namespace gtk
}  // namespace gantry
