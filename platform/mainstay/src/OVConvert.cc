/*
 * Turns an XML file into a tree of IOVData bags and IOVArray lists, and replaces labels such as
 * $(ExeDir) in the texts of such a tree. ConvertXMLToOVData reads the file, lets libxml2 parse it,
 * fills a new bag with FillBag, resolves labels if asked and copies the result to the caller's bag
 * as the last step. ConvertOVDataSpecialLabel runs the label step alone, in place, on a bag the
 * caller already has. Both tree walks are recursive and give up beyond kMaxDepth.
 */
#include "mainstay/OVConvert.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "mainstay/OVBoot.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVUtil.h"
#include "win/utf.h"

namespace {

constexpr size_t kMaxXmlSize = 16u << 20;
// The root is depth 0, so depth 64 is still accepted and 65 makes the whole conversion fail. The
// limit bounds the recursion and with it the stack.
constexpr int kMaxDepth = 64;
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

// Reads a regular file of at most 16 MiB; the limit also keeps the size within the int that
// xmlReadMemory takes.
bool ReadWhole(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxXmlSize;
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
    // Checked again because the file can grow after fstat; the loop ends as soon as the limit is
    // passed.
    if (out->size() > kMaxXmlSize) ok = false;
  }
  close(fd);
  return ok;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::u16string W(const xmlChar* s) { return Utf8ToUtf16(reinterpret_cast<const char*>(s ? s : BAD_CAST "")); }

// Fills bag from element; false when the tree is nested too deep.
bool FillBag(xmlNodePtr element, IOVData* bag, int depth) {
  if (depth > kMaxDepth) return false;
  // Attributes become strings under their own names. An empty attribute can give a null value
  // here, which W turns into the empty text.
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
    bag->SetString(reinterpret_cast<const char*>(a->name), W(value).c_str());
    xmlFree(value);
  }
  std::string text;
  // Child lists in the order their names first appear.
  std::vector<std::pair<std::string, IOVArray*>> lists;
  bool ok = true;
  for (xmlNodePtr c = element->children; c && ok; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      // Text before, between and after child elements is joined into one "#text" entry, and only
      // its two ends are trimmed.
      if (c->content) text += reinterpret_cast<const char*>(c->content);
      continue;
    }
    if (c->type != XML_ELEMENT_NODE) continue;
    std::string name = reinterpret_cast<const char*>(c->name);
    IOVArray* list = nullptr;
    for (auto& kv : lists) {
      if (kv.first == name) list = kv.second;
    }
    // Child elements go into a list even when there is just one of a name: two "item" children and
    // one "name" give a list of two bags and a list of one.
    if (!list) {
      if (FAILED(Util::Data::CreateOVArray(&list))) return false;
      lists.emplace_back(name, list);
    }
    IOVData* child = nullptr;
    if (FAILED(Util::Data::CreateOVData(&child))) {
      ok = false;
      break;
    }
    ok = FillBag(c, child, depth + 1);
    list->Append(child);
    child->Release();
  }
  for (auto& kv : lists) {
    if (ok) bag->SetResultSet(kv.first.c_str(), kv.second);
    kv.second->Release();
  }
  text = Trim(text);
  if (ok && !text.empty()) bag->SetString("#text", Utf8ToUtf16(text).c_str());
  return ok;
}

// The label set "platform": name -> value (empty: no value yet).
COVStringW PlatformLabel(const COVStringW& name) {
  if (name == u"PlatformDir") {
    std::string p = Util::CoreCenter::GetPlatformPath();
    return p.empty() ? COVStringW() : COVStringW(Utf8ToUtf16(p + "/"));
  }
  if (name == u"ExeDir") return Util::Sys::GetExeDir();
  if (name == u"ProgramDir") {
    COVStringW exe = Util::Sys::GetExeDir();
    // The folder ends with a slash, which GetParentDir passes over: "/opt/app/bin/" gives
    // "/opt/app/".
    return exe.IsEmpty() ? exe : Util::FS::GetParentDir(exe);
  }
  return COVStringW();
}

// Copies the text piece by piece. With "/opt/app/bin/" for ExeDir, "x=$(ExeDir)a" has open 2 and
// close 10, the name is the 6 characters from 4, and the result is "x=/opt/app/bin/a". Inserted
// values are not scanned again, so a value that holds a label cannot cause a loop.
COVStringW ResolveLabels(const COVStringW& text) {
  COVStringW out;
  int pos = 0;
  while (pos < text.GetLength()) {
    int open = text.Find(u"$(", pos);
    int close = open < 0 ? -1 : text.Find(u')', open + 2);
    if (close < 0) break;
    COVStringW value = PlatformLabel(text.Mid(open + 2, close - open - 2));
    out += text.Mid(pos, open - pos);
    // An unknown or still empty label stays in the text as written.
    out += value.IsEmpty() ? text.Mid(open, close - open + 1) : value;
    pos = close + 1;
  }
  out += text.Mid(pos);
  return out;
}

