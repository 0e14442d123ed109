// Kore::ResizeFormatFileNameByWidth with the Gantry static text control
// stand-in, whose sizes Pango measures in a real font.
#include <gtest/gtest.h>

#include <string>

#include "corekit/util/path.h"
#include "gantry/gantry_static.h"

namespace {

class PathWidthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGantryStatic("Monospace 10", &mono_), S_OK);
    ASSERT_EQ(CreateGantryStatic("Sans 10", &sans_), S_OK);
    charWidth_ = Width(mono_, u"a");
    ASSERT_GT(charWidth_, 0);
  }
  void TearDown() override {
    mono_->Release();
    sans_->Release();
  }
  static LONG Width(IGantryStatic* control, LPCWSTR text) {
    control->SetText(text);
    IGantryCalcSizeSupporter* calc = nullptr;
    EXPECT_EQ(control->QueryInterface(IID_IGantryCalcSizeSupporter, reinterpret_cast<void**>(&calc)), S_OK);
    SIZE size{-1, -1};
    EXPECT_EQ(calc->CalcSize(-1, -1, &size), S_OK);
    calc->Release();
    return size.cx;
  }
  static std::u16string Text(IGantryStatic* control) {
    BSTR b = nullptr;
    EXPECT_EQ(control->GetText(&b), S_OK);
    std::u16string out(b ? b : u"", SysStringLen(b));
    SysFreeString(b);
    return out;
  }
  static std::u16string Shortened(const std::u16string& text, int n) {
    COVStringW s(text);
    Kore::ResizeFormatFileName(s, n);
    return s.str();
  }

  IGantryStatic* mono_ = nullptr;
  IGantryStatic* sans_ = nullptr;
  LONG charWidth_ = 0;
};

}  // namespace

TEST_F(PathWidthTest, ControlMeasuresItsText) {
  EXPECT_EQ(Width(mono_, u""), 0);
  EXPECT_EQ(Width(mono_, u"abcdefghij"), 10 * charWidth_);  // a fixed-pitch font
  EXPECT_LT(Width(sans_, u"iiiiiiiiii"), Width(sans_, u"WWWWWWWWWW"));
  // A width wraps the text onto more lines; a height caps the size.
  mono_->SetText(u"aaaa aaaa aaaa");
  IGantryCalcSizeSupporter* calc = nullptr;
  ASSERT_EQ(mono_->QueryInterface(IID_IGantryCalcSizeSupporter, reinterpret_cast<void**>(&calc)), S_OK);
  SIZE one{0, 0}, wrapped{0, 0}, capped{0, 0};
  calc->CalcSize(-1, -1, &one);
  calc->CalcSize(5 * charWidth_, -1, &wrapped);
  calc->CalcSize(5 * charWidth_, one.cy, &capped);
  EXPECT_EQ(one.cx, 14 * charWidth_);
  EXPECT_LE(wrapped.cx, 5 * charWidth_);
  EXPECT_GE(wrapped.cy, 3 * one.cy);
  EXPECT_EQ(capped.cy, one.cy);
  EXPECT_EQ(calc->CalcSize(-1, -1, nullptr), E_POINTER);
  calc->Release();
  void* other = nullptr;
  EXPECT_EQ(mono_->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
}

TEST_F(PathWidthTest, PathsAreFittedToTheWidth) {
  const std::u16string path = u"/home/alice/Documents/projects/2024/report-final.txt";  // 52 characters
  const std::u16string name = u"a-very-very-long-file-name-without-folder.txt";
  struct Case {
    std::u16string text;
    int widthInChars;  // of the fixed-pitch font
    int halfChar;      // add half a character
    std::u16string want;
  } cases[] = {
      {path, 52, 0, path},                              // fits as it is
      {path, 80, 0, path},
      {path, 51, 0, Shortened(path, 51)},               // one character too wide
      {path, 30, 0, Shortened(path, 30)},
      {path, 30, 1, Shortened(path, 30)},               // half a character more does not help
      {path, 22, 0, Shortened(path, 22)},               // the name alone nearly fills it
      {name, 10, 0, Shortened(name, 10)},               // no folder: the name is shortened
      {name, 3, 0, Shortened(name, 3)},
      {u"", 0, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(COVStringW(c.text).ToUtf8() + " in " + std::to_string(c.widthInChars));
    const int width = c.widthInChars * charWidth_ + c.halfChar * (charWidth_ / 2);
    mono_->SetText(c.text.c_str());
    Kore::ResizeFormatFileNameByWidth(mono_, width);
    EXPECT_EQ(Text(mono_), c.want);
    EXPECT_LE(Width(mono_, c.want.c_str()), width);
  }
  // The exact lengths the shortening gives, for the record.
  EXPECT_EQ(Shortened(path, 30).size(), 30u);
  EXPECT_EQ(Shortened(name, 10).size(), 10u);
}

TEST_F(PathWidthTest, NothingFitsGivesTheShortestForm) {
  const std::u16string path = u"/home/alice/report.txt";
  mono_->SetText(path.c_str());
  Kore::ResizeFormatFileNameByWidth(mono_, 0);
  EXPECT_EQ(Text(mono_), Shortened(path, 0));
}

TEST_F(PathWidthTest, ProportionalFontFitsToo) {
  const std::u16string path = u"/srv/share/Wide Names/WWWWWWWWWWWWWWW/iiiiiiiiiiiii-report.txt";
  for (int width : {600, 400, 200, 120, 80, 40}) {
    SCOPED_TRACE(width);
    sans_->SetText(path.c_str());
    const bool fitsAlready = Width(sans_, path.c_str()) <= width;
    sans_->SetText(path.c_str());
    Kore::ResizeFormatFileNameByWidth(sans_, width);
    const std::u16string got = Text(sans_);
    if (width >= 200) { EXPECT_NE(got, Shortened(path, 0)); }  // room for more than the shortest form
    if (fitsAlready) {
      EXPECT_EQ(got, path);
    } else if (got != Shortened(path, 0)) {
      // A form that fits was found; else the shortest form is left, as
      // nothing narrower exists.
      EXPECT_NE(got.find(u"..."), std::u16string::npos);
      EXPECT_LE(Width(sans_, got.c_str()), width);
    }
  }
}

namespace {

// A text control without the size calculation.
class PlainStatic : public IGantryStatic {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IGantryStatic) {
      *ppv = this;
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetText(BSTR* text) override {
    *text = SysAllocString(text_.c_str());
    return S_OK;
  }
  HRESULT SetText(LPCWSTR text) override {
    text_ = text;
    ++sets_;
    return S_OK;
  }
  std::u16string text_;
  int sets_ = 0;
};

}  // namespace

TEST_F(PathWidthTest, WithoutControlOrMeasuringNothingChanges) {
  Kore::ResizeFormatFileNameByWidth(nullptr, 10);
  PlainStatic plain;
  plain.text_ = u"/a/very/long/path/to/a/file.txt";
  Kore::ResizeFormatFileNameByWidth(&plain, 1);
  EXPECT_EQ(plain.text_, u"/a/very/long/path/to/a/file.txt");
  EXPECT_EQ(plain.sets_, 0);
}
