// DerAdud::CMemBuffer: growth rule, cursor, byte formats and refused reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "corekit/records/mem_buffer.h"

namespace {

using DerAdud::CMemBuffer;

// Deriving from CMemBuffer and naming Align in a public using-declaration lets the tests call it
// as Probe::Align.
struct Probe : CMemBuffer {
  using CMemBuffer::Align;
  using CMemBuffer::CMemBuffer;
};

TEST(MemBuffer, NewBufferAndGrowth) {
  EXPECT_EQ(CMemBuffer::ms_allocUnit, 64);
  CMemBuffer b;
  EXPECT_EQ(b.GetSize(), 64);
  EXPECT_EQ(b.GetCursorPos(), 0);
  char data[2048] = {};
  // 65 bytes are one too many for the 64-byte block, which doubles to 128.
  b.SetBytes(data, 65);
  EXPECT_EQ(b.GetSize(), 128);
  EXPECT_EQ(b.GetCursorPos(), 65);

  CMemBuffer big(data, 1024);
  // The cursor starts at 0 even when the buffer is built from data. Without this seek the next
  // byte would overwrite the first one and nothing would grow. At 1024 the block grows by half, to
  // 1536.
  big.SeekToEnd();
  big.SetBytes(data, 1);
  EXPECT_EQ(big.GetSize(), 1536);
  EXPECT_EQ(big.GetCursorPos(), 1025);
}

TEST(MemBuffer, ResizeNeverShrinks) {
  CMemBuffer b;
  b.Resize(0);
  EXPECT_EQ(b.GetSize(), 128);
  b.Resize(1000);
  EXPECT_EQ(b.GetSize(), 1000);
  // A request that already fits still grows the block: 10 on a block of 1000 doubles it to 2000,
  // just as 0 on 64 gave 128.
  b.Resize(10);
  EXPECT_EQ(b.GetSize(), 2000);
}

TEST(MemBuffer, FromBytesAndSeek) {
  const char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  CMemBuffer b(ten, 10);
  EXPECT_EQ(b.GetSize(), 64);
  EXPECT_EQ(std::memcmp(b.GetRawData(), ten, 10), 0);
  // The end is that of the rounded-up block, 64, not of the 10 bytes supplied.
  b.SeekToEnd();
  EXPECT_EQ(b.GetCursorPos(), 64);
  b.SeekToBegin();
  b.Seek(0, 10);
  EXPECT_EQ(b.GetCursorPos(), 10);
  // Mode 1 moves back: 10 - 100 would be negative, so the cursor stops at 0.
  b.Seek(1, 100);
  EXPECT_EQ(b.GetCursorPos(), 0);
  b.Seek(0, 1000);
  EXPECT_EQ(b.GetCursorPos(), 64);
  b.Seek(1, 4);
  EXPECT_EQ(b.GetCursorPos(), 60);
  // An unknown mode leaves the cursor where it was.
  b.Seek(7, 1);
  EXPECT_EQ(b.GetCursorPos(), 60);
  // A negative distance back goes forward and never past the end.
  b.Seek(1, -3);
  EXPECT_EQ(b.GetCursorPos(), 63);
  // INT32_MIN has no positive counterpart in int, so it cannot simply be negated. All three
  // distances must stop at the block's end, 64.
  for (const int back : {-5, -196608, INT32_MIN}) {
    b.Seek(0, 60);
    b.Seek(1, back);
    EXPECT_EQ(b.GetCursorPos(), 64) << back;
  }
  EXPECT_EQ(Probe::Align(10, 8), 16);
  EXPECT_EQ(Probe::Align(16, 8), 16);
}

TEST(MemBuffer, CountedTextRoundTrip) {
  CMemBuffer w;
  w.SetBytes(COVStringW(u"abc"));
  // A 4-byte count, then three 2-byte characters: 4 + 3 * 2 = 10.
  EXPECT_EQ(w.GetCursorPos(), 10);
  CMemBuffer r(w.GetRawData(), 10);
  COVStringW t;
  r.GetBytes(t);
  EXPECT_EQ(t, u"abc");
  EXPECT_EQ(r.GetCursorPos(), 10);

  CMemBuffer z;
  z.SetBytes(COVStringW());
  EXPECT_EQ(z.GetCursorPos(), 4);
  const unsigned char zero[4] = {};
  EXPECT_EQ(std::memcmp(z.GetRawData(), zero, 4), 0);
}

TEST(MemBuffer, MixedItemsReadBackInOrder) {
  CMemBuffer w;
  const int32_t n = 0x01020304;
  w.SetBytes(&n, 4);
  // A write with an explicit length stores no count, so the reader must ask for the same 5
  // characters, and in the same order as written.
  w.SetBytes(std::string("hello!"), 5);
  w.SetBytes(COVStringW(u"wide"), 3);
  w.SetBytes(COVStringW(u"counted"));
  const int written = w.GetCursorPos();
  EXPECT_EQ(written, 4 + 5 + 6 + 4 + 14);
  CMemBuffer r(w.GetRawData(), written);
  int32_t m = 0;
  r.GetBytes(&m, 4);
  EXPECT_EQ(m, n);
  std::string s;
  r.GetBytes(s, 5);
  EXPECT_EQ(s, "hello");
  COVStringW ws;
  r.GetBytes(ws, 3);
  EXPECT_EQ(ws, u"wid");
  COVStringW c;
  r.GetBytes(c);
  EXPECT_EQ(c, u"counted");
}

TEST(MemBuffer, ReadsThatDoNotFitReadNothing) {
  const char five[5] = {1, 2, 3, 4, 5};
  CMemBuffer r(five, 5);
  r.SeekToEnd();
  r.Seek(1, 2);  // 2 bytes left of the 64
  std::string s = "x";
  // A refused string read empties its target, while the raw read below leaves its bytes as they
  // were.
  r.GetBytes(s, 3);
  EXPECT_EQ(s, "");
  EXPECT_EQ(r.GetCursorPos(), 62);
  COVStringW t(u"x");
  r.GetBytes(t);  // fewer than 4 bytes
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(r.GetCursorPos(), 62);
  char out[4] = {9, 9, 9, 9};
  r.GetBytes(out, 4);
  EXPECT_EQ(out[0], 9);

  // A count larger than what is left: the count is consumed, the text empty.
  CMemBuffer w;
  const int32_t count = 1000;
  w.SetBytes(&count, 4);
  // After the count, 60 bytes of the 64-byte block are left, but 1000 characters need 2000.
  CMemBuffer r2(w.GetRawData(), 4);
  COVStringW u(u"y");
  r2.GetBytes(u);
  EXPECT_TRUE(u.IsEmpty());
  EXPECT_EQ(r2.GetCursorPos(), 4);
  const int32_t negative = -3;
  CMemBuffer r3(&negative, 4);
  r3.GetBytes(u);
  EXPECT_TRUE(u.IsEmpty());

  // Counts whose byte size does not fit int: refused before it is computed.
  for (const int32_t huge : {int32_t{1} << 30, (int32_t{1} << 30) + 1, INT32_MAX}) {
    CMemBuffer r4(&huge, 4);
    COVStringW h(u"z");
    r4.GetBytes(h);
    EXPECT_TRUE(h.IsEmpty()) << huge;
    EXPECT_EQ(r4.GetCursorPos(), 4) << huge;
    CMemBuffer r5(&huge, 4);
    h = u"z";
    // The length comes from the caller here, so no count is consumed and the cursor stays at 0.
    r5.GetBytes(h, huge);
    EXPECT_TRUE(h.IsEmpty()) << huge;
    EXPECT_EQ(r5.GetCursorPos(), 0) << huge;
  }
}

TEST(MemBuffer, CopiesTakeTheWholeBlock) {
  CMemBuffer a;
  a.SetBytes("abcdef", 6);
  CMemBuffer b(a);
  EXPECT_EQ(b.GetSize(), 64);
  EXPECT_EQ(b.GetCursorPos(), 0);
  EXPECT_EQ(std::memcmp(b.GetRawData(), "abcdef", 6), 0);
  CMemBuffer c;
  c.Resize(500);
  // Assignment replaces the 500-byte block with one of the source's size, so here the size does go
  // down.
  c = a;
  EXPECT_EQ(c.GetSize(), 64);
  EXPECT_EQ(std::memcmp(c.GetRawData(), "abcdef", 6), 0);
  c.SetBytes(nullptr, 5);
  c.SetBytes("x", 0);
  EXPECT_EQ(c.GetCursorPos(), 0);
}

}  // namespace
