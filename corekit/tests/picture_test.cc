// Picture compression of real JPEG and PNG files made here with ImageMagick
// (/usr/bin/convert) and libexif; every output is decoded again by
// ImageMagick, a decoder of its own, which also applies the EXIF
// orientation.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corekit/picture/cximage_wrap.h"
#include "corekit/util/folders.h"

namespace {

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof(buf), p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// What ImageMagick reads of a file: format, stored size, EXIF orientation.
std::string Identify(const std::string& path) {
  return Shell("/usr/bin/identify -format '%m %w %h %[EXIF:Orientation]' '" + path + "' 2>/dev/null");
}

// Size and a pixel of the picture as displayed (orientation applied).
std::string Displayed(const std::string& path, int x, int y) {
  return Shell("/usr/bin/convert '" + path + "' -auto-orient -format '%w %h %[pixel:p{" +
             std::to_string(x) + "," + std::to_string(y) + "}]' info: 2>&1");
}

void SetShort(ExifData* ed, ExifIfd ifd, ExifTag tag, unsigned value) {
  ExifEntry* e = exif_entry_new();
  exif_content_add_entry(ed->ifd[ifd], e);
  exif_entry_initialize(e, tag);
  const ExifByteOrder order = exif_data_get_byte_order(ed);
  if (e->format == EXIF_FORMAT_LONG) exif_set_long(e->data, order, value);
  else exif_set_short(e->data, order, static_cast<ExifShort>(value));
  exif_entry_unref(e);
}

// Puts an EXIF block with the orientation and pixel size right after the
// JPEG's start marker.
void AddExif(const std::string& path, int orientation, int w, int h) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> jpg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  ASSERT_GE(jpg.size(), 2u);
  ExifData* ed = exif_data_new();
  exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
  SetShort(ed, EXIF_IFD_0, EXIF_TAG_ORIENTATION, static_cast<unsigned>(orientation));
  SetShort(ed, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, static_cast<unsigned>(w));
  SetShort(ed, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, static_cast<unsigned>(h));
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(ed, &block, &size);
  exif_data_unref(ed);
  ASSERT_NE(block, nullptr);
  std::vector<unsigned char> out(jpg.begin(), jpg.begin() + 2);
  out.push_back(0xFF);
  out.push_back(0xE1);
  out.push_back(static_cast<unsigned char>((size + 2) >> 8));
  out.push_back(static_cast<unsigned char>((size + 2) & 0xFF));
  out.insert(out.end(), block, block + size);
  out.insert(out.end(), jpg.begin() + 2, jpg.end());
  std::free(block);
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/picture-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string& f : outputs_) {
      const std::string folder = f.substr(0, f.rfind('/'));
      std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // A picture: left half red, right half blue.
  std::string Make(const std::string& name, int w, int h, const char* format = nullptr) {
    const std::string path = dir_ + "/" + name;
    const std::string target = format ? std::string(format) + ":" + path : path;
    const std::string cmd = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                            " xc:red -fill blue -draw 'rectangle " + std::to_string(w / 2) + ",0 " +
                            std::to_string(w) + "," + std::to_string(h) + "' '" + target + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }
  std::string Compress(const std::string& src, int expected) {
    COVStringW out(u"untouched");
    EXPECT_EQ(Kore::CompressIfImageFile(COVStringW(UTF8, src.c_str()), out), expected) << src;
    if (expected) outputs_.push_back(out.ToUtf8());
    else EXPECT_TRUE(out == u"untouched");
    return out.ToUtf8();
  }
  std::string dir_;
  std::vector<std::string> outputs_;
};

}  // namespace

