/*
 * Loads, saves and scales a picture, leaving the format work to the CxDecode and CxEncode
 * functions. Load opens a file and passes it to Decode, which reads the stream into memory, picks
 * the codec from the first bytes and takes over the result only when decoding succeeded. Decode
 * starts where the stream stands, so after CxImageJPG::DecodeExif the caller has to rewind it.
 * Encode builds the complete output in memory before it writes. Encode and Resample refuse an
 * image without pixels.
 */
#include "cximage/ximage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "win/utf.h"

namespace {
bool ReadAll(CxFile* file, std::vector<uint8_t>& out) {
  out.clear();
  if (!file) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = file->Read(chunk, 1, sizeof(chunk))) > 0) out.insert(out.end(), chunk, chunk + n);
  // An empty stream fails like a null one, so Decode hands the codecs at least one byte.
  return !out.empty();
}
}  // namespace

CxImage::CxImage(DWORD imagetype) : m_type(imagetype) {}
CxImage::~CxImage() {}

// Each test checks n before it reads d, so a short buffer falls through to unknown. "GIF8" covers
// both GIF87a and GIF89a; in the last test a third byte of 1 is an icon and 2 a cursor.
DWORD CxImage::DetectType(const uint8_t* d, size_t n) {
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return CXIMAGE_FORMAT_JPG;
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return CXIMAGE_FORMAT_PNG;
  if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) return CXIMAGE_FORMAT_GIF;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return CXIMAGE_FORMAT_BMP;
  if (n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0) return CXIMAGE_FORMAT_ICO;
  return CXIMAGE_FORMAT_UNKNOWN;
}

bool CxImage::Load(const WCHAR* filename, DWORD imagetype) {
  if (!filename) return false;
  CxIOFile file;
  if (!file.Open(Utf16ToUtf8(filename).c_str(), "rb")) return false;
  return Decode(&file, imagetype);
}

bool CxImage::Decode(CxFile* hFile, DWORD imagetype) {
  std::vector<uint8_t> data;
  if (!ReadAll(hFile, data)) return false;
  // Decodes into a scratch image and moves its fields over only on success, so a failed load
  // leaves this picture as it was.
  auto decodeAs = [&](DWORD type) {
    CxImage loaded(type);
    bool ok = false;
    switch (type) {
      case CXIMAGE_FORMAT_JPG: ok = CxDecodeJpeg(data, loaded); break;
      case CXIMAGE_FORMAT_PNG: ok = CxDecodePng(data, loaded); break;
      case CXIMAGE_FORMAT_BMP: ok = CxDecodePixbuf(data.data(), data.size(), "bmp", loaded); break;
      case CXIMAGE_FORMAT_GIF: ok = CxDecodePixbuf(data.data(), data.size(), "gif", loaded); break;
      case CXIMAGE_FORMAT_ICO: ok = CxDecodeIco(data, loaded); break;
      default: break;
    }
    if (!ok || !loaded.IsValid()) return false;
    m_type = type;
    m_width = loaded.m_width;
    m_height = loaded.m_height;
    m_channels = loaded.m_channels;
    m_pixels.swap(loaded.m_pixels);
    return true;
  };
  const DWORD detected = DetectType(data.data(), data.size());
  // A given format is tried first; when the content is of another kind the
  // format is taken from the content.
  if (imagetype != CXIMAGE_FORMAT_UNKNOWN && imagetype == detected && decodeAs(imagetype)) return true;
  // A request for PNG with JPEG content comes straight here and ends with m_type JPG; unknown
  // content reaches the default case and fails.
  return decodeAs(detected);
}

bool CxImage::Encode(FILE* hFile, DWORD imagetype) {
  CxIOFile file(hFile);
  return Encode(&file, imagetype);
}

