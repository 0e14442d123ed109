// The imaging kit's own size arithmetic: resampling to sides whose pixel
// buffer cannot be had, and JPEG and PNG headers that promise more pixels
// than their data holds, bitmap heads that declare more than their bytes.
// Each case that would reserve or write gigabytes without its check runs in
// a child process with a 3 GB address-space limit, so a missing check shows
// as a failed child instead of a stalled machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "address_space.h"
#include "jpeg_fixture.h"
#include "cximage/ximage.h"

namespace {

class TestImage : public CxImage {
 public:
  TestImage(DWORD w, DWORD h, int channels) {
    m_width = w;
    m_height = h;
    m_channels = channels;
    m_pixels.assign(static_cast<size_t>(w) * h * channels, 0x80);
  }
};

// Runs body in a child limited to 3 GB of address space; true when it
// returned true and ended normally.
bool InLimitedChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{3ul << 30, 3ul << 30};
    setrlimit(RLIMIT_AS, &lim);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> EncodeToBytes(CxImage& image, DWORD type) {
  std::vector<uint8_t> out;
  FILE* f = tmpfile();
  if (!f) return out;
  if (image.Encode(f, type) && std::fseek(f, 0, SEEK_SET) == 0) {
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  }
  std::fclose(f);
  return out;
}

bool DecodeBytes(CxImage& image, const std::vector<uint8_t>& bytes, DWORD type) {
  FILE* f = tmpfile();
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fseek(f, 0, SEEK_SET);
  CxIOFile file(f);
  const bool ok = image.Decode(&file, type);
  std::fclose(f);
  return ok;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  PutBe32(out, static_cast<uint32_t>(body.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  PutBe32(out, Crc32(&out[start], out.size() - start));
}

// A well-formed PNG of the given sides (8-bit RGBA) whose image data is one
// empty deflate stream.
std::vector<uint8_t> PngPromising(uint32_t w, uint32_t h) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PutChunk(png, "IHDR", ihdr);
  PutChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  PutChunk(png, "IEND", {});
  return png;
}

void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// A 35-byte GIF: a screen and one image of the sides, one pixel of data.
// (Its frame of frame_w by frame_h when given: the loader allocates a frame
// at its own size, whatever the screen's.)
std::vector<uint8_t> GifDeclaring(uint32_t w, uint32_t h, uint32_t frame_w = 0, uint32_t frame_h = 0) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(gif, w);
  PutLe16(gif, h);
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0, 0, 0});
  PutLe16(gif, frame_w ? frame_w : w);
  PutLe16(gif, frame_h ? frame_h : h);
  gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return gif;
}

// A 62-byte run-length (RLE8) BMP of the sides: one run of two pixels.
std::vector<uint8_t> RleBmpDeclaring(uint32_t w, uint32_t h) {
  const std::vector<uint8_t> rle = {2, 0, 0, 1};
  std::vector<uint8_t> bmp = {'B', 'M'};
  PutLe32(bmp, 14 + 40 + 4 + static_cast<uint32_t>(rle.size()));
  PutLe32(bmp, 0);
  PutLe32(bmp, 14 + 40 + 4);
  PutLe32(bmp, 40);
  PutLe32(bmp, w);
  PutLe32(bmp, h);
  PutLe16(bmp, 1);
  PutLe16(bmp, 8);
  PutLe32(bmp, 1);  // BI_RLE8
  PutLe32(bmp, static_cast<uint32_t>(rle.size()));
  PutLe32(bmp, 0);
  PutLe32(bmp, 0);
  PutLe32(bmp, 1);
  PutLe32(bmp, 0);
  bmp.insert(bmp.end(), {0, 0, 0, 0});
  bmp.insert(bmp.end(), rle.begin(), rle.end());
  return bmp;
}

