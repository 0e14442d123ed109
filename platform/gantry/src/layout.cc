// The xtml layout loader: "<File>.xml|<Id>" through Mainstay's file system,
// parsed with libxml2 (no network, no entity expansion).
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

#include "gantry/gantry_util.h"
#include "kinds.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"
#include "window.h"
#include "xml_util.h"

namespace gantry {
namespace {

// Here line is the layout file's line, written into the text, while rec.line is the place in this
// source. Zero means that no layout line applies, as when the file could not be read.
void LogLayoutError(const std::string& file, long line, const std::string& reason) {
  OVLogRecord rec;
  rec.file = u"layout.cc";
  rec.function = u"Util::Gantry::RawCreateGantryElementByXtml";
  rec.level = 1;
  rec.line = __LINE__;
  const std::string text = file + ":" + std::to_string(line) + ": " + reason;
  // The text is passed as an argument to %hs, so a percent sign in a file name or tag is printed
  // and not taken as a format.
  OVLog_DoOVLogW(&rec, u"Gantry", u"%hs", text.c_str());
}

bool IsElementNode(xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }

// Turns an XML node into an element tree, depth first and all or nothing. One sheet is shared by
// the nodes built here, which keep it alive through their shared_ptr after loading is over.
class Builder {
 public:
  Builder(std::string file, std::shared_ptr<StyleSheet> styles) : m_file(std::move(file)), m_styles(std::move(styles)) {}

  // Builds the element of node (and its descendants); a reference for the
  // caller, or null with the reason logged.
  IGantryElement* Build(xmlNode* node) {
    const std::string tag = XmlTag(node);
    CComPtr<IGantryElement> element;
    if (tag == "Custom") {
      const std::string cls = XmlProp(node, "class");
      GUID clsid;
      if (!GuidFromString(cls.c_str(), &clsid)) return Fail(node, "custom element without a class id");
      if (FAILED(Util::Gantry::CreateObject(clsid, IID_IGantryElement, reinterpret_cast<void**>(&element))) ||
          !element)
        return Fail(node, "custom class " + cls + " cannot be made");
      // An inner node that exists already gets the file's styles before Create runs. A node
      // without a sheet takes its parent's in Element::Attach.
      if (Element* inner = InnerOf(element)) inner->styles = m_styles;
      CComPtr<IOVData> attrs;
      Util::Data::CreateOVData(&attrs);
      // A custom element gets its attributes as strings in one data object passed to Create, not
      // one by one through SetAttr.
      for (xmlAttr* a = node->properties; a; a = a->next) {
        const std::string key = reinterpret_cast<const char*>(a->name);
        if (key == "class") continue;
        attrs->SetString(key.c_str(), U16(XmlProp(node, key.c_str())).c_str());
      }
      element->Create(nullptr, attrs);
    } else {
      Kind kind;
      if (!KindFromTag(tag, &kind)) return Fail(node, "unknown element <" + tag + ">");
      // Attach takes over the reference that CreateStockElement made for its caller; a plain
      // assignment would add a second one and leak the element.
      element.Attach(CreateStockElement(kind));
      Element* e = Element::From(element);
      // Set before the first attribute, so whatever SetAttr sets off can already resolve looks
      // from the file's styles.
      e->styles = m_styles;
      // The name first, so that messages raised by later attributes carry it.
      const std::string name = XmlProp(node, "name");
      if (!name.empty()) e->SetAttr("name", name);
      for (xmlAttr* a = node->properties; a; a = a->next) {
        const std::string key = reinterpret_cast<const char*>(a->name);
        if (key == "name") continue;
        e->SetAttr(key, XmlProp(node, key.c_str()));
      }
    }
    // Looked up after Create, so that an inner node made during Create is found too. It stays null
    // for a custom element without one.
    Element* self = InnerOf(element);
    for (xmlNode* c = node->children; c; c = c->next) {
      if (!IsElementNode(c)) continue;
      CComPtr<IGantryElement> child;
      child.Attach(Build(c));
      // The failing descendant has logged its reason already. Returning here lets the smart
      // pointers release the part of the tree built so far.
      if (!child) return nullptr;
      Element* ce = InnerOf(child);
      // A list item directly under a combo box becomes one of its entries and skips AppendChild.
      // Under another parent it is added like an ordinary child.
      if (self && self->kind == Kind::ComboBox && ce && ce->kind == Kind::ListItem) {
        static_cast<ComboElement*>(self)->AddItem(child);
        continue;
      }
      // Element::Window looks for a window at the root of a tree, so one further down would not be
      // found by its own descendants.
      if (ce && (ce->kind == Kind::Window || ce->kind == Kind::Tip))
        return Fail(c, "a window cannot be a child element");
      if (FAILED(element->AppendChild(child))) return Fail(c, "element cannot be added");
    }
    // The selection attribute was stored before any item existed, so it is applied once the
    // children are in. Missing or non-numeric text leaves the selection as it is.
    if (self && self->kind == Kind::ComboBox) {
      LONG sel;
      if (ParseLong(self->Attr("selection"), &sel)) static_cast<ComboElement*>(self)->SetCurSel(sel);
    }
    // Hands the reference to the caller without releasing it.
    return element.Detach();
  }

