// The reader of pictures whose bytes come from outside (the QR picture):
// a BMP whose head declares more than its bytes (its pixel data's offset
// too) is refused before the loader reserves what the head declares, a GIF
// frame larger than the bound before the loader allocates it, a JPEG that
// is not Huffman-coded before the loader, which may never return from it,
// and one of more scans than a real picture needs, or whose scans cost
// more to draw than the bound, before the loader draws the picture again
// after each.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jpeg_fixture.h"
#include "thread_cpu.h"

#include "address_space.h"
#include "picture_bytes.h"
#include "win/little_endian.h"

namespace {

// A 4 by 4 picture as gdk-pixbuf's saver of the kind writes it (BMP: a
// 40-byte info header, no colour table; JPEG: baseline).
std::vector<uint8_t> Saved(const char* kind) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
  gdk_pixbuf_fill(pb, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::vector<uint8_t> out;
  if (gdk_pixbuf_save_to_buffer(pb, &buffer, &size, kind, nullptr, nullptr))
    out.assign(reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer) + size);
  g_free(buffer);
  g_object_unref(pb);
  return out;
}

TEST(PictureBytes, BmpWhoseHeadDeclaresMoreThanItsBytesIsRefusedBeforeTheLoaderReservesIt) {
  const std::vector<uint8_t> saved = Saved("bmp");
  ASSERT_GT(saved.size(), 54u);
  ASSERT_EQ(LeRead32(&saved[14]), 40u);
  struct Case {
    const char* name;
    uint32_t header;   // the info header's size
    uint16_t bits;     // bits a pixel (8: a colour table read)
    uint32_t colours;  // the colour table's entries: a count above 2^31 passes the
                       // loader's check as a negative number, 4 bytes an entry
                       // modulo 2^32 reserved
  } const cases[] = {{"info header of 1 GiB", 1u << 30, 24, 0}, {"colour table of 1 GiB", 40, 8, 0x90000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bmp = saved;
    LeWrite32(&bmp[14], c.header);
    LeWrite16(&bmp[14 + 14], c.bits);
    LeWrite32(&bmp[14 + 32], c.colours);
    const long rise = testing_support::AddressSpaceRiseOfChild([&] {
      return gantry::gtk::PixbufOfBytes(bmp.data(), bmp.size()) == nullptr;
    });
    EXPECT_GE(rise, 0) << "read, or the child failed";
    EXPECT_LT(rise, 300 * 1024) << "KiB of address space reserved";
  }
  GdkPixbuf* pb = gantry::gtk::PixbufOfBytes(saved.data(), saved.size());
  ASSERT_NE(pb, nullptr) << "the picture with its true head";
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 4);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 4);
  g_object_unref(pb);
}

// The saver's JPEG made arithmetic-coded (its frame marker changed) and cut
// after its scan's header: the JPEG loader never returned from it, which
// held the UI thread for ever. Refused in a child that an alarm ends should
// it hang; the JPEG as saved, and read as extended, still loads.
TEST(PictureBytes, JpegThatIsNotHuffmanCodedIsRefusedBeforeTheLoader) {
  const std::vector<uint8_t> saved = Saved("jpeg");
  size_t frame = 0, scan = 0;
  for (size_t i = 2; i + 3 < saved.size() && !scan; ++i) {
    if (saved[i] == 0xFF && saved[i + 1] == 0xC0 && !frame) frame = i;
    if (saved[i] == 0xFF && saved[i + 1] == 0xDA) scan = i;
  }
  ASSERT_NE(frame, 0u);
  ASSERT_NE(scan, 0u);
  for (uint8_t marker : {0xC9, 0xCA, 0xC3}) {  // arithmetic, arithmetic progressive, lossless
    SCOPED_TRACE(static_cast<int>(marker));
    std::vector<uint8_t> jpeg(saved.begin(), saved.begin() + scan + 2 + (saved[scan + 2] << 8 | saved[scan + 3]));
    jpeg[frame + 1] = marker;
    const long rise = testing_support::AddressSpaceRiseOfChild([&] {
      alarm(60);
      return gantry::gtk::PixbufOfBytes(jpeg.data(), jpeg.size()) == nullptr;
    });
    EXPECT_GE(rise, 0) << "read, or the child hung or failed";
  }
  for (uint8_t marker : {0xC0, 0xC1}) {  // baseline, extended
    std::vector<uint8_t> jpeg = saved;
    jpeg[frame + 1] = marker;
    GdkPixbuf* pb = gantry::gtk::PixbufOfBytes(jpeg.data(), jpeg.size());
    ASSERT_NE(pb, nullptr) << static_cast<int>(marker);
    EXPECT_EQ(gdk_pixbuf_get_width(pb), 4);
    g_object_unref(pb);
  }
}

