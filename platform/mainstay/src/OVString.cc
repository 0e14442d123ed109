/*
 * Implements the UTF-16 string COVStringW, the 8-bit string COVStringA and the BSTR owner COVBSTR,
 * with conversions between them through UTF-8. Wide formatting runs through FormatWide, which
 * parses the format itself so that text arguments and sizes follow Windows rules, and leaves only
 * the printing of numbers to snprintf; COVStringA uses vsnprintf directly. The two string classes
 * keep their text in m_s and mostly treat null input as empty. COVBSTR holds one system-allocated
 * string in m_b, which it frees unless Detach gives it away.
 */
#include "mainstay/OVString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "win/utf.h"

namespace {

// Tab to carriage return (9 to 13), the space, the no-break space and the ideographic space count
// as white.
bool IsSpace(WCHAR c) { return c == ' ' || (c >= 9 && c <= 13) || c == 0x3000 || c == 0xA0; }
// Changes ASCII letters only; accented and other letters stay as they are, in MakeLower and
// CompareNoCase too.
WCHAR Lower(WCHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + 32) : c; }
WCHAR Upper(WCHAR c) { return (c >= 'a' && c <= 'z') ? static_cast<WCHAR>(c - 32) : c; }

// Pads text to width with spaces (left-justified with '-').
void Pad(std::u16string& out, const std::u16string& text, int width, bool left) {
  int pad = width - static_cast<int>(text.size());
  if (pad > 0 && !left) out.append(static_cast<size_t>(pad), u' ');
  out += text;
  if (pad > 0 && left) out.append(static_cast<size_t>(pad), u' ');
}

std::u16string Ascii(const char* s) {
  std::u16string r;
  for (; *s; ++s) r += static_cast<char16_t>(static_cast<unsigned char>(*s));
  return r;
}

