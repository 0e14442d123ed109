// Util::Gantry, Util::Metadata, the framework's own objects (font, image),
// DPI and the automation values.
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "gantry/gantry_dpi.h"
#include "gantry/gantry_object.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_variant.h"
#include "gantry/gantry_window.h"
#include "kinds.h"
#include "mainstay/OVFile.h"
#include "window.h"
#include "xml_util.h"

const IID IID_IGantryFont = {0x208308FE, 0xCD22, 0x4420, {0xBF, 0x71, 0x80, 0x39, 0x6E, 0x32, 0x61, 0x81}};
// The class id is the interface id itself, so one GUID both names the font class in CreateObject
// and asks for its interface.
const CLSID CLSID_GantryFont = IID_IGantryFont;
const IID IID_IGantryImage = {0x40C0A0B4, 0x33E3, 0x4091, {0xAE, 0x36, 0x91, 0x8F, 0x9C, 0x09, 0xE3, 0x50}};
const CLSID CLSID_GantryImage = IID_IGantryImage;
const IID IID_IGantryEventListener = {0x5E0B6C3A, 0x1F5D, 0x4C8E, {0xA1, 0xB2, 0x7C, 0x6D, 0x5E, 0x4F, 0x3A, 0x21}};
const IID IID_IGantryElementDestroyListener = {0x5E0B6C3A, 0x1F5D, 0x4C8E, {0xA1, 0xB2, 0x7C, 0x6D, 0x5E, 0x4F, 0x3A, 0x22}};
const IID IID_IGantryMessageListener = {0x5E0B6C3A, 0x1F5D, 0x4C8E, {0xA1, 0xB2, 0x7C, 0x6D, 0x5E, 0x4F, 0x3A, 0x23}};
const IID IID_IGantryEventSupporter = {0x6CCBBC7B, 0x5C0A, 0x49AA, {0xB1, 0x99, 0x67, 0x33, 0xFD, 0xCD, 0x7D, 0xD4}};
const IID IID_IGantryMessageSupporter = {0x85675A56, 0xF6F5, 0x4D26, {0x83, 0x34, 0x88, 0x8F, 0xF3, 0x1D, 0xDE, 0x43}};
const IID IID_IGantryMessageHandler = {0x24A92AD1, 0xD975, 0x4DA9, {0x91, 0xB8, 0x9E, 0x9D, 0xA9, 0xEA, 0x9C, 0x3B}};

namespace gantry {
HRESULT LoadLayout(const std::u16string& reference, IGantryElement** out);

namespace {

// Starts as DejaVu Sans, size 9, weight 400. TransMd2GantryElement sets only what its description
// holds, so missing keys leave these values.
class Font : public TGantryObject<IGantryFont> {
 public:
  Font() : TGantryObject(IID_IGantryFont) {}
  HRESULT SetFace(LPCWSTR face) override {
    m_face = U16(face);
    return S_OK;
  }
  HRESULT GetFace(BSTR* out) override { return impl::OutString(m_face, out); }
  HRESULT SetSize(float points) override {
    // Negated so that NaN is refused along with zero and negative sizes; the old size then stays.
    if (!(points > 0)) return E_INVALIDARG;
    m_size = points;
    return S_OK;
  }
  float GetSize() override { return m_size; }
  HRESULT SetWeight(LONG weight) override {
    m_weight = weight;
    return S_OK;
  }
  LONG GetWeight() override { return m_weight; }

 private:
  std::u16string m_face = u"DejaVu Sans";
  float m_size = 9;
  LONG m_weight = 400;
};

// Keeps the bytes as they were loaded, without decoding or checking them. m_bytes is replaced as
// the last step, so a load that returns an error leaves the earlier image in place.
class Image : public TGantryObject<IGantryImage> {
 public:
  Image() : TGantryObject(IID_IGantryImage) {}
  HRESULT LoadFromBuffer(IOVBuffer* buffer) override {
    if (!buffer || !buffer->GetSize()) return E_INVALIDARG;
    CComPtr<IOVBuffer> copy;
    Util::Data::CreateOVBuffer(&copy);
    copy->SetData(buffer->GetData(), buffer->GetSize());
    m_bytes = copy;
    return S_OK;
  }
  HRESULT LoadFromFile(LPCWSTR path) override {
    std::string bytes;
    HRESULT hr = ReadVirtualFile(U16(path), &bytes);
    if (FAILED(hr)) return hr;
    // A file can be read without error and still hold nothing, so emptiness needs its own test.
    if (bytes.empty()) return E_FAIL;
    CComPtr<IOVBuffer> b;
    Util::Data::CreateOVBuffer(&b);
    b->SetData(bytes.data(), static_cast<UINT>(bytes.size()));
    m_bytes = b;
    return S_OK;
  }
  HRESULT GetBuffer(IOVBuffer** out) override {
    if (!out) return E_POINTER;
    *out = m_bytes;
    // The raw pointer stored in out carries no reference of its own; this adds the one the caller
    // must release. With nothing loaded, out is null and the result is S_FALSE, which SUCCEEDED
    // accepts.
    if (m_bytes) m_bytes->AddRef();
    return m_bytes ? S_OK : S_FALSE;
  }