 private:
  static Element* InnerOf(IGantryElement* e) { return Element::From(e); }

  // Returns null so that callers can log and leave in a single return statement.
  IGantryElement* Fail(xmlNode* node, const std::string& reason) {
    LogLayoutError(m_file, xmlGetLineNo(node), reason);
    return nullptr;
  }

  std::string m_file;
  std::shared_ptr<StyleSheet> m_styles;
};

}  // namespace

// Loads "file|id"; see Util::Gantry::RawCreateGantryElementByXtml.
HRESULT LoadLayout(const std::u16string& reference, IGantryElement** out) {
  // Splits at the first bar: "a.xml|Main" has bar 5, path "a.xml" and id "Main". "|Main" and
  // "a.xml|" are refused, as both halves must be non-empty.
  const size_t bar = reference.find(u'|');
  if (bar == std::u16string::npos || bar == 0 || bar + 1 == reference.size()) return E_INVALIDARG;
  const std::u16string path = reference.substr(0, bar);
  const std::string id = U8(reference.substr(bar + 1));
  const std::string file = U8(path);
  std::string bytes;
  HRESULT hr = ReadVirtualFile(path, &bytes);
  if (FAILED(hr)) {
    LogLayoutError(file, 0, "cannot be read");
    // A read failure keeps its own code, while the failures after it return E_FAIL.
    return hr;
  }
  long line = 0;
  std::string reason;
  // The tree is freed when doc goes out of scope, so whatever outlives this call must be a copied
  // string, as XmlProp returns, and not a node pointer.
  XmlDocPtr doc = ParseXml(bytes, file, &line, &reason);
  if (!doc) {
    LogLayoutError(file, line, "not well-formed XML: " + reason);
    return E_FAIL;
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || XmlTag(root) != "Gantry") {
    LogLayoutError(file, root ? xmlGetLineNo(root) : 0, "the root element is not <Gantry>");
    return E_FAIL;
  }
  auto styles = std::make_shared<StyleSheet>();
  // Styles are read before any element is built, so a Style may stand after the element that uses
  // it.
  ReadStyles(root, styles.get());
  for (xmlNode* n = root->children; n; n = n->next) {
    // Looks at direct children of the root, and the first match wins; a later element with the
    // same name is not reached.
    if (!IsElementNode(n) || XmlTag(n) == "Style" || XmlProp(n, "name") != id) continue;
    Builder builder(file, styles);
    IGantryElement* element = builder.Build(n);
    if (!element) return E_FAIL;
    *out = element;
    return S_OK;
  }
  LogLayoutError(file, 0, "no top-level element named " + id);
  return E_FAIL;
}

// Data is appended to bytes, so the caller passes an empty string to get just the file.
HRESULT ReadVirtualFile(const std::u16string& path, std::string* bytes) {
  CComPtr<IOVFile> f;
  HRESULT hr = FS::CreateFileW(path.c_str(), FS::OVFILE_READ, &f);
  // An open that reports success but yields no file is turned into E_FAIL, so f can be used below.
  if (FAILED(hr) || !f) return FAILED(hr) ? hr : E_FAIL;
  char buf[16384];
  UINT got = 0;
  while (SUCCEEDED(f->Read(buf, sizeof buf, &got)) && got > 0) bytes->append(buf, got);
  return S_OK;
}

// The encoding given here overrides the one the document declares. libxml2's own error printing is
// switched off, and the caller gets line and reason to log instead; both stay untouched on
// success.
XmlDocPtr ParseXml(const std::string& bytes, const std::string& name, long* line, std::string* reason) {
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
  if (!doc) {
    // libxml2 ends its messages with a newline, which is stripped to keep the log entry on one
    // line.
    const xmlError* err = xmlGetLastError();
    *line = err ? err->line : 0;
    *reason = err && err->message ? err->message : "";
    while (!reason->empty() && reason->back() == '\n') reason->pop_back();
  }
  return XmlDocPtr(doc, xmlFreeDoc);
}

// xmlGetProp returns an allocated copy, freed here with xmlFree. A missing attribute and an empty
// one both give an empty string, so callers cannot tell them apart.
std::string XmlProp(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!v) return std::string();
  std::string s = reinterpret_cast<const char*>(v);
  xmlFree(v);
  return s;
}

std::string XmlTag(xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Collects the Style elements directly under parent. One that carries both a name and a kind is
// stored in both tables.
void ReadStyles(xmlNode* parent, StyleSheet* sheet) {
  for (xmlNode* n = parent->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || XmlTag(n) != "Style") continue;
    std::map<std::string, std::string> props;
    for (xmlAttr* a = n->properties; a; a = a->next) {
      const std::string key = reinterpret_cast<const char*>(a->name);
      // These two are the table keys and not properties; the rest, such as "background.hover", is
      // kept as written for Element::Look.
      if (key != "name" && key != "kind") props[key] = XmlProp(n, key.c_str());
    }
    const std::string name = XmlProp(n, "name");
    const std::string kind = XmlProp(n, "kind");
    // Replaces the whole entry: a second Style of the same name does not merge with the first.
    if (!name.empty()) sheet->byName[name] = props;
    if (!kind.empty()) sheet->byKind[kind] = props;
  }
}

}  // namespace gantry
