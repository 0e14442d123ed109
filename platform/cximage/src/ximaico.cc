// Icons: the directory read here (bounds-checked), a PNG image decoded with
// libpng and a bitmap image through gdk-pixbuf; written as an icon of one
// image.
#include <cstring>

#include "cximage/ximage.h"
#include "win/bitmap_head.h"
#include "win/little_endian.h"

namespace {

constexpr size_t kHeader = 6;
constexpr size_t kEntry = 16;
constexpr size_t kMaxSmallSide = 256;

}  // namespace

bool CxDecodeIco(const std::vector<uint8_t>& data, CxImage& image) {
  if (data.size() < kHeader + kEntry || LeRead16(&data[0]) != 0) return false;
  const uint16_t kind = LeRead16(&data[2]);  // 1 icon, 2 cursor
  const size_t count = LeRead16(&data[4]);
  if ((kind != 1 && kind != 2) || count == 0 || data.size() < kHeader + count * kEntry) return false;
  // The largest image, then the deepest (for a cursor that field is the hot
  // spot, so only the size counts), then the first.
  size_t best = count;
  uint64_t bestArea = 0;
  unsigned bestDepth = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = &data[kHeader + i * kEntry];
    const uint32_t bytes = LeRead32(e + 8), offset = LeRead32(e + 12);
    if (offset > data.size() || bytes > data.size() - offset || bytes < 8) continue;
    const uint64_t area = uint64_t{e[0] ? e[0] : 256u} * (e[1] ? e[1] : 256u);
    const unsigned depth = kind == 1 ? LeRead16(e + 6) : 0;
    if (best == count || area > bestArea || (area == bestArea && depth > bestDepth)) {
      best = i;
      bestArea = area;
      bestDepth = depth;
    }
  }
  if (best == count) return false;
  const uint8_t* e = &data[kHeader + best * kEntry];
  const uint32_t bytes = LeRead32(e + 8), offset = LeRead32(e + 12);
  const uint8_t* img = &data[offset];
  if (std::memcmp(img, "\x89PNG\r\n\x1a\n", 8) == 0) {
    return CxDecodePng(std::vector<uint8_t>(img, img + bytes), image);
  }
  // A bitmap image: handed to the loader as an icon of that one image, once
  // its head lies within its bytes.
  if (!DibHeadFits(img, bytes)) return false;
  std::vector<uint8_t> single(kHeader + kEntry + bytes);
  LeWrite16(&single[2], kind);
  LeWrite16(&single[4], 1);
  std::memcpy(&single[kHeader], e, 12);
  LeWrite32(&single[kHeader + 12], static_cast<uint32_t>(kHeader + kEntry));
  std::memcpy(&single[kHeader + kEntry], img, bytes);
  return CxDecodePixbuf(single.data(), single.size(), "ico", image);
}

bool CxEncodeIco(const CxImage& image, std::vector<uint8_t>& out) {
  if (!image.IsValid()) return false;
  if (image.GetWidth() <= kMaxSmallSide && image.GetHeight() <= kMaxSmallSide) {
    return CxEncodePixbuf(image, "ico", out);
  }
  // Larger images are kept in an icon as PNG (their size fields read 0).
  std::vector<uint8_t> png;
  if (!CxEncodePng(image, png) || png.size() > 0xFFFFFFFFu - kHeader - kEntry) return false;
  out.assign(kHeader + kEntry, 0);
  LeWrite16(&out[2], 1);
  LeWrite16(&out[4], 1);
  uint8_t* e = &out[kHeader];
  LeWrite16(e + 4, 1);                                      // planes
  LeWrite16(e + 6, static_cast<uint16_t>(8 * image.GetChannels()));  // bits per pixel
  LeWrite32(e + 8, static_cast<uint32_t>(png.size()));
  LeWrite32(e + 12, static_cast<uint32_t>(kHeader + kEntry));
  out.insert(out.end(), png.begin(), png.end());
  return true;
}
