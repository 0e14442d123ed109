// Picture compression of real JPEG, PNG, BMP, GIF and ICO files made here
// with ImageMagick (/usr/bin/convert) and libexif; every output is decoded
// again by ImageMagick, a decoder of its own, which also applies the EXIF
// orientation.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "corekit/picture/cximage_wrap.h"
#include "corekit/util/folders.h"
#include "cximage/ximage.h"
#include "address_space.h"
#include "temp_folder.h"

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
    dir_ = cirrola_testing::MakeTempFolder("picture-");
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

// ---- BMP, GIF and ICO ----

namespace {

// Size and the colour of a pixel as ImageMagick reads them.
std::string PixelAt(const std::string& path, int x, int y) {
  return Shell("/usr/bin/convert '" + path + "[0]' -format '%[fx:int(255*p{" + std::to_string(x) + "," +
               std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
               "}.b)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.a)]' info: 2>&1");
}

std::string SaveOf(CxImageWrap& wrap) {
  COVStringW out;
  EXPECT_EQ(wrap.SaveImage(out, 0), 1);
  return out.ToUtf8();
}

}  // namespace

TEST_F(PictureTest, LargeBmpIsScaledInItsOwnFormat) {
  const std::string src = Make("scan.bmp", 3000, 2000, "bmp");
  ASSERT_EQ(Identify(src).substr(0, 3), "BMP");
  const std::string out = Compress(src, 1);
  EXPECT_EQ(out.substr(out.rfind('/') + 1), "scan.bmp");
  const std::string id = Identify(out);
  EXPECT_EQ(id.substr(0, 3), "BMP") << id;
  EXPECT_EQ(id.substr(id.find(' ')), " 1500 1000") << id;
  EXPECT_EQ(PixelAt(out, 100, 500), "255,0,255");   // red half
  EXPECT_EQ(PixelAt(out, 1400, 500), "0,255,255");  // blue half
}

TEST_F(PictureTest, GifAndIconContentUnderPictureNamesKeepTheirFormat) {
  // The kind test goes by the name, the format by the content.
  const std::string gif = Make("anim.png", 2400, 1800, "gif");
  const std::string out = Compress(gif, 1);
  EXPECT_EQ(out.substr(out.rfind('/') + 1), "anim.png");
  EXPECT_EQ(Identify(out), "GIF 1500 1125");
  EXPECT_EQ(PixelAt(out, 100, 100), "255,0,255");
  EXPECT_EQ(PixelAt(out, 1400, 1000), "0,255,255");

  const std::string ico = Make("icon.bmp", 256, 256, "ico");
  // ImageMagick goes by the name unless told the format.
  EXPECT_EQ(Identify("ico:" + Compress(ico, 1)), "ICO 256 256");
}

TEST_F(PictureTest, GifsAreScaledWithTheirTransparencyAndColours) {
  // Blue on transparent: the transparent pixels stay transparent.
  const std::string clear = dir_ + "/clear.gif";
  ASSERT_EQ(std::system(("/usr/bin/convert -size 2000x1600 xc:none -fill blue -draw 'rectangle 1000,0 2000,1600' '" +
                         clear + "'")
                            .c_str()),
            0);
  PicFileCompressor wrap(COVStringW(UTF8, clear.c_str()), 1500, 1500);
  const std::string out = SaveOf(wrap);
  outputs_.push_back(out);
  EXPECT_EQ(Identify(out), "GIF 1500 1200");
  EXPECT_EQ(PixelAt(out, 100, 100).substr(PixelAt(out, 100, 100).rfind(',') + 1), "0");  // transparent
  EXPECT_EQ(PixelAt(out, 1400, 1100), "0,255,255");

  // A gradient: more colours than a palette holds after scaling; the
  // palette made for it stays close to the picture.
  const std::string ramp = dir_ + "/ramp.gif";
  ASSERT_EQ(std::system(("/usr/bin/convert -size 1200x2000 gradient:red-blue '" + ramp + "'").c_str()), 0);
  PicFileCompressor rampWrap(COVStringW(UTF8, ramp.c_str()), 1500, 1500);
  const std::string rampOut = SaveOf(rampWrap);
  outputs_.push_back(rampOut);
  EXPECT_EQ(Identify(rampOut), "GIF 900 1500");
  const std::string rmse = Shell("/usr/bin/convert '" + ramp + "' -resize 900x1500! '" + dir_ +
                                 "/ramp-ref.png' && /usr/bin/compare -metric RMSE '" + rampOut + "' '" + dir_ +
                                 "/ramp-ref.png' null: 2>&1");
  const double normalized = std::atof(rmse.substr(rmse.find('(') + 1).c_str());
  EXPECT_LT(normalized, 0.03) << rmse;
}

