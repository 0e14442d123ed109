/*
 * Decodes and encodes JPEG through libjpeg and carries a file's EXIF block across with libexif.
 * DecodeJpegBuffer and EncodeJpegBuffer hold the libjpeg calls; fatal library errors jump back to
 * their setjmp, so the pixel vectors live in the callers. DecodeExif keeps the block and its
 * parsed fields but loads no pixels, which is left to CxImage::Decode. CxImageJPG::Encode then
 * writes the stored block ahead of the pixels, so a picture scaled in place in between keeps its
 * orientation.
 */
#include "cximage/ximajpg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <libexif/exif-data.h>

namespace {
// mgr has to stay the first member: libjpeg hands back a pointer to it, which the callbacks cast
// to the whole JpegError.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  bool endedEarly = false;
};

// libjpeg requires that error_exit does not return; the jump lands in the running buffer function,
// which destroys the codec object and returns false.
void OnJpegError(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void OnJpegMessage(j_common_ptr) {}
// Warnings are not errors, but data that ends before the picture does is:
// libjpeg would fill the rest with grey. It ends either with the file or
// with a marker (such as the end of image) met inside the scan data.
void OnJpegWarning(j_common_ptr cinfo, int level) {
  // Warnings have level -1, trace messages 0 and up. Other warnings about damaged data are passed
  // over.
  if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
    reinterpret_cast<JpegError*>(cinfo->err)->endedEarly = true;
}

// Pixels as decoded, kept out of the frame that longjmp leaves.
struct DecodeOut {
  DWORD width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

bool DecodeJpegBuffer(const std::vector<uint8_t>& data, DecodeOut* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = OnJpegMessage;
  err.mgr.emit_message = OnJpegWarning;
  // Has to stand before jpeg_create_decompress, since from there on an error may jump here.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Before jpeg_start_decompress: for a progressive picture it reserves the
  // coefficients of the whole declared picture.
  if (!CxSizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Grey and YCbCr files are converted to the three bytes per pixel that rowBytes counts on; a
  // colour space libjpeg cannot turn into RGB, such as CMYK, ends in the error path.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  // The header alone can promise up to 65500 by 65500 pixels (12 GB): the
  // buffer grows with the rows the data really holds, and decoding stops
  // where the data ends (the picture is then refused anyway).
  const size_t rowBytes = static_cast<size_t>(out->width) * 3;
  while (cinfo.output_scanline < cinfo.output_height && !err.endedEarly) {
    out->pixels.resize(rowBytes * (cinfo.output_scanline + 1));
    // Taken anew for each row, since the resize may have moved the buffer.
    JSAMPROW row = &out->pixels[static_cast<size_t>(cinfo.output_scanline) * rowBytes];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // libjpeg treats finishing with rows still unread as an error, so an early end destroys the
  // object directly.
  if (err.endedEarly) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // jpeg_finish_decompress reads on to the end-of-image marker and can itself run out of data, so
  // the flag is tested again.
  return !err.endedEarly;
}

// Expects RGB rows without padding. With *mem null, libjpeg allocates the output with malloc and
// the caller frees it.
bool EncodeJpegBuffer(const uint8_t* rgb, DWORD width, DWORD height, const std::vector<uint8_t>* app1,
                      unsigned char** mem, unsigned long* memSize) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = OnJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, mem, memSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, which is therefore set first; the quality comes after
  // them because they would reset it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // A marker can be written only between jpeg_start_compress and the first scanline.
  if (app1 && !app1->empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1->data(), static_cast<unsigned>(app1->size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// A missing, empty or differently typed entry gives 0, the value EXIFINFO uses for none.
int ReadShortOrLong(ExifData* exif, ExifIfd ifd, ExifTag tag) {
  ExifEntry* e = exif_content_get_entry(exif->ifd[ifd], tag);
  if (!e || e->components < 1) return 0;
  const ExifByteOrder order = exif_data_get_byte_order(exif);
  if (e->format == EXIF_FORMAT_SHORT) return exif_get_short(e->data, order);
  if (e->format == EXIF_FORMAT_LONG) return static_cast<int>(exif_get_long(e->data, order));
  return 0;
}

// Overwrites an existing value and adds no entry. A SHORT entry cannot hold more than 65535, so a
// larger value leaves it unchanged.
void WriteShortOrLong(ExifData* exif, ExifIfd ifd, ExifTag tag, DWORD value) {
  ExifEntry* e = exif_content_get_entry(exif->ifd[ifd], tag);
  if (!e || e->components < 1) return;
  const ExifByteOrder order = exif_data_get_byte_order(exif);
  if (e->format == EXIF_FORMAT_SHORT && value <= 0xFFFF)
    exif_set_short(e->data, order, static_cast<ExifShort>(value));
  else if (e->format == EXIF_FORMAT_LONG)
    exif_set_long(e->data, order, value);
}
}  // namespace

bool CxDecodeJpeg(const std::vector<uint8_t>& data, CxImage& image) {
  DecodeOut out;
  if (!DecodeJpegBuffer(data, &out)) return false;
  image.m_width = out.width;
  image.m_height = out.height;
  image.m_channels = 3;
  image.m_pixels.swap(out.pixels);
  return true;
}

bool CxEncodeJpeg(const CxImage& image, const std::vector<uint8_t>* exifApp1, std::vector<uint8_t>& out) {
  if (!image.IsValid()) return false;
  const uint8_t* rgb = image.m_pixels.data();
  std::vector<uint8_t> flattened;
  if (image.m_channels == 4) {
    // JPEG has no alpha: composed over white.
    flattened.resize(static_cast<size_t>(image.m_width) * image.m_height * 3);
    for (size_t i = 0, n = flattened.size() / 3; i < n; ++i) {
      const uint8_t* p = &image.m_pixels[i * 4];
      // A value of 200 at alpha 128 becomes (25600 + 32385) / 255 = 227; alpha 0 gives plain
      // white.
      for (int c = 0; c < 3; ++c) flattened[i * 3 + c] = static_cast<uint8_t>((p[c] * p[3] + 255 * (255 - p[3])) / 255);
    }
    rgb = flattened.data();
  }
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  const bool ok = EncodeJpegBuffer(rgb, image.m_width, image.m_height, exifApp1, &mem, &memSize);
  if (ok) out.assign(mem, mem + memSize);
  std::free(mem);
  return ok && !out.empty();
}

bool CxImageJPG::DecodeExif(CxFile* hFile) {
  // Cleared first, so that after a false return Encode does not write the block of an earlier
  // file.
  m_exifApp1.clear();
  m_exifinfo = EXIFINFO();
  if (!hFile || !hFile->Seek(0, SEEK_SET)) return false;
  uint8_t soi[2];
  if (hFile->Read(soi, 1, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;
  // Walk the marker segments up to the start of the scan.
  for (;;) {
    uint8_t marker[2];
    if (hFile->Read(marker, 1, 2) != 2 || marker[0] != 0xFF) return false;
    // Extra 0xFF bytes may pad a marker; the first other byte is its code.
    while (marker[1] == 0xFF) {
      if (hFile->Read(&marker[1], 1, 1) != 1) return false;
    }
    if (marker[1] == 0xDA || marker[1] == 0xD9) return false;
    // These markers stand alone; taking the next bytes for a length would lose the segment
    // boundaries.
    if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) continue;
    uint8_t len[2];
    if (hFile->Read(len, 1, 2) != 2) return false;
    // The big-endian length counts its own two bytes: 00 10 is 16, so 14 bytes of payload follow.
    const size_t size = (static_cast<size_t>(len[0]) << 8 | len[1]);
    if (size < 2) return false;
    std::vector<uint8_t> payload(size - 2);
    if (!payload.empty() && hFile->Read(payload.data(), 1, payload.size()) != payload.size()) return false;
    // APP1 can also hold other data, such as XMP, hence the signature test. Other payloads are
    // read only to move past them.
    if (marker[1] == 0xE1 && payload.size() > 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
      m_exifApp1.swap(payload);
      break;
    }
  }
  ExifData* exif = exif_data_new_from_data(m_exifApp1.data(), static_cast<unsigned>(m_exifApp1.size()));
  // True means a block was found and kept for Encode; IsExif stays false when libexif yields no
  // object for it.
  if (!exif) return true;
  m_exifinfo.IsExif = true;
  m_exifinfo.Orientation = ReadShortOrLong(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
  m_exifinfo.Width = ReadShortOrLong(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
  m_exifinfo.Height = ReadShortOrLong(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION);
  exif_data_unref(exif);
  return true;
}

bool CxImageJPG::Encode(CxFile* hFile) {
  if (!hFile || !IsValid()) return false;
  // Edits go to a copy, so a later Encode starts again from the block as read.
  std::vector<uint8_t> app1 = m_exifApp1;
  if (!app1.empty()) {
    // The recorded pixel dimensions follow the picture; the rest of the
    // block (the orientation among it) is kept as read.
    if (ExifData* exif = exif_data_new_from_data(app1.data(), static_cast<unsigned>(app1.size()))) {
      // Without a recorded width the block is passed on unchanged, even if it records a height.
      if (exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION)) {
        WriteShortOrLong(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, m_width);
        WriteShortOrLong(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, m_height);
        unsigned char* saved = nullptr;
        unsigned int savedSize = 0;
        exif_data_save_data(exif, &saved, &savedSize);
        // The 16-bit segment length counts its own two bytes, which leaves 65533 for the payload.
        // A larger result, or one with nothing after the six-byte "Exif" prefix, is dropped and
        // the block as read is used.
        if (saved && savedSize > 6 && savedSize <= 65533) app1.assign(saved, saved + savedSize);
        std::free(saved);
      }
      exif_data_unref(exif);
    }
    if (app1.size() > 65533) app1.clear();
  }
  std::vector<uint8_t> out;
  if (!CxEncodeJpeg(*this, &app1, out)) return false;
  return hFile->Write(out.data(), 1, out.size()) == out.size() && hFile->Flush();
}