// A progressive grey JPEG of the scans: kMaxJpegScans loads, one more is
// refused, and so is a hundred (the walk counts past each scan's data).
TEST(PictureBytes, JpegOfMoreScansThanARealOneNeedsIsRefused) {
  const struct {
    size_t scans;
    bool loads;
  } cases[] = {{1, true}, {10, true}, {gantry::gtk::kMaxJpegScans, true}, {gantry::gtk::kMaxJpegScans + 1, false},
               {100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scans);
    const std::vector<uint8_t> jpeg = testing_support::RepeatedScanJpeg(64, c.scans);
    GdkPixbuf* pb = gantry::gtk::PixbufOfBytes(jpeg.data(), jpeg.size());
    EXPECT_EQ(pb != nullptr, c.loads);
    if (pb) {
      EXPECT_EQ(gdk_pixbuf_get_width(pb), 64);
      g_object_unref(pb);
    }
  }
}

// The scans of a JPEG (its start-of-scan markers; libjpeg stuffs every
// 0xFF byte of scan data).
size_t ScansOf(const std::vector<uint8_t>& jpeg) {
  size_t scans = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) scans += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
  return scans;
}

// A kilobyte of 32 progressive scans over 4096 by 4096 pixels as the QR
// picture, in four, three and one components: the loader draws every
// component after each scan (3.3, 1.0 and 0.9 s of the calling thread's
// CPU here); the reader refuses them from their markers at a cost the
// thread does not feel.
TEST(PictureBytes, JpegOfScansCostlierToDrawThanTheBoundIsRefusedCheaply) {
  for (int components : {4, 3, 1}) {
    SCOPED_TRACE(components);
    const std::vector<uint8_t> jpeg = testing_support::RepeatedScanJpeg(4096, 32, components);
    ASSERT_LT(jpeg.size(), 2048u);
    ASSERT_EQ(ScansOf(jpeg), 32u);
    const double before = testing_support::ThreadCpuSeconds();
    GdkPixbuf* pb = gantry::gtk::PixbufOfBytes(jpeg.data(), jpeg.size());
    const double spent = testing_support::ThreadCpuSeconds() - before;
    EXPECT_EQ(pb, nullptr) << "read";
    EXPECT_LT(spent, 0.5) << "seconds of the calling thread's CPU";
    if (pb) g_object_unref(pb);
  }
}

