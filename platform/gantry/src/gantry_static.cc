/*
 * Measures text with Pango, without needing a window or a display. The font is fixed at creation;
 * SetText hands the text to the Pango layout, and CalcSize then reads the extent in pixels, so the
 * text has to be set before the size is asked for. Both interfaces belong to one object and share
 * its reference count.
 */
#include "gantry/gantry_static.h"

#include <pango/pangocairo.h>

#include <atomic>
#include <string>

#include "win/utf.h"

// {6AD9DE48-EFF6-4432-B542-339A62B03E5E}
const IID IID_IGantryCalcSizeSupporter = {0x6AD9DE48, 0xEFF6, 0x4432, {0xB5, 0x42, 0x33, 0x9A, 0x62, 0xB0, 0x3E, 0x5E}};
// {C3A1F0D4-6B2E-4C8A-9E57-2D4B8F1A7E60}
const IID IID_IGantryStatic = {0xC3A1F0D4, 0x6B2E, 0x4C8A, {0x9E, 0x57, 0x2D, 0x4B, 0x8F, 0x1A, 0x7E, 0x60}};

namespace {

class GantryStatic final : public IGantryStatic, public IGantryCalcSizeSupporter {
 public:
  explicit GantryStatic(const char* font) {
    m_fontMap = pango_cairo_font_map_new();
    m_context = pango_font_map_create_context(m_fontMap);
    m_layout = pango_layout_new(m_context);
    // The layout keeps a copy of the description, so it is freed below.
    PangoFontDescription* desc = pango_font_description_from_string(font ? font : "Sans 9");
    pango_layout_set_font_description(m_layout, desc);
    pango_font_description_free(desc);
    // Line breaks in the text do not start new paragraphs; only the width can wrap it.
    pango_layout_set_single_paragraph_mode(m_layout, TRUE);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IGantryStatic) {
      *ppv = static_cast<IGantryStatic*>(this);
    } else if (riid == IID_IGantryCalcSizeSupporter) {
      *ppv = static_cast<IGantryCalcSizeSupporter*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
  }

  HRESULT GetText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = SysAllocStringLen(m_text.c_str(), static_cast<UINT>(m_text.size()));
    return S_OK;
  }
  HRESULT SetText(LPCWSTR text) override {
    // Null clears the text.
    m_text = text ? text : u"";
    const std::string utf8 = Utf16ToUtf8(m_text);
    pango_layout_set_text(m_layout, utf8.c_str(), static_cast<int>(utf8.size()));
    return S_OK;
  }

  HRESULT CalcSize(LONG width, LONG height, SIZE* size) override {
    if (!size) return E_POINTER;
    if (width < 0) {
      pango_layout_set_width(m_layout, -1);
    } else {
      pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
      // Pango counts widths in units of 1/PANGO_SCALE: 200 pixels become 204800. The width is set
      // on each call, so an earlier limit does not linger.
      pango_layout_set_width(m_layout, static_cast<int>(width) * PANGO_SCALE);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(m_layout, &w, &h);
    size->cx = w;
    // Only the height is cut: text 45 high gives 30 under a limit of 30, and 45 under a negative
    // one.
    size->cy = height >= 0 && h > height ? height : h;
    return S_OK;
  }

 private:
  ~GantryStatic() {
    g_object_unref(m_layout);
    g_object_unref(m_context);
    g_object_unref(m_fontMap);
  }

  std::atomic<ULONG> m_refs{1};
  std::u16string m_text;
  PangoFontMap* m_fontMap;
  PangoContext* m_context;
  PangoLayout* m_layout;
};

}  // namespace

// The object starts with one reference, which passes to the caller.
HRESULT CreateGantryStatic(const char* fontDescription, IGantryStatic** out) {
  if (!out) return E_POINTER;
  *out = new GantryStatic(fontDescription);
  return S_OK;
}