// The formatter. Each conversion is parsed, its argument taken with the
// size the format names, and numbers are printed by the C library.
std::u16string FormatWide(LPCWSTR fmt, va_list ap) {
  std::u16string out;
  if (!fmt) return out;
  for (size_t i = 0; fmt[i];) {
    if (fmt[i] != '%') {
      out += fmt[i++];
      continue;
    }
    // Remembers the percent sign, so that an unfinished or unknown conversion can be copied out
    // whole.
    size_t start = i++;
    if (fmt[i] == '%') {
      out += u'%';
      ++i;
      continue;
    }
    std::string flags;
    // The test for zero comes first because strchr also finds the terminator. The test below 128
    // rejects characters whose low byte merely looks like a flag, such as 0x012D for "-".
    while (fmt[i] && std::strchr("-+ #0", static_cast<char>(fmt[i])) && fmt[i] < 128) {
      flags += static_cast<char>(fmt[i++]);
    }
    int width = -1;
    if (fmt[i] == '*') {
      width = va_arg(ap, int);
      // As in C, a negative "*" width means left-justified: -6 becomes the flag "-" and width 6.
      if (width < 0) {
        flags += '-';
        width = -width;
      }
      ++i;
    } else {
      while (fmt[i] >= '0' && fmt[i] <= '9') width = (width < 0 ? 0 : width * 10) + (fmt[i++] - '0');
    }
    int prec = -1;
    if (fmt[i] == '.') {
      ++i;
      // A dot without digits means precision 0, while -1 stands for no precision given, also when
      // "*" supplies a negative number.
      prec = 0;
      if (fmt[i] == '*') {
        prec = va_arg(ap, int);
        if (prec < 0) prec = -1;
        ++i;
      } else {
        while (fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
      }
    }
    // Size: 0 int, 1 short, 2 char, 3 long, 4 long long, 5 size_t, 6 intmax, 7 ptrdiff.
    int size = 0;
    bool narrowText = false, wideText = false;
    // The length prefix decides how much va_arg takes. "I64" and "I32" are tested before the bare
    // "I", which would otherwise match first and leave the digits behind as the conversion.
    if (fmt[i] == 'h') {
      ++i;
      size = 1;
      narrowText = true;
      if (fmt[i] == 'h') { ++i; size = 2; }
    } else if (fmt[i] == 'l') {
      ++i;
      size = 3;
      wideText = true;
      if (fmt[i] == 'l') { ++i; size = 4; }
    } else if (fmt[i] == 'w') {
      ++i;
      wideText = true;
    } else if (fmt[i] == 'I' && fmt[i + 1] == '6' && fmt[i + 2] == '4') {
      i += 3;
      size = 4;
    } else if (fmt[i] == 'I' && fmt[i + 1] == '3' && fmt[i + 2] == '2') {
      i += 3;
      size = 0;
    } else if (fmt[i] == 'I') {
      ++i;
      size = 5;
    } else if (fmt[i] == 'z') {
      ++i;
      size = 5;
    } else if (fmt[i] == 'j') {
      ++i;
      size = 6;
    } else if (fmt[i] == 't') {
      ++i;
      size = 7;
    } else if (fmt[i] == 'L') {
      ++i;
    }
    WCHAR conv = fmt[i];
    // The format ended inside a conversion; what there is of it is copied and the loop must stop,
    // since i stands on the terminator.
    if (!conv) {
      out.append(fmt + start, i - start);
      break;
    }
    ++i;
    const bool left = flags.find('-') != std::string::npos;
    char spec[64];
    // Rebuilds a narrow format for snprintf. "%-8.3hd" becomes "%-8.3lld": flags, width and
    // precision are kept, while the length is replaced because integers have been widened to long
    // long by then.
    auto numberSpec = [&](const char* len, char c) {
      std::snprintf(spec, sizeof spec, "%%%s%s%s%s%c", flags.c_str(),
                    width >= 0 ? std::to_string(width).c_str() : "",
                    prec >= 0 ? ("." + std::to_string(prec)).c_str() : "", len, c);
    };
    char buf[512];
    switch (conv) {
      case 'd':
      case 'i': {
        long long v;
        switch (size) {
          // Small types arrive promoted to int, so int is taken and then cut down: 65535 with
          // "%hd" becomes -1.
          case 1: v = static_cast<short>(va_arg(ap, int)); break;
          case 2: v = static_cast<signed char>(va_arg(ap, int)); break;
          case 3: v = va_arg(ap, long); break;
          case 4: v = va_arg(ap, long long); break;
          case 5: v = static_cast<long long>(va_arg(ap, size_t)); break;
          case 6: v = static_cast<long long>(va_arg(ap, intmax_t)); break;
          case 7: v = static_cast<long long>(va_arg(ap, ptrdiff_t)); break;
          default: v = va_arg(ap, int);
        }
        numberSpec("ll", 'd');
        std::snprintf(buf, sizeof buf, spec, v);
        out += Ascii(buf);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        switch (size) {
          // The same narrowing without sign: -1 with "%hx" prints as ffff.
          case 1: v = static_cast<unsigned short>(va_arg(ap, unsigned int)); break;
          case 2: v = static_cast<unsigned char>(va_arg(ap, unsigned int)); break;
          case 3: v = va_arg(ap, unsigned long); break;
          case 4: v = va_arg(ap, unsigned long long); break;
          case 5: v = va_arg(ap, size_t); break;
          case 6: v = static_cast<unsigned long long>(va_arg(ap, uintmax_t)); break;
          case 7: v = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t)); break;
          default: v = va_arg(ap, unsigned int);
        }
        numberSpec("ll", static_cast<char>(conv));
        std::snprintf(buf, sizeof buf, spec, v);
        out += Ascii(buf);
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
        double v = va_arg(ap, double);
        numberSpec("", static_cast<char>(conv));
        std::snprintf(buf, sizeof buf, spec, v);
        out += Ascii(buf);
        break;
      }
      case 'p': {
        void* v = va_arg(ap, void*);
        // As Windows prints pointers: upper-case hexadecimal, full width.
        std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
        // Width is applied here, as the digits are already padded with zeros: with 8-byte pointers
        // 0x1234 prints as 0000000000001234.
        Pad(out, Ascii(buf), width, left);
        break;
      }
      case 'c':
      case 'C': {
        int v = va_arg(ap, int);
        // In this wide formatter "%c" takes a wide character and "%C" a narrow one; "h" makes "%c"
        // narrow, and "l" or "w" makes "%C" wide. The strings below follow the same rule.
        bool narrow = (conv == 'C' && !wideText) || (conv == 'c' && narrowText);
        std::u16string t;
        if (narrow) t = Utf8ToUtf16(std::string(1, static_cast<char>(v)));
        else t = std::u16string(1, static_cast<char16_t>(v));
        Pad(out, t, width, left);
        break;
      }
      case 's':
      case 'S': {
        bool narrow = conv == 'S' ? !wideText : narrowText;
        std::u16string t;
        if (narrow) {
          // The text must be terminated even when a precision is given, because its full length is
          // measured before being cut.
          const char* s = va_arg(ap, const char*);
          if (!s) s = "(null)";
          // The precision counts bytes of the 8-bit text.
          size_t n = std::strlen(s);
          if (prec >= 0) n = std::min(n, static_cast<size_t>(prec));
          t = Utf8ToUtf16(s, n);
        } else {
          LPCWSTR s = va_arg(ap, LPCWSTR);
          if (!s) s = u"(null)";
          size_t n = WStrLen(s);
          if (prec >= 0) n = std::min(n, static_cast<size_t>(prec));
          t.assign(s, n);
        }
        Pad(out, t, width, left);
        break;
      }
      // The argument is still taken from the list, so that later conversions read their own.
      case 'n':
        // Writing through an argument is never done; the pointer is skipped.
        (void)va_arg(ap, void*);
        break;
      default:
        // Not a conversion: copied as it stands.
        out.append(fmt + start, i - start);
    }
  }
  return out;
}

}  // namespace

