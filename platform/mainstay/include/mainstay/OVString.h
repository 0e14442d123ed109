// Mainstay's strings.
//   COVStringW  UTF-16 text (GetLength counts UTF-16 units), with a printf
//               formatter for the wide formats of the native programs.
//   COVStringA  8-bit text (UTF-8 where it is converted from wide text).
//   COVBSTR     an owned automation string (BSTR).
// Util::Convert turns UTF-8 into UTF-16 and back.
#pragma once

#include <cstdarg>
#include <string>

#include "win/bstr.h"
#include "win/types.h"

// Marks the constructors that take UTF-8 bytes or give UTF-8 text.
struct tagUTF8 {};
constexpr tagUTF8 UTF8{};

class COVBSTR;

class COVStringW {
 public:
  COVStringW() = default;
  COVStringW(LPCWSTR text);  // NOLINT: implicit, as the callers use it
  COVStringW(LPCWSTR text, int len);
  COVStringW(const COVStringW& o) = default;
  COVStringW(COVStringW&& o) noexcept = default;
  COVStringW(const COVBSTR& b);  // NOLINT
  COVStringW(const std::u16string& s) : m_s(s) {}  // NOLINT
  // From the integer 0: the empty text (other values are not allowed).
  COVStringW(int zero);  // NOLINT
  // A single character is not a text (it would silently become the empty
  // text through the int constructor).
  COVStringW(WCHAR) = delete;
  // From UTF-8 bytes; len -1 reads to the terminator.
  COVStringW(tagUTF8, const char* utf8, int len = -1);

  COVStringW& operator=(const COVStringW& o) = default;
  COVStringW& operator=(COVStringW&& o) noexcept = default;
  COVStringW& operator=(LPCWSTR text);

  // printf-style formatting of wide formats: %s and %ls take wide text,
  // %S and %hs 8-bit text, %c a wide character, %C an 8-bit one; the
  // integer sizes h, hh, l, ll, I32, I64, z, j and t; d i u o x X c p e E f
  // F g G a A and %%. Flags, width and precision as printf, '*' included.
  // Returns the new length. A malformed conversion is copied as it stands.
  int Format(LPCWSTR format, ...);
  int FormatV(LPCWSTR format, va_list args);
  void AppendFormat(LPCWSTR format, ...);

  COVStringW& Append(LPCWSTR text);
  COVStringW& Append(LPCWSTR text, int len);
  COVStringW& Append(const COVStringW& s) { m_s += s.m_s; return *this; }
  COVStringW& Append(WCHAR ch) { m_s += ch; return *this; }
  COVStringW& operator+=(const COVStringW& s) { return Append(s); }
  COVStringW& operator+=(LPCWSTR s) { return Append(s); }
  COVStringW& operator+=(WCHAR ch) { return Append(ch); }
  friend COVStringW operator+(const COVStringW& a, const COVStringW& b) { COVStringW r(a); r += b; return r; }
  friend COVStringW operator+(const COVStringW& a, LPCWSTR b) { COVStringW r(a); r += b; return r; }
  friend COVStringW operator+(LPCWSTR a, const COVStringW& b) { COVStringW r(a); r += b; return r; }

  // Ordinal comparisons (UTF-16 units).
  bool operator==(const COVStringW& o) const { return m_s == o.m_s; }
  bool operator!=(const COVStringW& o) const { return m_s != o.m_s; }
  bool operator<(const COVStringW& o) const { return m_s < o.m_s; }
  bool operator==(LPCWSTR o) const { return m_s == (o ? o : u""); }
  bool operator!=(LPCWSTR o) const { return !(*this == o); }
  int Compare(LPCWSTR o) const;
  // Ignores the case of ASCII letters.
  int CompareNoCase(LPCWSTR o) const;

  // Never null.
  LPCWSTR GetString() const { return m_s.c_str(); }
  operator LPCWSTR() const { return m_s.c_str(); }  // NOLINT
  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  WCHAR GetAt(int i) const { return m_s.at(static_cast<size_t>(i)); }
  WCHAR operator[](int i) const { return GetAt(i); }
  // A new automation string with the text; the caller frees it.
  BSTR GetBSTR() const;
  // A writable buffer of at least minLength units plus a terminator;
  // ReleaseBuffer(-1) takes the length from the terminator.
  LPWSTR GetBuffer(int minLength = 0);
  void ReleaseBuffer(int newLength = -1);

