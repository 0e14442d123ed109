// The imaging kit's own size arithmetic: resampling to sides whose pixel
// buffer cannot be had, and JPEG and PNG headers that promise more pixels
// than their data holds. Each case that would reserve or write gigabytes without its
// check runs in a child process with a 3 GB address-space limit, so a
// missing check shows as a failed child instead of a stalled machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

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
