// Corekit's picture readers (the CxImage stand-in over libjpeg, libpng and
// gdk-pixbuf): a picture read from a file whatever its format, with the
// EXIF block of a JPEG, then scaled down as the note-picture path does.
// The input is the picture file; fmemopen gives it to the reader as the
// FILE the library reads from.
#include <cstdint>
#include <cstdio>

#include "cximage/ximage.h"
#include "cximage/xfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!fp) return 0;
  {
    CxIOFile file(fp);
    CxImage image;
    const DWORD type = CxImage::DetectType(data, size);
    if (image.Decode(&file, type) && image.IsValid()) {
      const size_t want = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * image.GetChannels();
      if (image.GetPixels().size() != want) __builtin_trap();
      CxImage small;
      image.Resample(16, 16, 0, &small);
    }
  }
  fclose(fp);
  return 0;
}