bool CxImage::Encode(CxFile* hFile, DWORD imagetype) {
  if (!hFile || !IsValid()) return false;
  std::vector<uint8_t> out;
  bool ok = false;
  switch (imagetype) {
    // No EXIF block goes along here; CxImageJPG::Encode(CxFile*) is the path that keeps one.
    case CXIMAGE_FORMAT_JPG: ok = CxEncodeJpeg(*this, nullptr, out); break;
    case CXIMAGE_FORMAT_PNG: ok = CxEncodePng(*this, out); break;
    case CXIMAGE_FORMAT_BMP: ok = CxEncodePixbuf(*this, "bmp", out); break;
    case CXIMAGE_FORMAT_GIF: ok = CxEncodeGif(*this, out); break;
    case CXIMAGE_FORMAT_ICO: ok = CxEncodeIco(*this, out); break;
    default: break;
  }
  if (!ok || out.empty()) return false;
  return hFile->Write(out.data(), 1, out.size()) == out.size() && hFile->Flush();
}

bool CxImage::Resample(long newx, long newy, int mode, CxImage* iDst) {
  if (newx <= 0 || newy <= 0 || !IsValid()) return false;
  const int ch = m_channels;
  // Sides the picture can record, and a pixel buffer whose size fits in
  // size_t (else it would wrap to a small one, written past its end).
  if (static_cast<unsigned long>(newx) > 0xFFFFFFFFul || static_cast<unsigned long>(newy) > 0xFFFFFFFFul ||
      static_cast<size_t>(newx) > SIZE_MAX / static_cast<size_t>(newy) / static_cast<size_t>(ch))
    return false;
  const long w = static_cast<long>(m_width), h = static_cast<long>(m_height);
  std::vector<uint8_t> out(static_cast<size_t>(newx) * newy * ch);
  if (mode == 1) {
    for (long y = 0; y < newy; ++y) {
      // The centre of the target pixel picks the source row: from 4 rows to 2, 0.5 * 4 / 2 gives
      // row 1 and 1.5 * 4 / 2 gives row 3.
      const long sy = std::min(h - 1, static_cast<long>((y + 0.5) * h / newy));
      for (long x = 0; x < newx; ++x) {
        const long sx = std::min(w - 1, static_cast<long>((x + 0.5) * w / newx));
        std::memcpy(&out[(static_cast<size_t>(y) * newx + x) * ch],
                    &m_pixels[(static_cast<size_t>(sy) * w + sx) * ch], ch);
      }
    }
  } else {
    // Box filter: each target pixel is the weighted mean of the source area
    // it covers (also right for enlarging, where the area is a fraction).
    const double fx = static_cast<double>(w) / newx, fy = static_cast<double>(h) / newy;
    std::vector<double> acc(ch);
    for (long y = 0; y < newy; ++y) {
      const double y0 = y * fy, y1 = y0 + fy;
      for (long x = 0; x < newx; ++x) {
        // From 3 columns to 2, fx is 1.5: target 0 weighs source columns 0 and 1 by 1 and 0.5,
        // target 1 weighs columns 1 and 2 by 0.5 and 1.
        const double x0 = x * fx, x1 = x0 + fx;
        std::fill(acc.begin(), acc.end(), 0.0);
        double total = 0;
        for (long sy = static_cast<long>(y0); sy < h && sy < y1; ++sy) {
          const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
          if (wy <= 0) continue;
          for (long sx = static_cast<long>(x0); sx < w && sx < x1; ++sx) {
            const double wx = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
            if (wx <= 0) continue;
            const uint8_t* p = &m_pixels[(static_cast<size_t>(sy) * w + sx) * ch];
            for (int c = 0; c < ch; ++c) acc[c] += p[c] * wx * wy;
            total += wx * wy;
          }
        }
        uint8_t* q = &out[(static_cast<size_t>(y) * newx + x) * ch];
        // Dividing by the summed weights gives the mean; adding 0.5 rounds it, so 10.5 is stored
        // as 11.
        for (int c = 0; c < ch; ++c) q[c] = static_cast<uint8_t>(std::min(255.0, acc[c] / total + 0.5));
      }
    }
  }
  CxImage* target = iDst ? iDst : this;
  // Brings the type and channel count, and has to precede the new sizes, which it would overwrite.
  // This is CxImage's assignment, so the EXIF block of a CxImageJPG is not copied.
  if (iDst) *iDst = *this;
  target->m_width = static_cast<DWORD>(newx);
  target->m_height = static_cast<DWORD>(newy);
  target->m_pixels.swap(out);
  return true;
}
