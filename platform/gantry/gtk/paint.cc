// Drawing of the element kinds with Cairo and Pango. Looks come from the
// elements' attributes and styles (model.h, Element::Look): background,
// color, border, borderwidth, radius, image, font, align, valign,
// fillcolor, each optionally with .hover, .pressed, .disabled, .focused or
// .checked.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "gantry/gantry_dpi.h"
#include "gtk_internal.h"
#include "kinds.h"
#include "mainstay/OVFile.h"
#include "picture_bytes.h"

namespace gantry {
namespace gtk {
namespace {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

bool ParseColor(const std::string& text, Rgba* out) {
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != '#') return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str() + 1, &end, 16);
  if (!end || *end) return false;
  if (text.size() == 7) {
    *out = {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1};
  } else {
    *out = {((v >> 24) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
  }
  return true;
}

// Kind defaults when no style says otherwise.
std::string Default(Kind kind, const std::string& prop, Pseudo pseudo) {
  if (prop == "color") return pseudo == Pseudo::Disabled ? "#9a9a9a" : "#202020";
  switch (kind) {
    case Kind::Window:
    case Kind::Tip:
      if (prop == "background") return kind == Kind::Tip ? "#fff8dc" : "#ffffff";
      if (prop == "border" && kind == Kind::Tip) return "#c8a000";
      break;
    case Kind::Button:
      if (prop == "background")
        return pseudo == Pseudo::Pressed ? "#c4c4c4" : pseudo == Pseudo::Hover ? "#dadada" : "#e8e8e8";
      if (prop == "border") return "#a0a0a0";
      break;
    case Kind::Edit:
    case Kind::ComboBox:
      if (prop == "background") return pseudo == Pseudo::Disabled ? "#f0f0f0" : "#ffffff";
      if (prop == "border") return pseudo == Pseudo::Focused ? "#3a7bd5" : "#a0a0a0";
      break;
    case Kind::Slider:
      if (prop == "fillcolor") return "#3a7bd5";
      if (prop == "trackcolor") return "#c8c8c8";
      break;
    case Kind::NativeHost:
      if (prop == "background") return "#000000";
      break;
    case Kind::Web:
      if (prop == "background") return "#f4f4f4";
      break;
    default:
      break;
  }
  return std::string();
}

std::string ColorText(const GdkRGBA& c) {
  auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char text[16];
  if (c.alpha >= 1.0)
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
  else
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
  return text;
}

// GTK's own look of an insensitive text entry (the theme the user chose):
// its background and its text colour. Read once.
const std::map<std::string, std::string>& InsensitiveEntryLook() {
  static const auto* look = [] {
    auto* m = new std::map<std::string, std::string>;
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_widget_path_iter_set_object_name(path, -1, "window");
    gtk_widget_path_append_type(path, GTK_TYPE_ENTRY);
    gtk_widget_path_iter_set_object_name(path, -1, "entry");
    GtkStyleContext* context = gtk_style_context_new();
    gtk_style_context_set_path(context, path);
    gtk_style_context_set_state(context, GTK_STATE_FLAG_INSENSITIVE);
    GdkRGBA color;
    gtk_style_context_get_color(context, GTK_STATE_FLAG_INSENSITIVE, &color);
    (*m)["color"] = ColorText(color);
    GdkRGBA* background = nullptr;
    gtk_style_context_get(context, GTK_STATE_FLAG_INSENSITIVE, GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &background,
                          nullptr);
    if (background && background->alpha > 0) (*m)["background"] = ColorText(*background);
    if (background) gdk_rgba_free(background);
    g_object_unref(context);
    gtk_widget_path_unref(path);
    return m;
  }();
  return *look;
}

std::string Look(Element* e, const std::string& prop, Pseudo pseudo) {
  if (pseudo == Pseudo::Disabled) {
    // A disabled element looks disabled: its styles' own disabled look, else
    // for an edit box GTK's insensitive look, before the look it has when
    // enabled.
    std::string v = e->Look(prop + ".disabled");
    if (v.empty() && (e->kind == Kind::Edit || e->kind == Kind::ComboBox)) {
      const auto& gtk = InsensitiveEntryLook();
      auto it = gtk.find(prop);
      if (it != gtk.end()) v = it->second;
    }
    if (!v.empty()) return v;
  }
  std::string v = e->Look(prop, pseudo);
  if (v.empty()) v = Default(e->kind, prop, pseudo);
  if (v.empty() && pseudo != Pseudo::Normal) v = Default(e->kind, prop, Pseudo::Normal);
  return v;
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

std::map<std::string, GdkPixbuf*>& PathCache() {
  static auto* m = new std::map<std::string, GdkPixbuf*>;
  return *m;
}

GdkPixbuf* PixbufOfPath(const std::string& vpath) {
  auto& cache = PathCache();
  auto it = cache.find(vpath);
  if (it != cache.end()) return it->second;
  GdkPixbuf* pb = nullptr;
  std::string file;
  const std::u16string w = U16(vpath);
  if (FS::ResolvePath(w.c_str(), &file) || (!vpath.empty() && vpath[0] == '/' && (file = vpath, true))) {
    // Layouts write theme paths with "\" as on the maker's platform.
    for (char& c : file)
      if (c == '\\') c = '/';
    pb = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  }
  cache[vpath] = pb;
  return pb;
}

// A picture element's image object: its bytes come from outside (the
// sign-on service's QR picture). Decoded once for the bytes the object
// holds, and the result (a refusal too) kept on the element for its later
// paints: a tab shown again, a window exposed, a hover nearby draw it
// without decoding it again.
struct DecodedPicture final : PictureElement::Drawn {
  CComPtr<IOVBuffer> bytes;  // what was decoded, held: its address names it
  GdkPixbuf* pixbuf = nullptr;  // null: refused
  ~DecodedPicture() override {
    if (pixbuf) g_object_unref(pixbuf);
  }
};

GdkPixbuf* PixbufOfPicture(PictureElement* p) {
  CComPtr<IOVBuffer> bytes;
  if (!p->image || FAILED(p->image->GetBuffer(&bytes)) || !bytes) return nullptr;
  auto* kept = static_cast<DecodedPicture*>(p->drawn.get());  // only this renderer sets it
  if (kept && kept->bytes == bytes) return kept->pixbuf;
  auto fresh = std::make_unique<DecodedPicture>();
  fresh->bytes = bytes;
  fresh->pixbuf = PixbufOfBytes(bytes->GetData(), bytes->GetSize());
  ++p->decodes;
  GdkPixbuf* pb = fresh->pixbuf;
  p->drawn = std::move(fresh);
  return pb;
}

void DrawPixbuf(cairo_t* cr, GdkPixbuf* pb, const RECT& r, const std::string& mode) {
  const int pw = gdk_pixbuf_get_width(pb), ph = gdk_pixbuf_get_height(pb);
  const double w = r.right - r.left, h = r.bottom - r.top;
  if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, w, h);
  cairo_clip(cr);
  if (mode == "center") {
    gdk_cairo_set_source_pixbuf(cr, pb, r.left + (w - pw) / 2, r.top + (h - ph) / 2);
  } else {
    cairo_translate(cr, r.left, r.top);
    cairo_scale(cr, w / pw, h / ph);
    gdk_cairo_set_source_pixbuf(cr, pb, 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

// Lays out a text in the element's font; the caller frees it.
PangoLayout* TextLayout(cairo_t* cr, Element* e, const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(e->FontDescription().c_str());
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

// Shows a laid-out text in r from x: centred across r's height (at its
// top for wrapped text or valign.text "top"), cut at r's edges.
void ShowLayout(cairo_t* cr, Element* e, PangoLayout* layout, const RECT& r, double x, const std::string& color,
                bool wrap) {
  const double w = r.right - r.left, h = r.bottom - r.top;
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  const std::string valign = e->Look("valign.text");
  double y = r.top + (h - th) / 2;
  if (valign == "top" || wrap) y = r.top;
  Rgba c;
  if (!ParseColor(color, &c)) c = {0.12, 0.12, 0.12, 1};
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, w, h);
  cairo_clip(cr);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

// Draws text inside r; returns the layout's x origin.
double DrawText(cairo_t* cr, Element* e, const std::string& text, const RECT& r, const std::string& color,
                const std::string& align, bool wrap) {
  PangoLayout* layout = TextLayout(cr, e, text);
  const double w = r.right - r.left;
  if (wrap) {
    pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
  }
  if (align == "center") pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  else if (align == "right") pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
  ShowLayout(cr, e, layout, r, r.left, color, wrap);
  g_object_unref(layout);
  return r.left;
}

// A text field: its line (see TextField::Drawn) scrolled to keep the caret
// in its room and cut at the room's edges, as a GTK entry draws it: the
// text being composed underlined, the selection behind the text, the
// caret; the cue when it is empty and not focused.
void DrawField(cairo_t* cr, Element* e, TextField* f, const std::string& color, bool cue) {
  const RECT t = f->FieldTextRect();
  const bool focused = f->FieldFocused();
  size_t preeditAt = 0, caret = 0;
  const std::u16string line = f->Drawn(&preeditAt, &caret);
  if (cue && line.empty() && !e->Attr("cue").empty() && !focused) {
    DrawText(cr, e, e->Attr("cue"), t, "#9a9a9a", "", false);
    return;
  }
  const double left = t.left - f->AdjustScroll();
  const double h = t.bottom - t.top;
  const size_t pre = focused ? f->Preedit().size() : 0;
  auto xOf = [&](size_t i) { return left + TextWidth(e, line.substr(0, std::min(i, line.size()))); };
  cairo_save(cr);
  cairo_rectangle(cr, t.left, t.top, t.right - t.left, h);
  cairo_clip(cr);
  if (focused && pre == 0 && f->HasSelection()) {
    const double x0 = xOf(f->SelStart()), x1 = xOf(f->SelEnd());
    cairo_set_source_rgb(cr, 0.66, 0.79, 0.95);
    cairo_rectangle(cr, x0, t.top + 4, x1 - x0, h - 8);
    cairo_fill(cr);
  }
  PangoLayout* layout = TextLayout(cr, e, U8(line));
  ShowLayout(cr, e, layout, t, left, color, false);
  g_object_unref(layout);
  if (focused) {
    if (pre > 0) {
      const double x0 = xOf(preeditAt), x1 = xOf(preeditAt + pre);
      Rgba c;
      if (!ParseColor(color, &c)) c = {0.12, 0.12, 0.12, 1};
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      cairo_rectangle(cr, x0, t.bottom - 6, x1 - x0, 1);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_rectangle(cr, xOf(caret), t.top + 5, 1, h - 10);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// The font options of the surface the windows are drawn on (hinting,
// antialiasing): text measured apart from the drawing (to place the caret
// and the scroll of a field, and to read a click) is laid out with them, so
// that it measures as it is drawn.
cairo_font_options_t* DrawnFontOptions() {
  static cairo_font_options_t* options = cairo_font_options_create();
  return options;
}

// A Cairo context of the drawing's scale, for measuring text.
cairo_t* MeasureContext() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_surface_destroy(surface);
  const double scale = Util::Gantry::DPI::GetDPIX() / 96.0;
  cairo_scale(cr, scale, scale);
  return cr;
}

// A text laid out for measuring, as it is drawn; the caller frees it.
PangoLayout* MeasureLayout(cairo_t* cr, Element* e, const std::string& text) {
  PangoLayout* layout = TextLayout(cr, e, text);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), DrawnFontOptions());
  pango_layout_context_changed(layout);
  return layout;
}

Pseudo PseudoOf(WindowElement* w, Element* e) {
  if (!e->EffectiveEnabled()) return Pseudo::Disabled;
  if (w->Pressed() == e && w->Hover() == e) return Pseudo::Pressed;
  if (w->Hover() == e) return Pseudo::Hover;
  if (w->Focus() == e) return Pseudo::Focused;
  if (e->kind == Kind::CheckBox && static_cast<CheckBoxElement*>(e)->GetCheck()) return Pseudo::Checked;
  return Pseudo::Normal;
}

void FillAndBorder(cairo_t* cr, Element* e, const RECT& r, Pseudo pseudo) {
  const double w = r.right - r.left, h = r.bottom - r.top;
  LONG radius = 0;
  ParseLong(e->Look("radius"), &radius);
  Rgba c;
  if (ParseColor(Look(e, "background", pseudo), &c)) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    RoundedRect(cr, r.left, r.top, w, h, radius);
    cairo_fill(cr);
  }
  const std::string image = Look(e, "image", pseudo);
  if (!image.empty() && e->kind != Kind::Picture) {
    if (GdkPixbuf* pb = PixbufOfPath(image)) DrawPixbuf(cr, pb, r, e->Look("imagemode"));
  }
  if (ParseColor(Look(e, "border", pseudo), &c)) {
    LONG bw = 1;
    ParseLong(e->Look("borderwidth"), &bw);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_set_line_width(cr, bw);
    RoundedRect(cr, r.left + bw / 2.0, r.top + bw / 2.0, w - bw, h - bw, radius);
    cairo_stroke(cr);
  }
}

void PaintElement(cairo_t* cr, WindowElement* w, Element* e);

// The ring of the control that has the keyboard focus: dotted, in its text
// colour, along the inside of r. Drawn while the window's focus is visible
// (the keyboard moved it), as GTK draws its focus rings.
void FocusRing(cairo_t* cr, const RECT& r, const std::string& color) {
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
  Rgba c;
  if (!ParseColor(color, &c)) c = {0.12, 0.12, 0.12, 1};
  const double dash = 1;
  cairo_save(cr);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.7);
  cairo_set_line_width(cr, 1);
  cairo_set_dash(cr, &dash, 1, 0);
  cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Where a text lies across its element: "align" when a style or the element
// gives it, else as the layout places the element: a text centred by its
// halign, or one in a centred row (laid out as wide as its text), is centred.
std::string TextAlign(Element* e) {
  std::string align = e->Look("align");
  if (!align.empty()) return align;
  std::string placed = e->Attr("halign");
  if (e->width < 0 && e->parent && e->parent->Attr("layout") == "horizontal") placed = e->parent->Attr("align");
  return placed == "center" || placed == "right" ? placed : std::string();
}

void PaintKind(cairo_t* cr, WindowElement* w, Element* e, Pseudo pseudo) {
  const RECT& r = e->rect;
  const RECT inner{r.left + e->insets.left, r.top + e->insets.top, r.right - e->insets.right,
                   r.bottom - e->insets.bottom};
  const std::string color = Look(e, "color", pseudo);
  switch (e->kind) {
    case Kind::Button:
      if (!e->text.empty()) DrawText(cr, e, U8(e->text), inner, color, e->Look("align").empty() ? "center" : e->Look("align"), false);
      // The keyboard's button: a dotted ring inside it.
      if (w->Focus() == e && w->FocusVisible() && e->EffectiveEnabled()) FocusRing(cr, {r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}, color);
      break;
    case Kind::Text:
      if (!e->text.empty()) {
        DrawText(cr, e, U8(e->text), inner, color, TextAlign(e), ParseBool(e->Look("wrap")));
        // The focused link (Tab): a dotted ring around it.
        if (w->Focus() == e && w->FocusVisible() && e->EffectiveEnabled() && ParseBool(e->Look("link"))) FocusRing(cr, r, color);
        if (pseudo == Pseudo::Hover && ParseBool(e->Look("link"))) {
          Rgba c;
          ParseColor(color, &c);
          cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
          cairo_rectangle(cr, inner.left, inner.bottom - 2, inner.right - inner.left, 1);
          cairo_fill(cr);
        }
      }
      break;
    case Kind::Picture: {
      auto* p = static_cast<PictureElement*>(e);
      GdkPixbuf* pb = nullptr;
      if (p->image) {
        pb = PixbufOfPicture(p);
      } else {
        const std::string path = Look(e, "image", pseudo);
        if (!path.empty()) pb = PixbufOfPath(path);
      }
      if (pb) DrawPixbuf(cr, pb, inner, e->Look("imagemode"));
      if (!e->text.empty()) DrawText(cr, e, U8(e->text), inner, color, e->Look("align"), true);
      // The focused tile (a picture made a Tab stop): a dotted ring around it.
      if (w->Focus() == e && w->FocusVisible() && e->EffectiveEnabled() && ParseBool(e->Attr("tabstop"))) FocusRing(cr, r, color);
      break;
    }
    case Kind::Edit:
      DrawField(cr, e, static_cast<EditElement*>(e), color, true);
      break;
    case Kind::ComboBox: {
      auto* cb = static_cast<ComboElement*>(e);
      const bool arrow = cb->GetDropDownOption(0) != 0;
      if (cb->Editable()) DrawField(cr, e, cb, color, false);
      else DrawText(cr, e, U8(e->text), cb->FieldTextRect(), color, "", false);
      if (arrow) {
        const double cx = inner.right - 12, cy = (inner.top + inner.bottom) / 2.0;
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
        cairo_move_to(cr, cx - 5, cy - 2);
        cairo_line_to(cr, cx + 5, cy - 2);
        cairo_line_to(cr, cx, cy + 4);
        cairo_close_path(cr);
        cairo_fill(cr);
      }
      break;
    }
    case Kind::CheckBox: {
      const double box = 14, cy = (inner.top + inner.bottom) / 2.0;
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_rectangle(cr, inner.left + 0.5, cy - box / 2 + 0.5, box, box);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      if (static_cast<CheckBoxElement*>(e)->GetCheck()) {
        Rgba c;
        if (!ParseColor(Look(e, "fillcolor", pseudo), &c)) c = {0.23, 0.48, 0.84, 1};
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_rectangle(cr, inner.left + 3.5, cy - box / 2 + 3.5, box - 6, box - 6);
        cairo_fill(cr);
      }
      const RECT t{static_cast<LONG>(inner.left + box + 6), inner.top, inner.right, inner.bottom};
      if (!e->text.empty()) DrawText(cr, e, U8(e->text), t, color, "", false);
      // The focused check box (Tab): a dotted ring around it.
      if (w->Focus() == e && w->FocusVisible() && e->EffectiveEnabled()) FocusRing(cr, r, color);
      break;
    }
    case Kind::Slider: {
      auto* s = static_cast<SliderElement*>(e);
      const double cy = (inner.top + inner.bottom) / 2.0, wd = inner.right - inner.left;
      const double span = s->Max() - s->Min();
      const double frac = span > 0 ? (s->GetPos() - s->Min()) / span : 0;
      Rgba track, fill;
      ParseColor(Look(e, "trackcolor", pseudo), &track);
      ParseColor(Look(e, "fillcolor", pseudo), &fill);
      cairo_set_source_rgba(cr, track.r, track.g, track.b, track.a);
      cairo_rectangle(cr, inner.left, cy - 2, wd, 4);
      cairo_fill(cr);
      cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a);
      cairo_rectangle(cr, inner.left, cy - 2, wd * frac, 4);
      cairo_fill(cr);
      cairo_arc(cr, inner.left + wd * frac, cy, 6, 0, 2 * G_PI);
      cairo_fill(cr);
      break;
    }
    case Kind::Web:
      // The web view (web.cc) covers the element; only its background shows
      // before the view is placed.
      break;
    default:
      if (!e->text.empty() && e->kind != Kind::Window && e->kind != Kind::NativeHost)
        DrawText(cr, e, U8(e->text), inner, color, TextAlign(e), ParseBool(e->Look("wrap")));
      break;
  }
}

void PaintElement(cairo_t* cr, WindowElement* w, Element* e) {
  if (e->hidden || e->destroyed) return;
  const RECT& r = e->rect;
  if (r.right <= r.left || r.bottom <= r.top) return;
  const Pseudo pseudo = PseudoOf(w, e);
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_clip(cr);
  FillAndBorder(cr, e, r, pseudo);
  PaintKind(cr, w, e, pseudo);
  for (Element* c : e->children) PaintElement(cr, w, c);
  if (e->owner) {
    // A custom element draws over its inner element.
    GantryMessage m{GantryMsg::kPaint, 0, 0, 0, 0, reinterpret_cast<INT_PTR>(cr), e->owner};
    Deliver(e, m);
  }
  cairo_restore(cr);
}

void PaintDroppedList(cairo_t* cr, WindowElement* w, ComboElement* combo) {
  const RECT l = combo->ListRect();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, l.left, l.top, l.right - l.left, l.bottom - l.top);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  for (size_t i = 0; i < combo->items.size(); ++i) {
    Element* item = combo->items[i];
    const RECT row = combo->RowRect(i);
    // The row under the pointer, else the selected one (the row Enter picks).
    const bool onRow = w->Hover() && combo->OwnsItem(w->Hover());
    const bool hot = onRow ? w->Hover() == item : static_cast<LONG>(i) == combo->GetCurSel();
    const Pseudo pseudo = hot ? Pseudo::Hover : Pseudo::Normal;
    Rgba bg;
    const std::string look = item->Look("background", pseudo);
    if (ParseColor(look.empty() ? (pseudo == Pseudo::Hover ? "#dbe8fa" : "") : look, &bg)) {
      cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
      cairo_rectangle(cr, row.left + 1, row.top, row.right - row.left - 2, row.bottom - row.top);
      cairo_fill(cr);
    }
    const RECT t{row.left + 6, row.top, row.right - 30, row.bottom};
    std::string text = U8(item->text);
    const auto* li = static_cast<ListItemElement*>(item);
    if (!li->subText.empty()) text += "  " + U8(li->subText);
    DrawText(cr, item, text, t, Look(item, "color", pseudo), "", false);
    if (combo->GetDropDownOption(2)) DrawText(cr, item, "\u00D7", {row.right - 24, row.top, row.right - 4, row.bottom}, "#808080", "center", false);
  }
}

}  // namespace

size_t TextIndexAt(Element* e, const std::u16string& shown, LONG x) {
  if (x <= 0 || shown.empty()) return 0;
  const std::string text = U8(shown);
  cairo_t* cr = MeasureContext();
  PangoLayout* layout = MeasureLayout(cr, e, text);
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(layout, x * PANGO_SCALE, 0, &index, &trailing);
  g_object_unref(layout);
  cairo_destroy(cr);
  const char* p = text.c_str() + std::min<size_t>(static_cast<size_t>(std::max(index, 0)), text.size());
  for (; trailing > 0 && *p; --trailing) p = g_utf8_next_char(p);
  return U16(text.substr(0, static_cast<size_t>(p - text.c_str()))).size();
}

double TextWidth(Element* e, const std::u16string& text) {
  if (text.empty()) return 0;
  cairo_t* cr = MeasureContext();
  PangoLayout* layout = MeasureLayout(cr, e, U8(text));
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  g_object_unref(layout);
  cairo_destroy(cr);
  return tw;
}

void PaintWindow(cairo_t* cr, WindowElement* w) {
  cairo_surface_get_font_options(cairo_get_target(cr), DrawnFontOptions());
  w->EnsureLayout();
  const double scale = Util::Gantry::DPI::GetDPIX() / 96.0;
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  PaintElement(cr, w, w);
  cairo_restore(cr);
}

RECT DroppedListRect(WindowElement* w) {
  Element* dropped = w->destroyed ? nullptr : w->DroppedCombo();
  if (!dropped) return RECT{0, 0, 0, 0};
  w->EnsureLayout();
  return static_cast<ComboElement*>(dropped)->ListRect();
}

void PaintDroppedList(cairo_t* cr, WindowElement* w) {
  Element* dropped = w->destroyed ? nullptr : w->DroppedCombo();
  if (!dropped) return;
  w->EnsureLayout();
  const RECT l = static_cast<ComboElement*>(dropped)->ListRect();
  const double scale = Util::Gantry::DPI::GetDPIX() / 96.0;
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -l.left, -l.top);
  PaintDroppedList(cr, w, static_cast<ComboElement*>(dropped));
  cairo_restore(cr);
}

}  // namespace gtk
}  // namespace gantry