 private:
  CComPtr<IOVBuffer> m_bytes;
};

Util::Gantry::PFN_CustomObjectFactory g_factory = nullptr;

// Gives std::map the order it needs. The order itself has no meaning, but two ids count as the
// same key only when all their bytes match.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

std::map<GUID, Util::Gantry::ObjectMaker, GuidLess>& Classes() {
  // Allocated once and never deleted, so the table can still be used while other static objects
  // are being destroyed.
  static auto* m = new std::map<GUID, Util::Gantry::ObjectMaker, GuidLess>;
  return *m;
}

// Stock elements by class id: the kind interfaces name their kinds.
bool StockKindOf(REFCLSID clsid, Kind* kind) {
  // Several ids may lead to one kind: the control, frame and element ids all make a Frame. Without
  // a match kind is left unset, so callers must look at the result first.
  static const std::pair<const IID*, Kind> table[] = {
      {&IID_IGantryControl, Kind::Frame},     {&IID_IGantryFrame, Kind::Frame},
      {&IID_IGantryElement, Kind::Frame},     {&IID_IGantryButton, Kind::Button},
      {&IID_IGantryText, Kind::Text},         {&IID_IGantryPicture, Kind::Picture},
      {&IID_IGantryEdit, Kind::Edit},         {&IID_IGantryComboBox, Kind::ComboBox},
      {&IID_IGantryListItem, Kind::ListItem}, {&IID_IGantryCheckBox, Kind::CheckBox},
      {&IID_IGantrySlider, Kind::Slider},     {&IID_IGantryStackPanel, Kind::StackPanel},
      {&IID_IGantryNativeHost, Kind::NativeHost}, {&IID_IGantryWebControl, Kind::Web},
      {&IID_IGantryWindow, Kind::Window},     {&CLSID_GantryTip, Kind::Tip},
  };
  for (auto& t : table) {
    if (*t.first == clsid) {
      *kind = t.second;
      return true;
    }
  }
  return false;
}

int g_dpi = 96;
// Scaling is ignored while this is above zero. It is a count rather than a flag, so that an inner
// helper's end does not switch scaling back on for the outer one.
int g_ignore = 0;

// Works in double, so the product cannot overflow a LONG, and rounds halves away from zero: 10 at
// 120 DPI is 10 * 120 / 96 = 12.5 and gives 13, while -10 gives -13.
LONG MulDivRound(LONG v, int num, int den) {
  return static_cast<LONG>(std::lround(static_cast<double>(v) * num / den));
}

}  // namespace
}  // namespace gantry

using namespace gantry;

