// Pinyin order of names: Kore::CompareByPinyin and
// Kore::GetFirstSpellingLetter over the theme's word table.
#include <map>
#include <mutex>
#include <string>

#include "corekit/util/format.h"
#include "mainstay/OVFile.h"

namespace Kore {

namespace {

// Filled once from "platformtheme:Misc\word.dat" (UTF-16LE lines ending
// with CR LF, each a character followed by its pinyin). A file that cannot
// be opened stops every later attempt; one that yields no complete line is
// read again next time.
class PinyinTable {
 public:
  // Holds the table's lock for the caller's use of Lookup.
  std::unique_lock<std::mutex> Use() {
    std::unique_lock<std::mutex> hold(lock_);
    if (table_.empty() && !loadFailed_) Load();
    return hold;
  }
  // The pinyin of a character, or null.
  const COVStringW* Lookup(WCHAR ch) const {
    auto it = table_.find(COVStringW(std::u16string(1, ch)));
    return it == table_.end() ? nullptr : &it->second;
  }

 private:
  void Load() {
    IOVFile* file = nullptr;
    COVStringW name(u"platform");
    name += u"theme:";
    name += u"Misc\\word.dat";
    if (FAILED(FS::CreateFileW(name, 0, &file)) || !file) {
      loadFailed_ = true;
      return;
    }
    ULONGLONG size = 0;
    file->GetSize(&size);
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      UINT n = 0;
      if (FAILED(file->Read(&bytes[got], static_cast<UINT>(bytes.size() - got), &n)) || n == 0) break;
      got += n;
    }
    file->Release();
    std::u16string text(got / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    size_t at = 0;
    for (;;) {
      size_t cr = text.find(u'\r', at);
      if (cr == std::u16string::npos) break;  // a last line without CR is ignored
      if (cr > at) table_[COVStringW(text.substr(at, 1))] = COVStringW(text.substr(at + 1, cr - at - 1));
      at = cr + 2;
      if (at >= text.size()) break;
    }
  }

  std::mutex lock_;
  std::map<COVStringW, COVStringW> table_;
  bool loadFailed_ = false;
};

PinyinTable& Table() {
  static PinyinTable* table = new PinyinTable();  // lives until the process ends
  return *table;
}

}  // namespace

int CompareByPinyin(const COVStringW& a, const COVStringW& b) {
  PinyinTable& table = Table();
  auto hold = table.Use();
  COVStringW x(a), y(b);
  x.MakeUpper();
  y.MakeUpper();
  const int n = x.GetLength() < y.GetLength() ? x.GetLength() : y.GetLength();
  for (int i = 0; i < n; ++i) {
    const WCHAR cx = x[i], cy = y[i];
    int d;
    if (cx < 128 && cy < 128) {
      d = static_cast<int>(cx) - static_cast<int>(cy);
    } else if (cx >= 128 && cy < 128) {
      return 1;
    } else if (cx < 128) {
      return -1;
    } else {
      const COVStringW* px = table.Lookup(cx);
      const COVStringW* py = table.Lookup(cy);
      const COVStringW sx = px ? *px : COVStringW(std::u16string(1, cx));
      const COVStringW sy = py ? *py : COVStringW(std::u16string(1, cy));
      d = sx.CompareNoCase(sy.GetString());
    }
    if (d != 0) return d;
  }
  return x.GetLength() - y.GetLength();
}

int GetFirstSpellingLetter(COVStringW text, COVStringW& out) {
  out.Empty();
  PinyinTable& table = Table();
  auto hold = table.Use();
  text.MakeUpper();
  for (int i = 0; i < text.GetLength(); ++i) {
    const WCHAR c = text[i];
    if (c >= 128) {
      const COVStringW* p = table.Lookup(c);
      out += (p && !p->IsEmpty()) ? (*p)[0] : c;
    } else {
      out += (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c;
    }
  }
  return out.IsEmpty() ? 0 : 1;
}

}  // namespace Kore
