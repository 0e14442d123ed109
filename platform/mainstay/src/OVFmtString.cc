/*
 * Fills text templates with named values. PropertyStr and PropertyDWord store each value as
 * finished text in m_values, and DoFormat later puts that text in place of "{name}", so values
 * must be set before the template is formatted.
 */
#include "mainstay/OVFmtString.h"

namespace {

bool IsNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// True when format holds exactly one conversion of an unsigned long
// ("%lu", "%08lx"...) and otherwise only text and "%%".
bool IsOneUnsignedLong(const std::u16string& f) {
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'%') continue;
    if (i + 1 < f.size() && f[i + 1] == u'%') {
      ++i;
      continue;
    }
    ++i;
    while (i < f.size() && (f[i] == u'-' || f[i] == u'+' || f[i] == u' ' || f[i] == u'0' || f[i] == u'#')) ++i;
    while (i < f.size() && IsDigit(f[i])) ++i;
    if (i < f.size() && f[i] == u'.') {
      ++i;
      while (i < f.size() && IsDigit(f[i])) ++i;
    }
    if (i + 1 >= f.size() || f[i] != u'l') return false;
    ++i;
    if (f[i] != u'u' && f[i] != u'x' && f[i] != u'X' && f[i] != u'o') return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace

void CFmtString::PropertyStr(LPCWSTR name, LPCWSTR value) {
  if (!name) return;
  // A null value is stored as empty text, so its placeholder disappears, whereas a name never set
  // stays visible in the output.
  m_values[name] = COVStringW(value ? value : u"");
}

void CFmtString::PropertyDWord(LPCWSTR name, DWORD value, LPCWSTR format) {
  if (!name) return;
  std::u16string f = format ? format : u"";
  if (!IsOneUnsignedLong(f)) f = u"%lu";
  COVStringW text;
  text.Format(f.c_str(), static_cast<unsigned long>(value));
  m_values[name] = text;
}

const COVStringW* CFmtString::Property(LPCWSTR name) const {
  if (!name) return nullptr;
  auto it = m_values.find(name);
  return it == m_values.end() ? nullptr : &it->second;
}

COVStringW CFmtString::DoFormat(LPCWSTR templ) const {
  if (!templ) return COVStringW();
  std::u16string t = templ;
  std::u16string out;
  out.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] == u'{') {
      size_t j = i + 1;
      while (j < t.size() && IsNameChar(t[j])) ++j;
      if (j < t.size() && t[j] == u'}' && j > i + 1) {
        auto it = m_values.find(t.substr(i + 1, j - i - 1));
        if (it != m_values.end()) {
          // The inserted text is not scanned again, so braces inside a value are not expanded.
          out += it->second.str();
          i = j + 1;
          continue;
        }
      }
    }
    // Also reached by a brace that starts no known name: "{{a}" gives "{" and then the value of a.
    out += t[i++];
  }
  return COVStringW(out);
}
