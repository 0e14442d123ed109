/*
 * Keeps an XML document as a libxml2 tree plus two pointers, parent and main, that mark the place
 * where reads and edits happen. Text comes in as UTF-16, is turned into UTF-8 for libxml2 and is
 * turned back on the way out. SetDoc and Load parse first and swap the new tree in through
 * Impl::Reset only on success; Reset also clears the position, so neither pointer is left aimed at
 * a freed node. Save writes what GetDoc builds: the kept prolog, then the top-level nodes in
 * order.
 */
#include "cmarkup/Markup.h"

#include <libxml/chvalid.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <string>

namespace {

std::string U8(LPCWSTR text) { return text ? Util::Convert::Utf8FromWS(text).str() : std::string(); }
COVStringW W(const xmlChar* text) {
  return text ? Util::Convert::Utf8ToWS(reinterpret_cast<const char*>(text)) : COVStringW();
}
// Borrows the string's buffer, so the string must outlive the use. A temporary, as in X(U8(name)),
// lasts to the end of the full expression, which is enough for a call argument.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// XML_PARSE_NOENT is left out, so the parser does not replace entity references with their
// content.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

// Whether the text can stand in a document: well-formed UTF-8 of characters
// XML allows (no control characters other than tab, line feed and carriage
// return, no U+FFFE/U+FFFF). The kit would write the others as they are, and
// the saved document would no longer load.
bool IsXmlText(const std::string& s) {
  const xmlChar* p = X(s);
  int left = static_cast<int>(s.size());
  while (left > 0) {
    // Goes in as the bytes available and comes back as the bytes the character took: for U+00E9
    // alone it is 2 both ways, and left drops to 0. Empty text skips the loop and is accepted.
    int len = left;
    const int c = xmlGetUTF8Char(p, &len);
    if (c < 0 || len <= 0 || !xmlIsChar(static_cast<unsigned int>(c))) return false;
    p += len;
    left -= len;
  }
  return true;
}

// Tests n itself first, so a caller that wants to move on passes n->next.
xmlNodePtr NextElement(xmlNodePtr n) {
  while (n && n->type != XML_ELEMENT_NODE) n = n->next;
  return n;
}

}  // namespace

struct CMarkup::Impl {
  xmlDocPtr doc = nullptr;
  std::string prolog;         // text before the root, written by Save
  xmlNodePtr parent = nullptr;  // null: the top level
  // Null means before the first child: FindElem then starts at the first child, while AddElem
  // appends after the last.
  xmlNodePtr main = nullptr;    // the current element

  // Takes ownership of d. The position must go with the old tree, since both pointers refer to its
  // nodes.
  void Reset(xmlDocPtr d, std::string p) {
    if (doc) xmlFreeDoc(doc);
    doc = d;
    prolog = std::move(p);
    parent = nullptr;
    main = nullptr;
  }
  xmlNodePtr FirstChild() const {
    return NextElement(parent ? parent->children : (doc ? doc->children : nullptr));
  }
};

CMarkup::CMarkup() : impl_(new Impl) {
  impl_->doc = xmlNewDoc(X("1.0"));
}

CMarkup::~CMarkup() {
  impl_->Reset(nullptr, std::string());
  delete impl_;
}

bool CMarkup::SetDoc(LPCWSTR text) {
  const std::string s = U8(text);
  // A prolog only: keep it as text before the elements that will be added,
  // once it is known to make a well-formed document with a root after it
  // (else every document written from here on would fail to load).
  if (s.find('<') == std::string::npos || (s.find("<?") == s.find('<') && s.find('<', s.find("?>")) == std::string::npos)) {
    // "garbage" becomes "garbage<r/>", which does not parse, so the call fails before the current
    // document is touched; empty text becomes "<r/>" and is accepted.
    const std::string probe = s + "<r/>";
    xmlDocPtr p = xmlReadMemory(probe.data(), static_cast<int>(probe.size()), nullptr, "UTF-8", kParseOptions);
    if (!p) return false;
    xmlFreeDoc(p);
    impl_->Reset(xmlNewDoc(X("1.0")), s);
    return true;
  }
  // The text is UTF-8 by now whatever its declaration names, so the encoding is given here to
  // override the declared one.
  xmlDocPtr d = xmlReadMemory(s.data(), static_cast<int>(s.size()), nullptr, "UTF-8", kParseOptions);
  if (!d) return false;
  impl_->Reset(d, std::string());
  return true;
}

COVStringW CMarkup::GetDoc() const {
  std::string out = impl_->prolog;
  for (xmlNodePtr n = impl_->doc ? impl_->doc->children : nullptr; n; n = n->next) {
    xmlBufferPtr buf = xmlBufferCreate();
    // Dumping node by node writes no XML declaration, so one kept in the prolog is not doubled.
    xmlNodeDump(buf, impl_->doc, n, 0, 1);
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    out += "\r\n";
    xmlBufferFree(buf);
  }
  return Util::Convert::Utf8ToWS(out.c_str(), static_cast<int>(out.size()));
}