  // Position of ch or text from start, or -1.
  int Find(WCHAR ch, int start = 0) const;
  int Find(LPCWSTR text, int start = 0) const;
  int ReverseFind(WCHAR ch) const;
  // Inserts at pos (clamped to the length); returns the new length.
  int Insert(int pos, WCHAR ch);
  int Insert(int pos, LPCWSTR text);
  // Replaces every occurrence; returns the number replaced.
  int Replace(LPCWSTR oldText, LPCWSTR newText);
  int Replace(WCHAR oldCh, WCHAR newCh);
  int Delete(int pos, int count = 1);
  // Remove white space (or the given characters); return the string.
  COVStringW& TrimLeft();
  COVStringW& TrimRight();
  COVStringW& Trim();
  COVStringW& TrimLeft(WCHAR ch);
  COVStringW& TrimRight(WCHAR ch);
  COVStringW Left(int n) const;
  COVStringW Right(int n) const;
  COVStringW Mid(int start, int count = -1) const;
  COVStringW& MakeLower();
  COVStringW& MakeUpper();

  const std::u16string& str() const { return m_s; }
  // The text as UTF-8.
  std::string ToUtf8() const;

 private:
  std::u16string m_s;
};

class COVStringA {
 public:
  COVStringA() = default;
  COVStringA(const char* text);  // NOLINT
  COVStringA(const char* text, int len);
  COVStringA(const std::string& s) : m_s(s) {}  // NOLINT
  // Wide text converted to UTF-8; len -1 reads to the terminator.
  COVStringA(tagUTF8, LPCWSTR text, int len = -1);

  COVStringA& operator=(const char* text);
  int Format(const char* format, ...);
  int FormatV(const char* format, va_list args);
  COVStringA& Append(const char* text);
  COVStringA& operator+=(const char* text) { return Append(text); }
  COVStringA& operator+=(const COVStringA& s) { m_s += s.m_s; return *this; }
  bool operator==(const COVStringA& o) const { return m_s == o.m_s; }
  bool operator!=(const COVStringA& o) const { return m_s != o.m_s; }
  bool operator<(const COVStringA& o) const { return m_s < o.m_s; }

  const char* GetString() const { return m_s.c_str(); }
  operator const char*() const { return m_s.c_str(); }  // NOLINT
  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  const std::string& str() const { return m_s; }

 private:
  std::string m_s;
};

class COVBSTR {
 public:
  COVBSTR() = default;
  COVBSTR(LPCWSTR text);  // NOLINT
  COVBSTR(const COVStringW& s);  // NOLINT
  COVBSTR(const COVBSTR& o);
  COVBSTR(COVBSTR&& o) noexcept : m_b(o.m_b) { o.m_b = nullptr; }
  ~COVBSTR();
  COVBSTR& operator=(const COVBSTR& o);
  COVBSTR& operator=(COVBSTR&& o) noexcept;
  COVBSTR& operator=(LPCWSTR text);

  // Ordinal comparison; a null BSTR equals the empty text.
  bool operator<(const COVBSTR& o) const;
  bool operator==(const COVBSTR& o) const;
  bool operator!=(const COVBSTR& o) const { return !(*this == o); }
  bool IsEmpty() const { return SysStringLen(m_b) == 0; }
  UINT Length() const { return SysStringLen(m_b); }
  // The text; never null.
  LPCWSTR GetString() const { return m_b ? m_b : u""; }
  operator LPCWSTR() const { return GetString(); }  // NOLINT
  BSTR GetBSTR() const { return m_b; }
  // Address for out-parameters; frees the held string first.
  BSTR* operator&();
  void Attach(BSTR b);
  BSTR Detach();
  void Empty();

 private:
  BSTR m_b = nullptr;
};

namespace Util {
namespace Convert {
// len -1 reads to the terminator.
COVStringA Utf8FromWS(LPCWSTR text, int len = -1);
COVStringW Utf8ToWS(const char* bytes, int len = -1);
// The ANSI code page here is UTF-8.
COVStringA AnsiFromWS(LPCWSTR text, int len = -1);
COVStringW AnsiToWS(const char* bytes, int len = -1);
}  // namespace Convert
}  // namespace Util