// The bound on a JPEG's drawing, kMaxJpegSamples (scans drawn x components
// x pixels), at its edges over the largest pictures, and the pictures a QR
// picture is: libjpeg's own progressive scripts, a sequential picture of
// four components at the side bound, 32 scans in four components at 512.
TEST(PictureBytes, JpegIsReadWhileItsScansCostAtMostTheBoundToDraw) {
  using testing_support::LibjpegPicture;
  using testing_support::RepeatedScanJpeg;
  struct Case {
    const char* name;
    std::vector<uint8_t> jpeg;
    int side;
    size_t scans;
    bool loads;
  } const cases[] = {
      {"four components, one scan, 4096", RepeatedScanJpeg(4096, 1, 4), 4096, 1, true},
      {"four components, two scans, 4096", RepeatedScanJpeg(4096, 2, 4), 4096, 2, false},
      {"grey, four scans, 4096", RepeatedScanJpeg(4096, 4, 1), 4096, 4, true},
      {"grey, five scans, 4096", RepeatedScanJpeg(4096, 5, 1), 4096, 5, false},
      {"colour, five scans, 2048", RepeatedScanJpeg(2048, 5, 3), 2048, 5, true},
      {"colour, six scans, 2048", RepeatedScanJpeg(2048, 6, 3), 2048, 6, false},
      {"four components, 32 scans, 512", RepeatedScanJpeg(512, 32, 4), 512, 32, true},
      {"libjpeg, grey, progressive, 1024", LibjpegPicture(1024, 1, true), 1024, 6, true},
      {"libjpeg, colour, progressive, 1024", LibjpegPicture(1024, 3, true), 1024, 10, true},
      {"libjpeg, four components, progressive, 512", LibjpegPicture(512, 4, true), 512, 18, true},
      {"libjpeg, four components, sequential, 4096", LibjpegPicture(4096, 4, false), 4096, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ScansOf(c.jpeg), c.scans);
    GdkPixbuf* pb = gantry::gtk::PixbufOfBytes(c.jpeg.data(), c.jpeg.size());
    EXPECT_EQ(pb != nullptr, c.loads);
    if (pb) {
      EXPECT_EQ(gdk_pixbuf_get_width(pb), c.side);
      EXPECT_EQ(gdk_pixbuf_get_height(pb), c.side);
      g_object_unref(pb);
    }
  }
}

// 35 bytes: a GIF of a 1 by 1 screen holding a frame of 20000 by 20000
// pixels (the loader allocated 400 MB for it); the frame within the bound
// still loads.
TEST(PictureBytes, GifFrameBeyondTheBoundIsRefusedBeforeTheLoaderAllocatesIt) {
  auto gif = [](uint16_t side) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
                              0x2c, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b};
    LeWrite16(&g[24], side);
    LeWrite16(&g[26], side);
    return g;
  };
  const std::vector<uint8_t> huge = gif(20000);
  ASSERT_EQ(huge.size(), 35u);
  const long rise = testing_support::AddressSpaceRiseOfChild([&] {
    return gantry::gtk::PixbufOfBytes(huge.data(), huge.size()) == nullptr;
  });
  EXPECT_GE(rise, 0) << "read, or the child failed";
  EXPECT_LT(rise, 300 * 1024) << "KiB of address space reserved";
  const std::vector<uint8_t> small = gif(1);
  GdkPixbuf* pb = gantry::gtk::PixbufOfBytes(small.data(), small.size());
  ASSERT_NE(pb, nullptr);
  g_object_unref(pb);
}

// 26 bytes: a file header whose pixel data lies 1.6 GB on, and a core
// info header; the loader reserved the bytes up to that offset.
TEST(PictureBytes, BmpWhosePixelOffsetLiesBeyondItsBytesIsRefused) {
  std::vector<uint8_t> bmp(26, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  LeWrite32(&bmp[2], 26);
  LeWrite32(&bmp[10], 1600000000u);
  LeWrite32(&bmp[14], 12);
  LeWrite16(&bmp[18], 1);
  LeWrite16(&bmp[20], 1);
  LeWrite16(&bmp[22], 1);
  LeWrite16(&bmp[24], 24);
  const long rise = testing_support::AddressSpaceRiseOfChild([&] {
    return gantry::gtk::PixbufOfBytes(bmp.data(), bmp.size()) == nullptr;
  });
  EXPECT_GE(rise, 0) << "read, or the child failed";
  EXPECT_LT(rise, 300 * 1024) << "KiB of address space reserved";
}

}  // namespace