COVStringW::COVStringW(LPCWSTR text) {
  if (text) m_s = text;
}
// Copies exactly len units, zeros included; a length of zero or less gives an empty string.
COVStringW::COVStringW(LPCWSTR text, int len) {
  if (text && len > 0) m_s.assign(text, static_cast<size_t>(len));
}
COVStringW::COVStringW(const COVBSTR& b) : m_s(b.GetString(), b.Length()) {}
// The number is ignored and the string starts empty.
COVStringW::COVStringW(int) {}
// Here a negative length means that utf8 is terminated and is measured, unlike in the constructor
// from wide text.
COVStringW::COVStringW(tagUTF8, const char* utf8, int len) {
  if (!utf8) return;
  m_s = Utf8ToUtf16(utf8, len < 0 ? std::strlen(utf8) : static_cast<size_t>(len));
}

COVStringW& COVStringW::operator=(LPCWSTR text) {
  if (text) m_s = text;
  else m_s.clear();
  return *this;
}

int COVStringW::FormatV(LPCWSTR format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // Works on a copy of the list, leaving the caller's usable. The result is complete before m_s
  // changes, so an argument may point into this same string, as in s = "ab" formatted with "%s!"
  // from itself.
  m_s = FormatWide(format, copy);
  va_end(copy);
  return GetLength();
}

int COVStringW::Format(LPCWSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = FormatV(format, ap);
  va_end(ap);
  return n;
}

void COVStringW::AppendFormat(LPCWSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  // The new text is finished before it is appended, so here too an argument may be this string's
  // own text.
  m_s += FormatWide(format, ap);
  va_end(ap);
}

COVStringW& COVStringW::Append(LPCWSTR text) {
  if (text) m_s += text;
  return *this;
}
COVStringW& COVStringW::Append(LPCWSTR text, int len) {
  if (text && len > 0) m_s.append(text, static_cast<size_t>(len));
  return *this;
}

int COVStringW::Compare(LPCWSTR o) const { return m_s.compare(o ? o : u""); }

int COVStringW::CompareNoCase(LPCWSTR o) const {
  std::u16string a = m_s, b = o ? o : u"";
  for (auto& c : a) c = Lower(c);
  for (auto& c : b) c = Lower(c);
  return a.compare(b);
}

// The caller owns the returned string and must free it with SysFreeString. The explicit length
// keeps embedded zeros.
BSTR COVStringW::GetBSTR() const { return SysAllocStringLen(m_s.data(), static_cast<UINT>(m_s.size())); }

// Gives direct access to the text, grown with zeros to minLength if shorter. The length stays
// grown until ReleaseBuffer: "abc" with 10 has length 10, and after writing "hello" with a
// terminator, ReleaseBuffer(-1) brings it to 5. The pointer lasts only until the string is changed
// otherwise.
LPWSTR COVStringW::GetBuffer(int minLength) {
  if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength));
  return &m_s[0];
}

void COVStringW::ReleaseBuffer(int newLength) {
  if (newLength < 0) newLength = static_cast<int>(WStrLen(m_s.c_str()));
  // Can only shorten; a length beyond the present one is cut to it.
  m_s.resize(std::min(static_cast<size_t>(newLength), m_s.size()));
}

