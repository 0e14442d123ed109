#include <csetjmp>
#include <cstdint>
#include <cstring>

#include <png.h>

#include "cximage/ximage.h"

bool CxDecodePng(const std::vector<uint8_t>& data, CxImage& image) {
  png_image img;
  std::memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return false;
  // The header alone can promise far more pixels than the file holds (a
  // 70-byte file asking for gigabytes). The rows are deflate data of at
  // least one bit a pixel, and deflate packs at most 1032 bytes into one:
  // a file too small for that is cut short, refused before its buffer is
  // reserved.
  if (!CxSizeAllowed(img.width, img.height) || uint64_t{img.width} * img.height / 8 > uint64_t{data.size()} * 1032) {
    png_image_free(&img);
    return false;
  }
  const bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  image.m_width = img.width;
  image.m_height = img.height;
  image.m_channels = alpha ? 4 : 3;
  image.m_pixels.swap(pixels);
  return true;
}

bool CxEncodePng(const CxImage& image, std::vector<uint8_t>& out) {
  if (!image.IsValid()) return false;
  png_image img;
  std::memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  img.width = image.m_width;
  img.height = image.m_height;
  img.format = image.m_channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(img, size, 0, image.m_pixels.data(), 0, nullptr)) return false;
  out.resize(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.m_pixels.data(), 0, nullptr)) return false;
  out.resize(size);
  return true;
}
