// CxImageJPG: a JPEG picture with the EXIF block of its file.
// Thread: an image is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "cximage/ximage.h"

struct EXIFINFO {
  bool IsExif = false;
  int Orientation = 0;  // 1-8 from the EXIF block; 0 when none
  int Width = 0;        // pixel dimensions recorded in the block, 0 when none
  int Height = 0;
};

class CxImageJPG : public CxImage {
 public:
  CxImageJPG() : CxImage(CXIMAGE_FORMAT_JPG) {}
  ~CxImageJPG() override {}

  // Reads the EXIF block (APP1 "Exif") of a JPEG stream into the image;
  // false when the stream has none. The stream is read from its start.
  bool DecodeExif(CxFile* hFile);
  // Writes the picture as JPEG, with the EXIF block read before (its
  // orientation kept, its pixel dimensions set to the picture's).
  bool Encode(CxFile* hFile);
  using CxImage::Encode;

  const EXIFINFO* GetExifInfo() const { return &m_exifinfo; }

 private:
  std::vector<uint8_t> m_exifApp1;  // payload of the APP1 segment
  EXIFINFO m_exifinfo;
};
