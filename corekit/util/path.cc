/*
 * Cuts, joins, tests and shortens path text. The cutting functions look for the last slash or dot
 * and copy what lies on either side into the caller's strings. The type tests build on GetFileExt,
 * while ResizeFormatFileName splits with GetFileName and GetFilePath and hands names that are too
 * long to Shorten. The calls can come in any order, since nothing but constant tables outlives a
 * call.
 */
#include "corekit/util/path.h"

#include <string>

namespace Kore {

namespace {

// Keeps k characters of s, taken in turn from the front and the back, with "..." between them, so
// the result is k + 3 long while s has enough characters. "abcdefgh" with k = 3 takes a, h, b and
// gives "ab...h". With k at 0 or below only the dots remain.
COVStringW Shorten(const COVStringW& s, int k) {
  if (k <= 0) return COVStringW(u"...");
  COVStringW front, back;
  int f = 0, b = s.GetLength() - 1;
  for (int step = 0; step < k && f <= b; ++step) {
    if (step % 2 == 0)
      front += s[f++];
    else
      back.Insert(0, s[b--]);
  }
  return front + u"..." + back;
}

}  // namespace

void CombinePath(LPCWSTR folder, LPCWSTR name, COVStringW& out) {
  out = folder ? folder : u"";
  // An empty or null folder gets no slash, so the name stays relative instead of moving to the
  // root.
  if (!out.IsEmpty() && out[out.GetLength() - 1] != u'/') out += u'/';
  if (name) out += name;
}

COVStringW GetFileExt(const COVStringW& path) {
  int dot = path.ReverseFind(u'.');
  return dot < 0 ? COVStringW() : path.Mid(dot + 1);
}

void GetFileNameAndExt(const COVStringW& path, COVStringW& name, COVStringW& ext) {
  int dot = path.ReverseFind(u'.');
  if (dot < 0) {
    name = path;
    ext.Empty();
  } else {
    // ext is taken before name is written, so name may be the same object as path.
    ext = path.Mid(dot + 1);
    name = path.Left(dot);
  }
}

void GetFileName(const COVStringW& path, COVStringW& name) {
  int sep = path.ReverseFind(u'/');
  name = sep < 0 ? path : path.Mid(sep + 1);
}

void GetFileNameWithoutSlash(const COVStringW& path, COVStringW& name) { GetFileName(path, name); }

void GetFilePath(const COVStringW& path, COVStringW& folder) {
  int sep = path.ReverseFind(u'/');
  if (sep < 0) {
    folder.Empty();
    return;
  }
  while (sep > 0 && path[sep - 1] == u'/') --sep;
  folder = path.Left(sep);
  // For "/b" the cut at index 0 leaves nothing; without this line the root would look like a path
  // that has no folder.
  if (folder.IsEmpty()) folder = u"/";  // the root
}

// Unlike GetFilePath, this neither drops repeated slashes nor restores the root: "/b" gives an
// empty folder and "a//b" gives "a/".
void GetFilePathAndNameWithoutSlash(const COVStringW& path, COVStringW& folder, COVStringW& name) {
  int sep = path.ReverseFind(u'/');
  if (sep < 0) {
    folder = path;
    name = path;
    return;
  }
  folder = path.Left(sep);
  name = path.Mid(sep + 1);
}

int GetPathLevel(const COVStringW& path, LPCWSTR sep) {
  if (path.IsEmpty() || !sep || !*sep) return 0;
  // A separator of several characters is skipped whole: its own characters
  // neither start another occurrence nor count as the path's end.
  const int sepLength = static_cast<int>(std::char_traits<char16_t>::length(sep));
  int count = 0, last = -1, at = path.Find(sep, 0);
  while (at >= 0) {
    ++count;
    last = at;
    at = path.Find(sep, at + sepLength);
  }
  // A closing separator starts no further level: "a/b/" has two occurrences and gives 1.
  if (last >= 0 && last == path.GetLength() - sepLength) --count;
  return count;
}

// out is not cleared first. "/a//b/" appends "", "a", "" and "b"; the end after the last slash
// adds no piece.
void SplitPath(const COVStringW& path, std::vector<COVStringW>& out, LPCWSTR sep) {
  if (path.IsEmpty() || !sep || !*sep) return;
  const int sepLength = static_cast<int>(std::char_traits<char16_t>::length(sep));
  int start = 0, at = path.Find(sep, 0);
  while (at >= 0) {
    out.push_back(path.Mid(start, at - start));
    start = at + sepLength;
    at = path.Find(sep, start);
  }
  if (start < path.GetLength()) out.push_back(path.Mid(start));
}

int IsChildPath(const COVStringW& folder, const COVStringW& path) {
  if (folder.IsEmpty()) return 1;
  // The 2 stands for the slash and at least one character after it, so "/a/" is not a child of
  // "/a".
  if (path.GetLength() < folder.GetLength() + 2) return 0;
  if (path.Left(folder.GetLength()) != folder) return 0;
  // An equal prefix is not enough: "/ab" begins with "/a" but is its sibling.
  return path[folder.GetLength()] == u'/' ? 1 : 0;
}

int IsChild_or_SamePath(const COVStringW& folder, const COVStringW& path) {
  if (folder.IsEmpty()) return 1;
  if (path.GetLength() < folder.GetLength()) return 0;
  if (path.Left(folder.GetLength()) != folder) return 0;
  if (path.GetLength() == folder.GetLength()) return 1;
  return path[folder.GetLength()] == u'/' ? 1 : 0;
}

int IsBTFile(const COVStringW& path) {
  COVStringW ext = GetFileExt(path);
  ext.MakeLower();
  return ext == u"torrent" ? 1 : 0;
}

int IsDeviceFileName(const COVStringW& name) {
  static const char16_t* const kNames[] = {u"CON", u"PRN", u"AUX", u"CLOCK$", u"NUL"};
  for (const char16_t* n : kNames)
    if (name.CompareNoCase(n) == 0) return 1;
  // The whole name must match, so "COM1" is reserved but "COM10" and "con.txt" are not.
  if (name.GetLength() == 4) {
    COVStringW head = name.Left(3);
    WCHAR d = name[3];
    if ((head.CompareNoCase(u"LPT") == 0 || head.CompareNoCase(u"COM") == 0) && d >= u'0' && d <= u'9')
      return 1;
  }
  return 0;
}

// The checks run on a trimmed copy and the caller's text keeps its blanks, so a caller that stores
// the name has to trim it too.
int IsFileNameValid(const COVStringW& name) {
  COVStringW n(name);
  n.Trim();
  if (n.IsEmpty() || n.GetLength() >= 260) return 0;
  if (n == u"." || n == u"..") return 0;
  if (n[n.GetLength() - 1] == u'.') return 0;
  for (int i = 0; i < n.GetLength(); ++i) {
    switch (n[i]) {
      case u'\\': case u'/': case u':': case u'*': case u'?': case u'"':
      case u'<': case u'>': case u'|': case u'\r': case u'\n':
        return 0;
      default:
        break;
    }
  }
  return 1;
}

int IsPathValid(const COVStringW& path) {
  COVStringW p(path);
  p.Trim();
  if (p.GetLength() >= 260) return 510053;
  for (int i = 0; i < p.GetLength(); ++i) {
    switch (p[i]) {
      case u'\\': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        return 510019;
      default:
        break;
    }
  }
  return 0;
}

int IsPartitionExist(COVStringW path) {
  path.Trim();
  return !path.IsEmpty() && path[0] == u'/' ? 1 : 0;
}

void ResizeFormatFileName(COVStringW& path, int maxLen) {
  if (path.GetLength() <= maxLen) return;
  COVStringW name;
  GetFileName(path, name);
  COVStringW result;
  if (path.Find(u'/') < 0) {
    // A path without a slash is its own name and is already over maxLen here; the 3 leaves room
    // for the dots.
    result = name.GetLength() <= maxLen ? name : Shorten(name, maxLen - 3);
  } else {
    COVStringW folder;
    GetFilePath(path, folder);
    // e is what remains for folder characters after the fixed 7: three of head, three dots and one
    // slash. For "/home/user/docs/a.txt" and maxLen 16, e is 4 and the result is
    // "/home...cs/a.txt".
    const int e = maxLen - name.GetLength() - 7;
    const COVStringW head = folder.Left(3);
    if (e >= 0) {
      COVStringW front, back;
      int f = 3, b = folder.GetLength() - 1;
      for (int step = 0; step < e && f <= b; ++step) {
        if (step % 2 == 0)
          front += folder[f++];
        else
          back.Insert(0, folder[b--]);
      }
      result = head + front + u"..." + back + u"/" + name;
    } else {
      // The name leaves no room for the full form, so it is shortened as well. The 13 covers head,
      // dots, folder tail and slash (10) plus the dots that Shorten adds.
      result = head + u"..." + folder.Right(3) + u"/" + Shorten(name, maxLen - 13);
    }
  }
  path = result;
}

int GetFileKind(const COVStringW& path) {
  COVStringW ext = GetFileExt(path);
  if (ext.IsEmpty()) return 0;
  ext.MakeLower();
  static const COVStringW kOffice(
      u"docx, docm, dotx, dotm, xlsx, xlsm, xltx, xltm, xlsb, xlam, pptx, pptm, ppsx, potx, potm, ppam");
  static const COVStringW kPicture(u"bmp, jpeg, jpg, png");
  // The extension may match part of an entry: "doc" is found inside "docx" and counts as office.
  // This list is searched first, so it wins when both would match.
  if (kOffice.Find(ext.GetString()) >= 0) return 1;
  if (kPicture.Find(ext.GetString()) >= 0) return 2;
  return 0;
}

}  // namespace Kore