// A small JPEG (progressive or not) whose frame header is changed to the sides.
std::vector<uint8_t> JpegDeclaring(uint32_t w, uint32_t h, bool progressive) {
  std::vector<uint8_t> jpeg = testing_support::LibjpegPicture(8, 1, progressive);
  const uint8_t sof = progressive ? 0xC2 : 0xC0;
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == sof) {
      jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(h);
      jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(w);
      break;
    }
  }
  return jpeg;
}

// A picture file of the tests' tables: what it is, its bytes, its format.
struct PictureCase {
  const char* name;
  std::vector<uint8_t> bytes;
  DWORD type;
};

// Files of a few dozen bytes declaring pictures above the bound (100
// megapixels): refused from their headers, the decoding child's peak memory
// well below the declared picture (20000 by 20000 is 1.6 GB of RGBA; a
// progressive JPEG first reserves its coefficients, 0.8 GB here).
TEST(CxImage, PicturesDeclaringMoreThanTheBoundAreRefusedBeforeTheirPixels) {
  const PictureCase cases[] = {
      {"GIF 20000", GifDeclaring(20000, 20000), CXIMAGE_FORMAT_GIF},
      {"GIF 12000", GifDeclaring(12000, 12000), CXIMAGE_FORMAT_GIF},
      {"GIF 65535", GifDeclaring(65535, 65535), CXIMAGE_FORMAT_GIF},
      {"GIF of a 1 by 1 screen, frame 20000", GifDeclaring(1, 1, 20000, 20000), CXIMAGE_FORMAT_GIF},
      {"RLE BMP 20000", RleBmpDeclaring(20000, 20000), CXIMAGE_FORMAT_BMP},
      {"RLE BMP 12000", RleBmpDeclaring(12000, 12000), CXIMAGE_FORMAT_BMP},
      {"PNG 20000", PngPromising(20000, 20000), CXIMAGE_FORMAT_PNG},
      {"JPEG 20000", JpegDeclaring(20000, 20000, false), CXIMAGE_FORMAT_JPG},
      {"progressive JPEG 20000", JpegDeclaring(20000, 20000, true), CXIMAGE_FORMAT_JPG},
      {"progressive JPEG 14000", JpegDeclaring(14000, 14000, true), CXIMAGE_FORMAT_JPG},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (DWORD type : {c.type, static_cast<DWORD>(CXIMAGE_FORMAT_UNKNOWN)}) {
      const long peak = testing_support::PeakResidentOfChild([&] {
        CxImage image;
        return !DecodeBytes(image, c.bytes, type) && !image.IsValid();
      });
      EXPECT_GE(peak, 0) << "decoded, or the child failed (" << c.bytes.size() << " bytes)";
      EXPECT_LT(peak, 300 * 1024) << "peak KiB";
    }
  }
  // Within the bound the same kinds still load.
  for (const PictureCase& c : {PictureCase{"GIF", GifDeclaring(3, 2), CXIMAGE_FORMAT_GIF},
                               PictureCase{"RLE BMP", RleBmpDeclaring(2, 1), CXIMAGE_FORMAT_BMP}}) {
    CxImage image;
    EXPECT_TRUE(DecodeBytes(image, c.bytes, c.type)) << c.name;
  }
}