bool CMarkup::Load(LPCWSTR path) {
  // No encoding is given, so libxml2 works it out from the file itself.
  xmlDocPtr d = xmlReadFile(U8(path).c_str(), nullptr, kParseOptions);
  if (!d) return false;
  impl_->Reset(d, std::string());
  return true;
}

bool CMarkup::Save(LPCWSTR path) const {
  const std::string text = GetDoc().ToUtf8();
  FILE* f = std::fopen(U8(path).c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  // fclose stands on the left of && so that the file is closed even after a failed write or flush.
  return std::fclose(f) == 0 && ok;
}

bool CMarkup::AddElem(LPCWSTR name, LPCWSTR data) {
  const std::string n = U8(name), text = U8(data);
  if (n.empty() || xmlValidateNCName(X(n), 0) != 0 || !IsXmlText(text)) return false;
  // Created without content because xmlNewDocNode would read an & in it as the start of an entity
  // reference; xmlNodeAddContent takes the text literally.
  xmlNodePtr node = xmlNewDocNode(impl_->doc, nullptr, X(n), nullptr);
  if (!node) return false;
  if (!text.empty()) xmlNodeAddContent(node, X(text));
  if (!impl_->parent) {
    if (xmlDocGetRootElement(impl_->doc)) {
      // The node is not linked into the tree yet, so xmlFreeDoc would not release it later.
      xmlFreeNode(node);
      return false;
    }
    xmlDocSetRootElement(impl_->doc, node);
  } else if (impl_->main) {
    // With children A and B and A current, a new C gives A, C, B; with none current it lands after
    // B.
    xmlAddNextSibling(impl_->main, node);
  } else {
    xmlAddChild(impl_->parent, node);
  }
  impl_->main = node;
  return true;
}

bool CMarkup::FindElem(LPCWSTR name) {
  const std::string n = U8(name);
  // The current element itself is not tested, so repeated calls with one name walk through the
  // matching siblings.
  xmlNodePtr start = impl_->main ? NextElement(impl_->main->next) : impl_->FirstChild();
  for (xmlNodePtr e = start; e; e = NextElement(e->next)) {
    if (n.empty() || n == reinterpret_cast<const char*>(e->name)) {
      impl_->main = e;
      return true;
    }
  }
  return false;
}

bool CMarkup::IntoElem() {
  if (!impl_->main) return false;
  impl_->parent = impl_->main;
  impl_->main = nullptr;
  return true;
}

bool CMarkup::OutOfElem() {
  if (!impl_->parent) return false;
  impl_->main = impl_->parent;
  xmlNodePtr up = impl_->parent->parent;
  // The root's parent is the document node, not an element, so leaving the root's children sets
  // parent back to null, the top level.
  impl_->parent = up && up->type == XML_ELEMENT_NODE ? up : nullptr;
  return true;
}

void CMarkup::ResetPos() {
  impl_->parent = nullptr;
  impl_->main = nullptr;
}

bool CMarkup::SetAttrib(LPCWSTR name, LPCWSTR value) {
  const std::string n = U8(name);
  const std::string v = U8(value);
  if (!impl_->main || n.empty() || xmlValidateNCName(X(n), 0) != 0 || !IsXmlText(v)) return false;
  return xmlSetProp(impl_->main, X(n), X(v)) != nullptr;
}

bool CMarkup::SetAttrib(LPCWSTR name, int value) {
  COVStringW v;
  v.Format(u"%d", value);
  return SetAttrib(name, v.GetString());
}

bool CMarkup::SetData(LPCWSTR data) {
  const std::string text = U8(data);
  if (!impl_->main || !IsXmlText(text)) return false;
  // Replaces the content; the kit escapes markup characters on output.
  xmlNodeSetContent(impl_->main, nullptr);
  // Appended literally, as in AddElem. Clearing the old content above also removed child elements.
  if (!text.empty()) xmlNodeAddContent(impl_->main, X(text));
  return true;
}

COVStringW CMarkup::GetAttrib(LPCWSTR name) const {
  if (!impl_->main) return COVStringW();
  // xmlGetProp returns a copy to be freed here, or null when the attribute is missing, which then
  // reads the same as an empty value.
  xmlChar* v = xmlGetProp(impl_->main, X(U8(name)));
  COVStringW out = W(v);
  xmlFree(v);
  return out;
}

COVStringW CMarkup::GetData() const {
  if (!impl_->main) return COVStringW();
  // Joins the text of all descendants: <a>x<b>y</b></a> gives "xy".
  xmlChar* v = xmlNodeGetContent(impl_->main);
  COVStringW out = W(v);
  xmlFree(v);
  return out;
}

COVStringW CMarkup::GetTagName() const {
  return impl_->main ? W(impl_->main->name) : COVStringW();
}