int COVStringW::Find(WCHAR ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t p = m_s.find(ch, static_cast<size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int COVStringW::Find(LPCWSTR text, int start) const {
  // Unlike the search for one character, start may equal the length, where empty text is still
  // found.
  if (!text || start < 0 || start > GetLength()) return -1;
  size_t p = m_s.find(text, static_cast<size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int COVStringW::ReverseFind(WCHAR ch) const {
  size_t p = m_s.rfind(ch);
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int COVStringW::Insert(int pos, WCHAR ch) {
  // A position outside the string is moved to the nearest end, so inserting at -1 prepends and at
  // 99 appends to a short string.
  pos = std::max(0, std::min(pos, GetLength()));
  m_s.insert(m_s.begin() + pos, ch);
  return GetLength();
}

int COVStringW::Insert(int pos, LPCWSTR text) {
  pos = std::max(0, std::min(pos, GetLength()));
  if (text) m_s.insert(static_cast<size_t>(pos), text);
  return GetLength();
}

int COVStringW::Replace(LPCWSTR oldText, LPCWSTR newText) {
  // Empty search text is refused, because it would match at every position and the loop might
  // never end.
  if (!oldText || !*oldText) return 0;
  std::u16string from = oldText, to = newText ? newText : u"";
  int n = 0;
  // The search goes on behind the inserted text, so replacements are not replaced again: "a" to
  // "aa" turns "aba" into "aabaa" and returns 2.
  for (size_t p = m_s.find(from); p != std::u16string::npos; p = m_s.find(from, p + to.size())) {
    m_s.replace(p, from.size(), to);
    ++n;
  }
  return n;
}

int COVStringW::Replace(WCHAR oldCh, WCHAR newCh) {
  int n = 0;
  for (auto& c : m_s) {
    if (c == oldCh) {
      c = newCh;
      ++n;
    }
  }
  return n;
}

int COVStringW::Delete(int pos, int count) {
  // A count reaching past the end deletes up to the end; a bad position or count changes nothing.
  if (pos >= 0 && pos < GetLength() && count > 0) m_s.erase(static_cast<size_t>(pos), static_cast<size_t>(count));
  return GetLength();
}

COVStringW& COVStringW::TrimLeft() {
  size_t i = 0;
  while (i < m_s.size() && IsSpace(m_s[i])) ++i;
  m_s.erase(0, i);
  return *this;
}
COVStringW& COVStringW::TrimRight() {
  while (!m_s.empty() && IsSpace(m_s.back())) m_s.pop_back();
  return *this;
}
// The right side goes first, so that removing the left side has less text to move.
COVStringW& COVStringW::Trim() { return TrimRight().TrimLeft(); }
COVStringW& COVStringW::TrimLeft(WCHAR ch) {
  size_t i = 0;
  while (i < m_s.size() && m_s[i] == ch) ++i;
  m_s.erase(0, i);
  return *this;
}
COVStringW& COVStringW::TrimRight(WCHAR ch) {
  while (!m_s.empty() && m_s.back() == ch) m_s.pop_back();
  return *this;
}

COVStringW COVStringW::Left(int n) const {
  return COVStringW(m_s.substr(0, static_cast<size_t>(std::max(0, std::min(n, GetLength())))));
}
COVStringW COVStringW::Right(int n) const {
  // Clamped to 0 and the length, so too large a number gives the whole string and a negative one
  // nothing.
  n = std::max(0, std::min(n, GetLength()));
  return COVStringW(m_s.substr(m_s.size() - static_cast<size_t>(n)));
}
COVStringW COVStringW::Mid(int start, int count) const {
  // A negative start becomes 0 without shortening the count: Mid(-2, 3) of "abcdef" is "abc". A
  // negative count means the rest of the string.
  if (start < 0) start = 0;
  if (start >= GetLength()) return COVStringW();
  size_t n = count < 0 ? std::u16string::npos : static_cast<size_t>(count);
  return COVStringW(m_s.substr(static_cast<size_t>(start), n));
}
COVStringW& COVStringW::MakeLower() {
  for (auto& c : m_s) c = Lower(c);
  return *this;
}
COVStringW& COVStringW::MakeUpper() {
  for (auto& c : m_s) c = Upper(c);
  return *this;
}

std::string COVStringW::ToUtf8() const { return Utf16ToUtf8(m_s); }

COVStringA::COVStringA(const char* text) {
  if (text) m_s = text;
}
COVStringA::COVStringA(const char* text, int len) {
  if (text && len > 0) m_s.assign(text, static_cast<size_t>(len));
}
// A negative length means that text is terminated and is measured.
COVStringA::COVStringA(tagUTF8, LPCWSTR text, int len) {
  if (text) m_s = Utf16ToUtf8(text, len < 0 ? WStrLen(text) : static_cast<size_t>(len));
}
COVStringA& COVStringA::operator=(const char* text) {
  if (text) m_s = text;
  else m_s.clear();
  return *this;
}
int COVStringA::FormatV(const char* format, va_list args) {
  if (!format) { m_s.clear(); return 0; }
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures, the second prints. Each needs its own copy of the list, since
  // vsnprintf uses it up.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) { m_s.clear(); return 0; }
  // One byte more for the terminator, which is not copied into m_s. The separate buffer also lets
  // arguments point into this string.
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  va_copy(copy, args);
  std::vsnprintf(buf.data(), buf.size(), format, copy);
  va_end(copy);
  m_s.assign(buf.data(), static_cast<size_t>(n));
  return n;
}
int COVStringA::Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = FormatV(format, ap);
  va_end(ap);
  return n;
}
COVStringA& COVStringA::Append(const char* text) {
  if (text) m_s += text;
  return *this;
}

COVBSTR::COVBSTR(LPCWSTR text) : m_b(SysAllocString(text)) {}
COVBSTR::COVBSTR(const COVStringW& s) : m_b(s.GetBSTR()) {}
// Copies by length, so embedded zeros survive, and null stays null.
COVBSTR::COVBSTR(const COVBSTR& o) : m_b(o.m_b ? SysAllocStringLen(o.m_b, SysStringLen(o.m_b)) : nullptr) {}
COVBSTR::~COVBSTR() { SysFreeString(m_b); }
COVBSTR& COVBSTR::operator=(const COVBSTR& o) {
  if (this != &o) {
    // The copy is made before anything is given up; after the swap its destructor frees the old
    // text.
    COVBSTR copy(o);
    std::swap(m_b, copy.m_b);
  }
  return *this;
}
COVBSTR& COVBSTR::operator=(COVBSTR&& o) noexcept {
  // The old text passes to o and is freed when o is destroyed or assigned again.
  std::swap(m_b, o.m_b);
  return *this;
}
COVBSTR& COVBSTR::operator=(LPCWSTR text) {
  // Allocated before the old string is freed, so text may point into the present one.
  BSTR n = SysAllocString(text);
  SysFreeString(m_b);
  m_b = n;
  return *this;
}
bool COVBSTR::operator<(const COVBSTR& o) const {
  // Compares the counted lengths rather than up to the first zero, by UTF-16 unit values and with
  // case.
  return std::u16string(GetString(), Length()) < std::u16string(o.GetString(), o.Length());
}
bool COVBSTR::operator==(const COVBSTR& o) const {
  return std::u16string(GetString(), Length()) == std::u16string(o.GetString(), o.Length());
}
// Meant for calls that return a BSTR through a pointer: the old text is freed first so that
// overwriting m_b leaks nothing, and this object owns what is stored. Taking the address therefore
// empties the object.
BSTR* COVBSTR::operator&() {
  Empty();
  return &m_b;
}
// Takes over b without copying; the caller must not free it afterwards, nor pass the string
// already held here.
void COVBSTR::Attach(BSTR b) {
  SysFreeString(m_b);
  m_b = b;
}
// Ownership passes to the caller, who must free the result; this object is left null so that its
// destructor does not free it too.
BSTR COVBSTR::Detach() {
  BSTR b = m_b;
  m_b = nullptr;
  return b;
}
void COVBSTR::Empty() {
  SysFreeString(m_b);
  m_b = nullptr;
}

namespace Util {
namespace Convert {
COVStringA Utf8FromWS(LPCWSTR text, int len) { return COVStringA(UTF8, text, len); }
COVStringW Utf8ToWS(const char* bytes, int len) { return COVStringW(UTF8, bytes, len); }
// "Ansi" text is UTF-8 here, in both directions, so no system code page is involved.
COVStringA AnsiFromWS(LPCWSTR text, int len) { return Utf8FromWS(text, len); }
COVStringW AnsiToWS(const char* bytes, int len) { return Utf8ToWS(bytes, len); }
}  // namespace Convert
}  // namespace Util