bool ResolveBag(IOVData* bag, int depth);

// A copy of the list with its texts resolved (lists have no setter by index).
IOVArray* ResolveList(IOVArray* list, int depth) {
  IOVArray* out = nullptr;
  if (depth > kMaxDepth || FAILED(Util::Data::CreateOVArray(&out))) return nullptr;
  bool ok = true;
  for (UINT i = 0; ok && i < list->GetCount(); ++i) {
    switch (list->GetTypeAt(i)) {
      case OVDT_STRING: {
        COVBSTR s;
        list->GetStringAt(i, &s);
        out->AppendString(ResolveLabels(COVStringW(s)));
        break;
      }
      case OVDT_LLONG: {
        long long v = 0;
        list->GetLLongAt(i, &v);
        out->AppendLLong(v);
        break;
      }
      case OVDT_BUFFER: {
        IOVBuffer* b = nullptr;
        list->GetAt(i, &b);
        if (b) {
          out->Append(b);
          b->Release();
        }
        break;
      }
      case OVDT_KEYVALUE: {
        IOVData* d = nullptr;
        list->GetAt(i, &d);
        if (d) {
          ok = ResolveBag(d, depth + 1);
          out->Append(d);
          d->Release();
        }
        break;
      }
      case OVDT_RESULTSET: {
        IOVArray* a = nullptr;
        list->GetAt(i, &a);
        if (a) {
          IOVArray* resolved = ResolveList(a, depth + 1);
          ok = resolved != nullptr;
          if (resolved) {
            out->Append(resolved);
            resolved->Release();
          }
          a->Release();
        }
        break;
      }
      default:
        break;
    }
  }
  if (!ok) {
    out->Release();
    return nullptr;
  }
  return out;
}

// Changes the bag in place: nested bags by recursion, lists by swapping in the copy from
// ResolveList. On false, the entries handled so far keep their new texts.
bool ResolveBag(IOVData* bag, int depth) {
  if (depth > kMaxDepth) return false;
  for (UINT i = 0; i < bag->GetCount(); ++i) {
    const char* key = bag->GetKeyAt(i);
    switch (bag->GetType(key)) {
      case OVDT_STRING: {
        COVBSTR s;
        bag->GetString(key, &s);
        COVStringW resolved = ResolveLabels(COVStringW(s));
        if (resolved != COVStringW(s)) bag->SetString(key, resolved);
        break;
      }
      case OVDT_KEYVALUE: {
        IOVData* d = nullptr;
        bag->GetKeyValue(key, &d);
        if (d) {
          bool ok = ResolveBag(d, depth + 1);
          d->Release();
          if (!ok) return false;
        }
        break;
      }
      case OVDT_RESULTSET: {
        IOVArray* a = nullptr;
        bag->GetResultSet(key, &a);
        if (a) {
          IOVArray* resolved = ResolveList(a, depth + 1);
          a->Release();
          if (!resolved) return false;
          bag->SetResultSet(key, resolved);
          resolved->Release();
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

}  // namespace

namespace Util {
namespace Convert {

BOOL ConvertXMLToOVData(LPCWSTR xmlPath, IOVData* data, LPCWSTR specialLabel) {
  if (!xmlPath || !data) return FALSE;
  std::string path;
  // A path that IsFileSystemFile accepts is resolved by ResolvePath; any other has to be absolute,
  // since a relative one would depend on the working directory.
  if (::FS::IsFileSystemFile(xmlPath)) {
    if (!::FS::ResolvePath(xmlPath, &path)) return FALSE;
  } else {
    path = Utf16ToUtf8(xmlPath);
    if (path.empty() || path[0] != '/') return FALSE;
  }
  std::string text;
  if (!ReadWhole(path, &text)) return FALSE;
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions);
  if (!doc) return FALSE;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  // The work goes into a separate bag so that a failure in parsing or in the label step leaves
  // data untouched.
  IOVData* fresh = nullptr;
  bool ok = root && SUCCEEDED(Util::Data::CreateOVData(&fresh)) && FillBag(root, fresh, 0);
  xmlFreeDoc(doc);
  if (ok && specialLabel && *specialLabel) ok = ConvertOVDataSpecialLabel(fresh, specialLabel);
  if (ok) ok = SUCCEEDED(fresh->CopyTo(data));
  if (fresh) fresh->Release();
  return ok ? TRUE : FALSE;
}

BOOL ConvertOVDataSpecialLabel(IOVData* data, LPCWSTR label) {
  if (!data || !label) return FALSE;
  // One label set is known here; another name returns FALSE and changes nothing, which also makes
  // ConvertXMLToOVData fail.
  if (COVStringW(label) != u"platform") return FALSE;
  return ResolveBag(data, 0) ? TRUE : FALSE;
}

}  // namespace Convert
}  // namespace Util
