// GIF writing with giflib: one image, one palette.
#include <gif_lib.h>

#include <cstring>
#include <unordered_map>

#include "cximage/ximage.h"

namespace {

// A pixel index is one byte, which bounds the palette.
constexpr int kMaxColors = 256;
// Width and height are 16-bit fields in a GIF.
constexpr size_t kMaxSide = 0xFFFF;

struct Sink {
  std::vector<uint8_t>* out;
};

// Write callback of giflib; UserData is the Sink given to EGifOpen. Returning the full length
// reports success, a smaller count would be taken as a write error.
int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* sink = static_cast<Sink*>(gif->UserData);
  sink->out->insert(sink->out->end(), data, data + length);
  return length;
}

// The pixels as palette indices. Transparent pixels (alpha below half) take
// the last entry when the picture has any.
bool ToPalette(const CxImage& image, std::vector<GifByteType>* indices, std::vector<GifColorType>* palette,
               int* transparent) {
  const size_t n = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
  const int ch = image.GetChannels();
  const uint8_t* px = image.GetPixels().data();
  auto clear = [&](size_t i) { return ch == 4 && px[i * 4 + 3] < 128; };
  *transparent = -1;
  // The 0 only marks that some pixel is clear; the real index is set once the palette is known.
  // The mark costs one slot, leaving 255 colours for the visible pixels.
  for (size_t i = 0; i < n && *transparent < 0; ++i)
    if (clear(i)) *transparent = 0;
  const int room = *transparent < 0 ? kMaxColors : kMaxColors - 1;
  indices->assign(n, 0);
  palette->clear();

  // The picture's own colours when they fit.
  std::unordered_map<uint32_t, int> seen;
  bool fits = true;
  // Clear pixels are skipped, so colours hidden under them use no slot. A new colour takes the
  // next index; one too many, such as the 257th of an opaque picture, stops the scan.
  for (size_t i = 0; i < n && fits; ++i) {
    if (clear(i)) continue;
    const uint8_t* p = px + i * ch;
    const uint32_t key = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    auto it = seen.find(key);
    if (it == seen.end()) {
      if (static_cast<int>(seen.size()) == room) {
        fits = false;
        break;
      }
      it = seen.emplace(key, static_cast<int>(palette->size())).first;
      palette->push_back(GifColorType{p[0], p[1], p[2]});
    }
    (*indices)[i] = static_cast<GifByteType>(it->second);
  }
  if (!fits) {
    // Too many: a median-cut palette of room colours.
    std::vector<GifByteType> r(n), g(n), b(n);
    for (size_t i = 0; i < n; ++i) {
      r[i] = px[i * ch];
      g[i] = px[i * ch + 1];
      b[i] = px[i * ch + 2];
    }
    // Goes in as the number of colours wanted and comes back as the number made, so the palette is
    // allotted in full and cut afterwards. The quantizer also overwrites the indices the scan had
    // set.
    int size = room;
    palette->assign(kMaxColors, GifColorType{0, 0, 0});
    if (GifQuantizeBuffer(image.GetWidth(), image.GetHeight(), &size, r.data(), g.data(), b.data(), indices->data(),
                          palette->data()) != GIF_OK ||
        size <= 0 || size > room)
      return false;
    palette->resize(static_cast<size_t>(size));
  }
  if (*transparent >= 0) {
    *transparent = static_cast<int>(palette->size());
    // At most 255 colours precede this entry, so its index still fits in a byte.
    palette->push_back(GifColorType{0, 0, 0});
    for (size_t i = 0; i < n; ++i)
      if (clear(i)) (*indices)[i] = static_cast<GifByteType>(*transparent);
  }
  if (palette->empty()) palette->push_back(GifColorType{0, 0, 0});
  // The colour table of a GIF has a power-of-two size, at least 2.
  size_t table = 2;
  while (table < palette->size()) table *= 2;
  // The padding goes after the transparent entry, whose index stays valid: 4 colours and
  // transparency make 5 entries, padded to 8. GifMakeMapObject refuses a count that is not a power
  // of two.
  palette->resize(table, GifColorType{0, 0, 0});
  return true;
}

}  // namespace

bool CxEncodeGif(const CxImage& image, std::vector<uint8_t>& out) {
  if (!image.IsValid() || image.GetWidth() > kMaxSide || image.GetHeight() > kMaxSide) return false;
  std::vector<GifByteType> indices;
  std::vector<GifColorType> palette;
  int transparent = -1;
  if (!ToPalette(image, &indices, &palette, &transparent)) return false;

  out.clear();
  Sink sink{&out};
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, WriteToVector, &error);
  if (!gif) return false;
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), palette.data());
  const int w = static_cast<int>(image.GetWidth()), h = static_cast<int>(image.GetHeight());
  bool ok = map != nullptr;
  // Has to precede the screen descriptor, which writes the version; the transparency extension
  // belongs to GIF89a.
  EGifSetGifVersion(gif, transparent >= 0);
  ok = ok && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
  if (ok && transparent >= 0) {
    GraphicsControlBlock gcb;
    std::memset(&gcb, 0, sizeof gcb);
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType extension[4];
    const size_t len = EGifGCBToExtension(&gcb, extension);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), extension) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < h; ++y) ok = EGifPutLine(gif, &indices[static_cast<size_t>(y) * w], w) == GIF_OK;
  // EGifPutScreenDesc made its own copy of the map, so this one is freed here.
  if (map) GifFreeMapObject(map);
  // Closing writes the trailer and releases gif, so it runs after a failure too.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) out.clear();
  return ok && !out.empty();
}