namespace Util {
namespace Gantry {

void SetCustomObjectFactory(PFN_CustomObjectFactory factory) { g_factory = factory; }

// Builds the tree first and attaches it to the parent only if there is one. On failure root stays
// null and the tree's reference is released by the smart pointer; on success Detach passes that
// reference to the caller.
HRESULT RawCreateGantryElementByXtml(LPCWSTR layout, IGantryElement** root, IGantryElement* parent, IOVCore*,
                                     DWORD) {
  if (!root) return E_POINTER;
  *root = nullptr;
  if (!layout) return E_INVALIDARG;
  CComPtr<IGantryElement> tree;
  HRESULT hr = LoadLayout(layout, &tree);
  if (FAILED(hr)) return hr;
  if (parent) {
    hr = tree->Create(parent, nullptr);
    if (FAILED(hr)) return hr;
  }
  *root = tree.Detach();
  return S_OK;
}

HRESULT MoveFocus(IGantryElement* from, BOOL forward) {
  Element* e = from ? Element::From(from) : nullptr;
  // A null, destroyed or windowless element ends up as a null window here, and one test below
  // refuses them all.
  WindowElement* w = e && !e->destroyed ? e->Window() : nullptr;
  if (!w) return E_INVALIDARG;
  w->MoveFocus(forward != FALSE, e);
  return S_OK;
}

void EndModalRuns(BOOL ending) { WindowElement::EndModalRuns(ending != FALSE); }

// Looks in a fixed order: stock elements, font and image, registered classes, then the custom
// factory. RegisterClass therefore cannot replace a stock class, and the factory is asked only
// about ids that nothing before it knows.
HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<IUnknown> object;
  Kind kind;
  if (StockKindOf(clsid, &kind)) {
    // Attach takes over the new object's reference without adding one. QueryInterface below adds
    // the caller's, so an object lacking the requested interface is released on return.
    object.Attach(CreateStockElement(kind));
  } else if (clsid == CLSID_GantryFont) {
    object.Attach(static_cast<IGantryFont*>(new Font));
  } else if (clsid == CLSID_GantryImage) {
    object.Attach(static_cast<IGantryImage*>(new Image));
  } else {
    auto it = Classes().find(clsid);
    if (it != Classes().end()) return it->second(iid, out);
    // Success needs both a true result and an object. Otherwise out is cleared again, since the
    // factory may have written to it.
    if (g_factory && g_factory(clsid, iid, out) && *out) return S_OK;
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(iid, out);
}

// An empty maker removes the class; registering an id again replaces its maker.
void RegisterClass(REFCLSID clsid, ObjectMaker maker) {
  if (maker) Classes()[clsid] = std::move(maker);
  else Classes().erase(clsid);
}

// Tells whether a live COM object is an element not yet destroyed. The pointer must still be
// valid, because it is called to find out.
BOOL IsValidGantryElement(IUnknown* element) {
  if (!element) return FALSE;
  CComPtr<IGantryElement> e;
  if (FAILED(element->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&e))) || !e) return FALSE;
  return e->IsDestroyed() ? FALSE : TRUE;
}

