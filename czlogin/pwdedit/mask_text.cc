/*
 * Keeps a string and a font and draws them with Pango on a Cairo context. The setters only store
 * values and Draw builds a new layout from them on each call, so their order among themselves does
 * not matter. EnsurePwdMaskTextClass hands the core a factory whose CreateInstance makes these
 * objects.
 */
#include "czlogin/pwdedit/mask_text.h"

#include <pango/pangocairo.h>

#include <string>

#include "gantry/gantry_object.h"
#include "mainstay/OVCore.h"
#include "win/bstr.h"
#include "win/utf.h"

const CLSID CLSID_PwdMaskText = {0x69AD07EA, 0x62E0, 0x4E59, {0xBC, 0x30, 0x2D, 0xA4, 0xA9, 0x34, 0xA1, 0xE5}};
const IID IID_IPwdMaskText = CLSID_PwdMaskText;

namespace {

class MaskText final : public TGantryObject<IPwdMaskText> {
 public:
  MaskText() : TGantryObject(IID_IPwdMaskText) {}

  HRESULT SetText(LPCWSTR text) override {
    m_text = text ? Utf16ToUtf8(text) : std::string();
    return S_OK;
  }

  HRESULT SetFont(IGantryFont* font) override {
    // Returns before any member changes, so a font set earlier stays in force.
    if (!font) return S_FALSE;
    BSTR face = nullptr;
    // A face that cannot be read, like a size or weight of 0 or less below, leaves the earlier
    // value in place.
    if (SUCCEEDED(font->GetFace(&face)) && face) m_face = Utf16ToUtf8(face);
    SysFreeString(face);
    if (font->GetSize() > 0) m_points = font->GetSize();
    if (font->GetWeight() > 0) m_weight = font->GetWeight();
    return S_OK;
  }

  HRESULT Draw(void* dc, const RECT* rect) override {
    cairo_t* cr = static_cast<cairo_t*>(dc);
    if (!cr || !rect) return E_POINTER;
    const double w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (m_text.empty() || w <= 0 || h <= 0) return S_OK;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, m_face.c_str());
    pango_font_description_set_size(desc, static_cast<gint>(m_points * PANGO_SCALE));
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(m_weight));
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, m_text.c_str(), static_cast<int>(m_text.size()));
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_save(cr);
    cairo_rectangle(cr, rect->left, rect->top, w, h);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.13, 0.13, 0.13);
    // h is a double, so halves survive: height 20 and text 13 put the text 3.5 below the top. Text
    // taller than the rectangle starts above it, and the clip cuts both ends.
    cairo_move_to(cr, rect->left + 3, rect->top + (h - th) / 2);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    return S_OK;
  }

 private:
  ~MaskText() override = default;
  std::string m_text;
  std::string m_face = "Tahoma";
  float m_points = 8.0f;
  LONG m_weight = 400;
};

class MaskTextFactory final : public TGantryObject<IClassFactory> {
 public:
  MaskTextFactory() : TGantryObject(IID_IClassFactory) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    MaskText* t = new MaskText();
    const HRESULT hr = t->QueryInterface(riid, ppv);
    // Gives up the creating reference: after a successful QueryInterface the caller's reference
    // keeps the object alive, after a failed one nothing does.
    t->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~MaskTextFactory() override = default;
};

}  // namespace

BOOL EnsurePwdMaskTextClass() {
  CComPtr<IOVCore> core;
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) return FALSE;
  CComPtr<IPwdMaskText> probe;
  // Making an object is the test for registration; the probe goes away with its CComPtr.
  if (SUCCEEDED(core->CreateObject(CLSID_PwdMaskText, IID_IPwdMaskText, reinterpret_cast<void**>(&probe))) && probe)
    return TRUE;
  MaskTextFactory* factory = new MaskTextFactory();
  const HRESULT hr = core->RegisterClassObject(CLSID_PwdMaskText, factory);
  factory->Release();
  return SUCCEEDED(hr);
}