TEST_F(PictureTest, LargeJpegIsHalvedAndKeepsItsOrientation) {
  const std::string src = Make("photo.JPG", 3000, 2000);
  AddExif(src, 6, 3000, 2000);
  ASSERT_EQ(Identify(src), "JPEG 3000 2000 6");
  const std::string out = Compress(src, 1);
  EXPECT_EQ(out.substr(out.rfind('/') + 1), "photo.JPG");
  EXPECT_NE(out.find("/NotePicCache/"), std::string::npos);
  EXPECT_EQ(Identify(out), "JPEG 1500 1000 6");
  EXPECT_EQ(Shell("/usr/bin/identify -format '%[EXIF:PixelXDimension] %[EXIF:PixelYDimension]' '" + out + "'"),
            "1500 1000");
  // Displayed turned a quarter clockwise: 1000 wide, 1500 high, the stored
  // left (red) half on top.
  const std::string top = Displayed(out, 500, 300);
  const std::string bottom = Displayed(out, 500, 1200);
  EXPECT_EQ(top.substr(0, 10), "1000 1500 ");
  EXPECT_NE(top.find("srgb(25"), std::string::npos) << top;   // red
  EXPECT_NE(bottom.find(",25"), std::string::npos) << bottom; // blue
  EXPECT_EQ(top, Shell("/usr/bin/convert '" + src + "' -auto-orient -resize 1000x1500 -format '%w %h %[pixel:p{500,300}]' info:"));
}

TEST_F(PictureTest, PngWithinTheLimitIsWrittenAgainAtItsSize) {
  const std::string src = Make("shot.png", 1000, 800);
  const std::string out = Compress(src, 1);
  EXPECT_EQ(Identify(out), "PNG 1000 800");
  EXPECT_EQ(Shell("/usr/bin/compare -metric AE '" + src + "' '" + out + "' null: 2>&1"), "0");
}

TEST_F(PictureTest, LargePngIsScaledInItsOwnFormat) {
  const std::string src = Make("wide.png", 3000, 2400);
  EXPECT_EQ(Identify(Compress(src, 1)), "PNG 1500 1200");
}

TEST_F(PictureTest, PictureMuchWiderThanHighIsRefused) {
  const std::string src = Make("strip.jpg", 4000, 1000);
  Compress(src, 0);
  // A folder may be left, but never a file in it.
  EXPECT_EQ(Shell("find '" + Kore::GetTempDir().ToUtf8() + "/NotePicCache' -name strip.jpg | wc -l"), "0");
}

TEST_F(PictureTest, JpegContentUnderAPngNameIsWrittenAsJpegWithItsExif) {
  const std::string src = Make("photo.png", 1600, 1200, "jpg");
  AddExif(src, 8, 1600, 1200);
  const std::string out = Compress(src, 1);
  EXPECT_EQ(out.substr(out.rfind('/') + 1), "photo.png");
  EXPECT_EQ(Identify(out), "JPEG 1500 1125 8");
}

TEST_F(PictureTest, NotAPictureKind) {
  const std::string src = Make("anim.gif", 100, 100);
  Compress(src, 0);
  Compress(dir_ + "/missing.jpg", 0);
  std::ofstream(dir_ + "/broken.jpg") << "not a picture";
  Compress(dir_ + "/broken.jpg", 0);
}

TEST_F(PictureTest, WrapperScalesByAnIntegerFactor) {
  const std::string src = Make("square.jpg", 2500, 2500);
  CxImageWrap wrap(COVStringW(UTF8, src.c_str()), 1000, 1000);
  ASSERT_EQ(wrap.IsImageValid(), 1);
  COVStringW out;
  ASSERT_EQ(wrap.SaveImage(out, 5), 1);
  outputs_.push_back(out.ToUtf8());
  EXPECT_EQ(Identify(out.ToUtf8()), "JPEG 833 833");
  // Each save writes a new folder and file.
  COVStringW again;
  ASSERT_EQ(wrap.SaveImage(again, 0), 1);
  outputs_.push_back(again.ToUtf8());
  EXPECT_FALSE(again == out);
}

TEST_F(PictureTest, NoteCompressorLeavesSmallPicturesAlone) {
  const std::string src = Make("small.png", 300, 200);
  NotePicCompressor note(COVStringW(UTF8, src.c_str()), 1000, 1000);
  COVStringW out;
  ASSERT_EQ(note.SaveImage(out, 0), 1);
  outputs_.push_back(out.ToUtf8());
  EXPECT_EQ(Identify(out.ToUtf8()), "PNG 300 200");
}

TEST_F(PictureTest, ZeroLimitHoldsNoImage) {
  const std::string src = Make("zero.jpg", 50, 50);
  CxImageWrap wrap(COVStringW(UTF8, src.c_str()), 0, 1000);
  EXPECT_EQ(wrap.IsImageValid(), 0);
  COVStringW out(u"untouched");
  EXPECT_EQ(wrap.SaveImage(out, 0), 0);
  EXPECT_TRUE(out == u"untouched");
}