TEST_F(PictureTest, IconsAreScaledAsIcons) {
  // An icon of three bitmap images: the largest is read.
  const std::string multi = dir_ + "/app.ico";
  ASSERT_EQ(std::system(("/usr/bin/convert -size 48x48 xc:red -fill blue -draw 'rectangle 24,0 48,48' "
                         "-define icon:auto-resize=48,32,16 '" +
                         multi + "'")
                            .c_str()),
            0);
  PicFileCompressor small(COVStringW(UTF8, multi.c_str()), 32, 32);
  const std::string out = SaveOf(small);
  outputs_.push_back(out);
  EXPECT_EQ(Identify(out), "ICO 32 32");
  EXPECT_EQ(PixelAt(out, 4, 16), "255,0,255");
  EXPECT_EQ(PixelAt(out, 28, 16), "0,255,255");

  // An icon holding a PNG image.
  const std::string big = Make("big.ico", 256, 256, "ico");
  NotePicCompressor note(COVStringW(UTF8, big.c_str()), 100, 100);
  const std::string noteOut = SaveOf(note);
  outputs_.push_back(noteOut);
  EXPECT_EQ(Identify(noteOut), "ICO 85 85");  // 256 / 3
  EXPECT_EQ(PixelAt(noteOut, 10, 40), "255,0,255");
}

