// Picture compression before a picture is uploaded or put into a note:
// CxImageWrap loads a picture, scales it down by its size limits and writes
// the result as a new file in a folder of its own under
// "<temp folder>/NotePicCache/", in the picture's own format (a JPEG keeps
// the EXIF block of its source, so its orientation still applies). JPEG,
// PNG, BMP, GIF and ICO pictures are read and written; a picture that does
// not decode whole is refused, and an output that cannot be written whole is
// removed, never left half-written.
//
// Thread: a wrapper is used by one thread at a time. Nothing throws; every
// failure ends in a 0 or false result.
#pragma once

#include <cstdint>
#include <memory>

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

class CxImage;

class COREKIT_API CxImageWrap {
 public:
  // Loads the picture when both limits are greater than 0.
  CxImageWrap(const COVStringW& srcPath, int64_t maxHeight, int64_t maxWidth);
  CxImageWrap(const CxImageWrap&) = default;
  CxImageWrap& operator=(const CxImageWrap&) = default;
  virtual ~CxImageWrap();

  // 1 when an image is held and valid.
  int IsImageValid() const;
  // Makes the output folder, compresses and writes; 1 and outPath set to
  // the written file, or 0.
  int SaveImage(COVStringW& outPath, int value);

 protected:
  // Scales the held image down in place; 0 when nothing may be written.
  virtual int Compress();
  std::shared_ptr<CxImage> m_spImage;
  COVStringW m_strSrcPath;
  COVStringW m_strDstPath;
  int64_t m_llMaxHeight = 0;
  int64_t m_llMaxWidth = 0;
  int m_nSaveValue = 0;

 private:
  int MakePicPath();
  bool Save(const COVStringW& fileName);
  static int GetTypeIdFromName(const WCHAR* ext);
  int IsJpgImage() const;
  int GetImageType() const { return 0; }
};

class COREKIT_API NotePicCompressor : public CxImageWrap {
 public:
  NotePicCompressor(const COVStringW& srcPath, int64_t maxHeight, int64_t maxWidth)
      : CxImageWrap(srcPath, maxHeight, maxWidth) {}
  NotePicCompressor(const NotePicCompressor&) = default;
  NotePicCompressor(NotePicCompressor&& o) : CxImageWrap(o) {}
  NotePicCompressor& operator=(const NotePicCompressor&) = default;
  NotePicCompressor& operator=(NotePicCompressor&& o) { CxImageWrap::operator=(o); return *this; }

 protected:
  int Compress() override;
};

class COREKIT_API PicFileCompressor : public CxImageWrap {
 public:
  PicFileCompressor(const COVStringW& srcPath, int64_t maxHeight, int64_t maxWidth)
      : CxImageWrap(srcPath, maxHeight, maxWidth) {}
  PicFileCompressor(const PicFileCompressor&) = default;
  PicFileCompressor(PicFileCompressor&& o) : CxImageWrap(o) {}
  PicFileCompressor& operator=(const PicFileCompressor&) = default;
  PicFileCompressor& operator=(PicFileCompressor&& o) { CxImageWrap::operator=(o); return *this; }

 protected:
  // Longer side to the limit; refuses a picture with one side more than
  // twice the other.
  int Compress() override;
};

namespace Kore {
// For a picture file ("bmp", "jpeg", "jpg", "png"): a copy with its longer
// side at most 1500 pixels; 1 and outPath set, else 0 (outPath untouched).
COREKIT_API int CompressIfImageFile(const COVStringW& srcPath, COVStringW& outPath);
}  // namespace Kore
