// CxImage: one picture in memory (8-bit RGB, or RGBA for a picture with
// alpha). Loads JPEG, PNG, BMP, GIF and ICO files (the format 0 detects the
// content; a wrong format falls back to detection), reports the format of
// what it loaded, resamples in place and encodes in any of the five.
//
// A file that does not decode whole (damaged, or cut short) is not loaded.
// GIF: the first frame; written with one palette of at most 256 colours
// (the picture's own colours when they are that few, else a median-cut
// palette), one colour kept for transparency when the picture has any. ICO:
// the largest image of the file (then the deepest); written as an icon of
// one image, a 32-bit one when both sides are at most 256, else a PNG one
// (the icon form for larger images). BMP: written as 24-bit.
// Thread: an image is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cximage/xfile.h"
#include "win/types.h"

enum ENUM_CXIMAGE_FORMATS {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_GIF = 2,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
  CXIMAGE_FORMAT_ICO = 5,
};

class CxImage {
 public:
  explicit CxImage(DWORD imagetype = CXIMAGE_FORMAT_UNKNOWN);
  virtual ~CxImage();
  CxImage(const CxImage&) = default;
  CxImage& operator=(const CxImage&) = default;

  // Loads a file (wide name); false when it is not a picture this library
  // reads.
  bool Load(const WCHAR* filename, DWORD imagetype = CXIMAGE_FORMAT_UNKNOWN);
  bool Decode(CxFile* hFile, DWORD imagetype);
  // Writes the picture in the format (JPEG, PNG, BMP, GIF or ICO).
  bool Encode(FILE* hFile, DWORD imagetype);
  bool Encode(CxFile* hFile, DWORD imagetype);

  DWORD GetType() const { return m_type; }
  DWORD GetWidth() const { return m_width; }
  DWORD GetHeight() const { return m_height; }
  bool IsValid() const { return m_width > 0 && m_height > 0 && !m_pixels.empty(); }
  int GetChannels() const { return m_channels; }
  // Row-major pixels, GetChannels() bytes each.
  const std::vector<uint8_t>& GetPixels() const { return m_pixels; }

  // Scales to newx by newy: mode 1 nearest pixel, mode 0 (and 2) the
  // average of the covered source area. With a destination the source stays
  // as it is.
  bool Resample(long newx, long newy, int mode = 1, CxImage* iDst = nullptr);

  // The format of a file's first bytes (0 when unknown).
  static DWORD DetectType(const uint8_t* data, size_t size);

 protected:
  friend bool CxDecodeJpeg(const std::vector<uint8_t>&, CxImage&);
  friend bool CxDecodePng(const std::vector<uint8_t>&, CxImage&);
  friend bool CxDecodePixbuf(const uint8_t*, size_t, const char*, CxImage&);
  friend bool CxEncodeJpeg(const CxImage&, const std::vector<uint8_t>* exifApp1, std::vector<uint8_t>&);
  friend bool CxEncodePng(const CxImage&, std::vector<uint8_t>&);
  friend bool CxEncodePixbuf(const CxImage&, const char*, std::vector<uint8_t>&);
  friend bool CxEncodeGif(const CxImage&, std::vector<uint8_t>&);

  DWORD m_type;
  DWORD m_width = 0;
  DWORD m_height = 0;
  int m_channels = 3;
  std::vector<uint8_t> m_pixels;
};

// The largest picture the decoders make: 100 megapixels (400 MB of RGBA).
// A file declaring more is refused from its header, before any pixel is
// allocated (a few bytes can declare 65535 by 65535).
constexpr uint64_t kCxMaxPixels = 100000000;
inline bool CxSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kCxMaxPixels && width * height <= kCxMaxPixels;
}

// Decoders and encoders over byte buffers (internal to the library).
bool CxDecodeJpeg(const std::vector<uint8_t>& data, CxImage& image);
bool CxDecodePng(const std::vector<uint8_t>& data, CxImage& image);
// gdk-pixbuf's loader of the type ("bmp", "gif", "ico").
bool CxDecodePixbuf(const uint8_t* data, size_t size, const char* type, CxImage& image);
bool CxDecodeIco(const std::vector<uint8_t>& data, CxImage& image);
bool CxEncodeJpeg(const CxImage& image, const std::vector<uint8_t>* exifApp1, std::vector<uint8_t>& out);
bool CxEncodePng(const CxImage& image, std::vector<uint8_t>& out);
// gdk-pixbuf's saver of the type ("bmp", "ico").
bool CxEncodePixbuf(const CxImage& image, const char* type, std::vector<uint8_t>& out);
bool CxEncodeIco(const CxImage& image, std::vector<uint8_t>& out);
bool CxEncodeGif(const CxImage& image, std::vector<uint8_t>& out);