TEST_F(PictureTest, IconsLargerThanTheBitmapFormKeepAPngImage) {
  const std::string src = Make("wide.png", 600, 400);
  CxImage image;
  ASSERT_TRUE(image.Load(COVStringW(UTF8, src.c_str()), CXIMAGE_FORMAT_PNG));
  const std::string ico = dir_ + "/large.ico";
  FILE* f = std::fopen(ico.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(image.Encode(f, CXIMAGE_FORMAT_ICO));
  std::fclose(f);
  // An icon file (reserved 0, type 1, one image) whose image ImageMagick
  // reads as the PNG it is.
  std::ifstream in(ico, std::ios::binary);
  char head[6] = {};
  in.read(head, 6);
  EXPECT_EQ(std::string(head, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(Identify(ico), "PNG 600 400");
  CxImage back;
  ASSERT_TRUE(back.Load(COVStringW(UTF8, ico.c_str()), CXIMAGE_FORMAT_UNKNOWN));
  EXPECT_EQ(back.GetType(), static_cast<DWORD>(CXIMAGE_FORMAT_ICO));
  EXPECT_EQ(back.GetWidth(), 600u);
  EXPECT_EQ(back.GetHeight(), 400u);

  // Such an icon larger than the limits, under a picture name, comes out
  // scaled within them and still an icon.
  const std::string bigSrc = Make("huge.png", 3000, 2000);
  CxImage huge;
  ASSERT_TRUE(huge.Load(COVStringW(UTF8, bigSrc.c_str()), CXIMAGE_FORMAT_PNG));
  const std::string hugeIco = dir_ + "/huge-icon.png";
  f = std::fopen(hugeIco.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(huge.Encode(f, CXIMAGE_FORMAT_ICO));
  std::fclose(f);
  const std::string out = Compress(hugeIco, 1);
  std::ifstream outIn(out, std::ios::binary);
  char outHead[6] = {};
  outIn.read(outHead, 6);
  EXPECT_EQ(std::string(outHead, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(Identify("ico:" + out), "PNG 1500 1000");
  EXPECT_EQ(PixelAt("ico:" + out, 100, 500), "255,0,255");
}

// Files of a few dozen bytes under picture names declaring 20000 by 20000
// pixels (1.6 GB of RGBA; a progressive JPEG's coefficients 0.8 GB): refused
// through the failure path, the child's peak memory far below them.
TEST_F(PictureTest, PicturesDeclaringHugeSizesAreRefusedCheaply) {
  const std::string gif("GIF89a\x20\x4e\x20\x4e\x80\0\0\0\0\0\xff\xff\xff\x2c\0\0\0\0\x20\x4e\x20\x4e\0\x02\x02\x44\x01\0\x3b",
                        35);
  const std::string bmp(
      "BM\x3e\0\0\0\0\0\0\0\x3a\0\0\0\x28\0\0\0\x20\x4e\0\0\x20\x4e\0\0\x01\0\x08\0\x01\0\0\0\x04\0\0\0"
      "\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\x01",
      62);
  // A progressive 8 by 8 JPEG whose frame header then says 20000 by 20000.
  const std::string small = dir_ + "/p.jpg";
  ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 xc:gray -interlace Plane -strip '" + small + "'").c_str()), 0);
  std::ifstream in(small, std::ios::binary);
  std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t sof = jpeg.find("\xff\xc2");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\x4e\x20\x4e\x20", 4);
  struct Case {
    const char* name;
    const std::string& bytes;
  } const cases[] = {{"gif.png", gif}, {"gif.bmp", gif}, {"rle.bmp", bmp}, {"rle.jpg", bmp}, {"prog.jpg", jpeg},
                     {"prog.png", jpeg}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = dir_ + "/" + c.name;
    std::ofstream(src, std::ios::binary) << c.bytes;
    const long peak = testing_support::PeakResidentOfChild([&] {
      COVStringW out(u"untouched");
      CxImageWrap wrap(COVStringW(UTF8, src.c_str()), 1500, 1500);
      return Kore::CompressIfImageFile(COVStringW(UTF8, src.c_str()), out) == 0 && out == u"untouched" &&
             wrap.IsImageValid() == 0;
    });
    EXPECT_GE(peak, 0) << "loaded, or the child failed";
    EXPECT_LT(peak, 300 * 1024) << "peak KiB";
  }
}

// A picture that does not decode whole is refused, and nothing is written.
TEST_F(PictureTest, DamagedPicturesAreRefused) {
  struct Case {
    const char* name;
    const char* format;
  } cases[] = {{"cut.bmp", "bmp"}, {"cut.jpg", "jpg"}, {"cut.png", "png"}, {"cutgif.png", "gif"}, {"cutico.bmp", "ico"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = Make(c.name, 240, 200, c.format);
    struct stat st;
    ASSERT_EQ(stat(src.c_str(), &st), 0);
    ASSERT_EQ(truncate(src.c_str(), st.st_size * 2 / 3), 0);
    Compress(src, 0);
    CxImageWrap wrap(COVStringW(UTF8, src.c_str()), 1000, 1000);
    EXPECT_EQ(wrap.IsImageValid(), 0);
    EXPECT_EQ(Shell("find '" + Kore::GetTempDir().ToUtf8() + "/NotePicCache' -name '" + c.name + "' | wc -l"), "0");
  }
  // Right first bytes, nothing after them.
  for (const char* magic : {"BM", "GIF89a", "\x89PNG\r\n\x1a\n"}) {
    std::ofstream(dir_ + "/magic.png") << magic << "junk";
    Compress(dir_ + "/magic.png", 0);
  }
  const char ico[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 100, 0, 0, 0, 22, 0, 0, 0};
  std::ofstream(dir_ + "/icon.png").write(ico, sizeof ico);
  Compress(dir_ + "/icon.png", 0);
}

// An output that cannot be written whole (here: past the file size limit)
// is removed; the caller gets 0 and no half-written picture.
TEST_F(PictureTest, AnOutputThatCannotBeWrittenWholeIsRemoved) {
  const std::string src = Make("limit.bmp", 800, 600, "bmp");
  const std::string cache = Kore::GetTempDir().ToUtf8() + "/NotePicCache";
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000};  // the 24-bit BMP needs 1.44 MB
    setrlimit(RLIMIT_FSIZE, &limit);
    COVStringW out(u"untouched");
    const int result = Kore::CompressIfImageFile(COVStringW(UTF8, src.c_str()), out);
    _exit(result == 0 && out == u"untouched" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Shell("find '" + cache + "' -name limit.bmp | wc -l"), "0");
}