// A 4 by 4 8-bit BMP of two colours whose info header and colour count
// are the given ones (its pixels follow a table of two colours).
std::vector<uint8_t> BmpWithHead(uint32_t header, uint32_t colours) {
  std::vector<uint8_t> bmp = {'B', 'M'};
  PutLe32(bmp, 14 + 40 + 8 + 16);
  PutLe32(bmp, 0);
  PutLe32(bmp, 14 + 40 + 8);
  PutLe32(bmp, header);
  PutLe32(bmp, 4);
  PutLe32(bmp, 4);
  PutLe16(bmp, 1);
  PutLe16(bmp, 8);
  PutLe32(bmp, 0);
  PutLe32(bmp, 16);
  PutLe32(bmp, 2835);
  PutLe32(bmp, 2835);
  PutLe32(bmp, colours);
  PutLe32(bmp, 0);
  bmp.insert(bmp.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
  for (int i = 0; i < 16; ++i) bmp.push_back(i % 2);
  return bmp;
}

// An icon of one bitmap image: that BMP without its file header, twice as
// high (the picture, then its mask), with a mask of 4 rows of 4 bytes.
std::vector<uint8_t> IconWithHead(uint32_t header, uint32_t colours) {
  std::vector<uint8_t> dib = BmpWithHead(header, colours);
  dib.erase(dib.begin(), dib.begin() + 14);
  dib[8] = 8;  // the height of picture and mask
  dib.insert(dib.end(), 16, 0);
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 4, 4, 2, 0, 1, 0, 8, 0};
  PutLe32(ico, static_cast<uint32_t>(dib.size()));
  PutLe32(ico, 6 + 16);
  ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

// BMP files and icons of a hundred bytes whose info header or colour table
// declares a gigabyte: the loader would reserve a buffer of that size for
// them before it reads them. Refused before, without the address space
// rising by anything like it; the same pictures with true heads load.
TEST(CxImage, BitmapsWhoseHeadDeclaresMoreThanTheirBytesAreRefusedBeforeTheLoaderReservesIt) {
  const PictureCase cases[] = {
      {"BMP info header of 1 GiB", BmpWithHead(1u << 30, 2), CXIMAGE_FORMAT_BMP},
      // A count above 2^31 passes the BMP loader's check of the count, as a
      // negative number; it reserves 4 bytes an entry, 1 GiB modulo 2^32.
      {"BMP colour table of 1 GiB", BmpWithHead(40, 0x90000000u), CXIMAGE_FORMAT_BMP},
      {"icon colour table of 1 GiB", IconWithHead(40, 1u << 28), CXIMAGE_FORMAT_ICO},
      {"icon info header of 1 GiB", IconWithHead(1u << 30, 2), CXIMAGE_FORMAT_ICO},
      // The loader reserves the bytes up to the pixel data's offset.
      {"RLE BMP whose pixels lie 1.6 GB on", [] {
         std::vector<uint8_t> bmp = RleBmpDeclaring(2, 1);
         bmp[10] = 0x00, bmp[11] = 0x40, bmp[12] = 0x5E, bmp[13] = 0x5F;  // 1600000000
         return bmp;
       }(), CXIMAGE_FORMAT_BMP},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const long rise = testing_support::AddressSpaceRiseOfChild([&] {
      CxImage image;
      return !DecodeBytes(image, c.bytes, c.type) && !image.IsValid();
    });
    EXPECT_GE(rise, 0) << "decoded, or the child failed (" << c.bytes.size() << " bytes)";
    EXPECT_LT(rise, 300 * 1024) << "KiB of address space reserved";
  }
  for (const PictureCase& c : {PictureCase{"BMP", BmpWithHead(40, 2), CXIMAGE_FORMAT_BMP},
                               PictureCase{"icon", IconWithHead(40, 2), CXIMAGE_FORMAT_ICO}}) {
    SCOPED_TRACE(c.name);
    CxImage image;
    ASSERT_TRUE(DecodeBytes(image, c.bytes, c.type));
    EXPECT_EQ(image.GetWidth(), 4u);
    EXPECT_EQ(image.GetHeight(), 4u);
  }
}

TEST(CxImage, ResampleRefusesSidesWhosePixelBufferCannotBeHad) {
  struct Case {
    long x, y;
    int channels;
  } const cases[] = {
      {1l << 62, 4, 4},           // 2^66 bytes: wraps to 0 in size_t
      {1l << 31, 1l << 31, 4},    // 2^64 bytes: wraps to 0
      {(1l << 32) + 1, 1, 3},     // wider than a side can record
      {1, (1l << 32) + 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " x " << c.y << " x " << c.channels);
    for (int mode : {0, 1}) {
      EXPECT_TRUE(InLimitedChild([&] {
        TestImage image(2, 2, c.channels);
        CxImage copy;
        return !image.Resample(c.x, c.y, mode, &copy) && !image.Resample(c.x, c.y, mode) &&
               image.GetWidth() == 2 && image.GetHeight() == 2 && image.GetPixels().size() == 4u * c.channels;
      })) << "mode " << mode;
    }
  }
  TestImage image(4, 2, 3);
  ASSERT_TRUE(image.Resample(2, 1, 0));
  EXPECT_EQ(image.GetPixels(), std::vector<uint8_t>(6, 0x80));
}

// A small JPEG whose frame header is changed to promise 60000 by 60000
// pixels (10.8 GB decoded): its scan data ends long before, with the file
// or at its end-of-image marker. Refused, without reserving the promised
// size first.
TEST(CxImage, JpegPromisingMorePixelsThanItsDataHoldsIsRefusedCheaply) {
  TestImage small(16, 16, 3);
  const std::vector<uint8_t> whole = EncodeToBytes(small, CXIMAGE_FORMAT_JPG);
  ASSERT_GT(whole.size(), 4u);
  size_t sof = 0;
  for (size_t i = 2; i + 9 < whole.size() && !sof; ++i)
    if (whole[i] == 0xFF && whole[i + 1] == 0xC0) sof = i;
  ASSERT_NE(sof, 0u);
  std::vector<uint8_t> promising = whole;
  promising[sof + 5] = promising[sof + 7] = 60000 >> 8;  // height, then width
  promising[sof + 6] = promising[sof + 8] = 60000 & 0xFF;
  struct Case {
    const char* name;
    size_t cut;  // bytes dropped from the end
  } const cases[] = {{"ends at the end-of-image marker", 0}, {"ends with the file", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> jpeg(promising.begin(), promising.end() - c.cut);
    EXPECT_TRUE(InLimitedChild([&] {
      CxImage image;
      return !DecodeBytes(image, jpeg, CXIMAGE_FORMAT_JPG) && !image.IsValid();
    }));
  }

  // The same picture whole still loads.
  CxImage back;
  ASSERT_TRUE(DecodeBytes(back, whole, CXIMAGE_FORMAT_UNKNOWN));
  EXPECT_EQ(back.GetType(), static_cast<DWORD>(CXIMAGE_FORMAT_JPG));
  EXPECT_EQ(back.GetWidth(), 16u);
  EXPECT_EQ(back.GetHeight(), 16u);
}

// A 70-byte PNG whose header asks for 20000 by 20000 (1.6 GB) or 100000 by
// 100000 pixels is refused before any such buffer is reserved; a large
// picture that packs well still loads.
TEST(CxImage, PngPromisingMorePixelsThanItsDataCanHoldIsRefusedCheaply) {
  for (uint32_t side : {20000u, 100000u}) {
    SCOPED_TRACE(side);
    const std::vector<uint8_t> png = PngPromising(side, side);
    EXPECT_TRUE(InLimitedChild([&] {
      // Half of the address space at most, so that reserving 1.6 GB fails too.
      rlimit lim{3ul << 29, 3ul << 29};
      setrlimit(RLIMIT_AS, &lim);
      CxImage image;
      return !DecodeBytes(image, png, CXIMAGE_FORMAT_PNG) && !image.IsValid();
    }));
  }
  TestImage plain(2000, 1500, 4);
  const std::vector<uint8_t> png = EncodeToBytes(plain, CXIMAGE_FORMAT_PNG);
  ASSERT_FALSE(png.empty());
  CxImage back;
  ASSERT_TRUE(DecodeBytes(back, png, CXIMAGE_FORMAT_PNG)) << png.size() << " bytes";
  EXPECT_EQ(back.GetWidth(), 2000u);
  EXPECT_EQ(back.GetHeight(), 1500u);
  EXPECT_EQ(back.GetPixels(), plain.GetPixels());
}

}  // namespace