// No match gives S_FALSE with a null window, which SUCCEEDED accepts, so callers must test the
// pointer too, as ShowWindow does.
HRESULT FindWindowByHWND(HWND hwnd, IGantryElement** window) {
  if (!window) return E_POINTER;
  *window = nullptr;
  if (!hwnd) return E_INVALIDARG;
  for (WindowElement* w : AllWindows()) {
    if (w->destroyed) continue;
    // A window answers with its peer's handle while it has a peer and with its own number
    // otherwise, so a handle taken before the peer was made no longer matches.
    if (w->Handle() == hwnd) {
      *window = w->Face();
      (*window)->AddRef();
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT GetDesktopRect(RECT* rect) {
  if (!rect) return E_POINTER;
  if (Renderer* r = GetRenderer()) {
    RECT screen;
    // The renderer reports pixels, and callers get unscaled units unless scaling is ignored: 1920
    // x 1080 at 144 DPI becomes 1280 x 720.
    if (r->DesktopRect(&screen)) {
      *rect = DPI::UnscaleRECT(screen);
      if (DPI::IsScaleIgnore()) *rect = screen;
      return S_OK;
    }
  }
  *rect = {0, 0, 1920, 1080};
  // The fallback is in unscaled units, so here the ignore case is the one that needs converting,
  // the reverse of the branch above.
  if (DPI::IsScaleIgnore()) *rect = DPI::ScaleRECT(*rect);
  return S_OK;
}

HRESULT GetCursorPos(POINT* point) {
  if (!point) return E_POINTER;
  Renderer* r = GetRenderer();
  POINT p;
  // There is no fallback position: without a renderer or an answer from it the call fails and
  // point is left as it was.
  if (!r || !r->CursorPos(&p)) return E_FAIL;
  if (!DPI::IsScaleIgnore()) {
    p.x = DPI::UnscaleLONG(p.x);
    p.y = DPI::UnscaleLONG(p.y);
  }
  *point = p;
  return S_OK;
}

namespace DPI {
UINT GetDPIX() { return static_cast<UINT>(g_dpi); }
UINT GetDPIY() { return static_cast<UINT>(g_dpi); }
// Values below 48, zero included, fall back to 96. This also keeps the divisor in UnscaleLONG from
// being zero.
void SetDPI(UINT dpi) { g_dpi = dpi < 48 ? 96 : static_cast<int>(dpi); }
LONG ScaleX(LONG x) { return MulDivRound(x, g_dpi, 96); }
LONG ScaleY(LONG y) { return MulDivRound(y, g_dpi, 96); }
SIZE ScaleSIZE(SIZE s) { return {ScaleX(s.cx), ScaleY(s.cy)}; }
// Edges are scaled one by one, so rectangles that touch still touch, though equal widths may
// differ: at 120 DPI 0 to 2 becomes 0 to 3, and 2 to 4 becomes 3 to 5.
RECT ScaleRECT(const RECT& r) { return {ScaleX(r.left), ScaleY(r.top), ScaleX(r.right), ScaleY(r.bottom)}; }
// Not an exact inverse because both ways round: at 72 DPI 2 scales to 2 (from 1.5), which unscales
// to 3 (from 2.67).
LONG UnscaleLONG(LONG v) { return MulDivRound(v, 96, g_dpi); }
SIZE UnscaleSIZE(SIZE s) { return {UnscaleLONG(s.cx), UnscaleLONG(s.cy)}; }
RECT UnscaleRECT(const RECT& r) {
  return {UnscaleLONG(r.left), UnscaleLONG(r.top), UnscaleLONG(r.right), UnscaleLONG(r.bottom)};
}
BOOL IsScaleIgnore() { return g_ignore > 0 ? TRUE : FALSE; }
// Changes the message in place, so it must run just once for each message. It does not look at the
// ignore count.
void HandleMessageScale(GantryMessage* m) {
  if (!m) return;
  m->x = UnscaleLONG(m->x);
  m->y = UnscaleLONG(m->y);
}
LONG GetWindowPixelScale(HWND window) {
  Renderer* r = GetRenderer();
  const int scale = r && window ? r->WindowPixelScale(window) : 0;
  // Never below 1, so callers can multiply or divide by it even without a renderer or window.
  return scale > 0 ? scale : 1;
}
}  // namespace DPI

}  // namespace Gantry

namespace Metadata {

// Reads by the stored type and converts to LONG. A missing key and an unsuitable type give
// different errors, and out is written only on success.
HRESULT Get(IOVData* bag, const char* key, LONG* out) {
  if (!bag || !key || !out) return E_POINTER;
  switch (bag->GetType(key)) {
    case OVDT_TYPE_BEGIN: return OV_E_NOTFOUND;
    case OVDT_CHAR: { char v; bag->GetChar(key, &v); *out = v; return S_OK; }
    case OVDT_UCHAR: { unsigned char v; bag->GetUChar(key, &v); *out = v; return S_OK; }
    case OVDT_SHORT: { short v; bag->GetShort(key, &v); *out = v; return S_OK; }
    case OVDT_USHORT: { unsigned short v; bag->GetUShort(key, &v); *out = v; return S_OK; }
    case OVDT_INT: { int v; bag->GetInt(key, &v); *out = v; return S_OK; }
    case OVDT_UINT: { unsigned int v; bag->GetUInt(key, &v); *out = static_cast<LONG>(v); return S_OK; }
    case OVDT_LLONG: { long long v; bag->GetLLong(key, &v); *out = static_cast<LONG>(v); return S_OK; }
    case OVDT_ULLONG: { unsigned long long v; bag->GetULLong(key, &v); *out = static_cast<LONG>(v); return S_OK; }
    // The cast drops the fraction, so 10.9 reads as 10. TransMd2GantryElement reads a font's size
    // again for this reason.
    case OVDT_FLOAT: { float v; bag->GetFloat(key, &v); *out = static_cast<LONG>(v); return S_OK; }
    case OVDT_DOUBLE: { double v; bag->GetDouble(key, &v); *out = static_cast<LONG>(v); return S_OK; }
    case OVDT_STRING: {
      BSTR v = nullptr;
      bag->GetString(key, &v);
      LONG n;
      const bool ok = ParseLong(U8(U16(v)), &n);
      // Freed before the result is tested, so that both ways out release the string.
      SysFreeString(v);
      if (!ok) return OV_E_TYPEMISMATCH;
      *out = n;
      return S_OK;
    }
    default: return OV_E_TYPEMISMATCH;
  }
}

HRESULT Get(IOVData* bag, const char* key, COVStringW* out) {
  if (!bag || !key || !out) return E_POINTER;
  const OVDataType t = bag->GetType(key);
  if (t == OVDT_TYPE_BEGIN) return OV_E_NOTFOUND;
  if (t == OVDT_STRING) {
    BSTR v = nullptr;
    bag->GetString(key, &v);
    *out = COVStringW(U16(v));
    SysFreeString(v);
    return S_OK;
  }
  LONG n;
  // Anything but a string goes through the LONG version and has its limits: 12 becomes "12", 2.5
  // becomes "2", and a nested bag is a type mismatch.
  HRESULT hr = Get(bag, key, &n);
  if (FAILED(hr)) return hr;
  *out = COVStringW(U16(std::to_string(n)));
  return S_OK;
}

HRESULT Get(IOVData* bag, const char* key, IOVData** out) {
  if (!bag || !key || !out) return E_POINTER;
  const OVDataType t = bag->GetType(key);
  if (t == OVDT_TYPE_BEGIN) return OV_E_NOTFOUND;
  if (t != OVDT_KEYVALUE) return OV_E_TYPEMISMATCH;
  return bag->GetKeyValue(key, out);
}

HRESULT Get(IOVData* bag, const char* key, IUnknown** out) {
  if (!bag || !key || !out) return E_POINTER;
  const OVDataType t = bag->GetType(key);
  if (t == OVDT_TYPE_BEGIN) return OV_E_NOTFOUND;
  if (t == OVDT_OTHERTYPE) return bag->GetOther(key, out);
  // A nested bag is accepted as an object too, so callers need not know which way it was stored.
  if (t == OVDT_KEYVALUE) return bag->GetKeyValue(key, reinterpret_cast<IOVData**>(out));
  return OV_E_TYPEMISMATCH;
}

// The "class" value may be a font, a GUID or an element tag, tried in that order. A GUID goes
// through CreateObject and so reaches registered classes and the custom factory; a tag makes stock
// elements only.
HRESULT TransMd2GantryElement(IOVData* description, REFIID iid, void** out) {
  if (!description || !out) return E_POINTER;
  *out = nullptr;
  COVStringW cls;
  if (FAILED(Get(description, "class", &cls))) return E_INVALIDARG;
  const std::string c = U8(cls.str());
  if (c == "Font" || c == "font") {
    CComPtr<IGantryFont> font;
    HRESULT hr = Util::Gantry::CreateObject(CLSID_GantryFont, IID_IGantryFont, reinterpret_cast<void**>(&font));
    if (FAILED(hr)) return hr;
    COVStringW face;
    if (SUCCEEDED(Get(description, "face", &face))) font->SetFace(face);
    LONG v;
    if (SUCCEEDED(Get(description, "size", &v))) font->SetSize(static_cast<float>(v));
    float f;
    // The LONG read above has already cut the fraction, so a floating size is set again in full:
    // 10.5 is first 10, then 10.5. For 0.5 the first call is refused as zero and this one takes
    // effect.
    if (description->GetType("size") == OVDT_FLOAT && SUCCEEDED(description->GetFloat("size", &f))) font->SetSize(f);
    double d;
    if (description->GetType("size") == OVDT_DOUBLE && SUCCEEDED(description->GetDouble("size", &d)))
      font->SetSize(static_cast<float>(d));
    if (SUCCEEDED(Get(description, "weight", &v))) font->SetWeight(v);
    return font->QueryInterface(iid, out);
  }
  GUID clsid;
  Kind kind;
  CComPtr<IGantryElement> element;
  if (GuidFromString(c.c_str(), &clsid)) {
    HRESULT hr = Util::Gantry::CreateObject(clsid, IID_IGantryElement, reinterpret_cast<void**>(&element));
    if (FAILED(hr)) return hr;
  } else if (KindFromTag(c, &kind)) {
    element.Attach(CreateStockElement(kind));
  } else {
    return E_INVALIDARG;
  }
  // Attributes go in before the caller's interface is asked for, so the caller receives an element
  // that has already been given its description.
  element->SetAttributes(description);
  return element->QueryInterface(iid, out);
}

}  // namespace Metadata
}  // namespace Util

CDPIScaleIgnoreHelper::CDPIScaleIgnoreHelper() { ++g_ignore; }
CDPIScaleIgnoreHelper::~CDPIScaleIgnoreHelper() { --g_ignore; }
// Turns scaling back on inside any depth of ignore helpers by saving the count and zeroing it. The
// destructor restores the saved number, so helpers made in between must be gone by then.
CDPIScaleIgnoreResetHelper::CDPIScaleIgnoreResetHelper() : m_saved(g_ignore) { g_ignore = 0; }
CDPIScaleIgnoreResetHelper::~CDPIScaleIgnoreResetHelper() { g_ignore = m_saved; }

void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->dblVal = 0;
}

// Frees the string a VT_BSTR owns, then resets to VT_EMPTY, so clearing twice does not free it
// twice.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_POINTER;
  // Releases what dest held, so dest must have been initialised before: its type decides whether a
  // string is freed.
  VariantClear(dest);
  *dest = *src;
  // The plain assignment copied only the string pointer. Each VARIANT frees its own string, so
  // dest needs a separate one; copying by length keeps embedded null characters.
  if (src->vt == VT_BSTR) dest->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
  return S_OK;
}
