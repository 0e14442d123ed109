// The renderer on GTK 3: a window element becomes a GtkWindow holding a
// GtkFixed with one drawing area (every element is drawn there) and a
// native child window per NativeHost element and the web view of each Web
// element (web.cc); a child surface (child="1")
// is a drawing area inside its owner's GtkFixed. Input on the drawing area
// becomes the window element's input (window.h). A window with
// shape="children" is shown, and takes pointer input, only where its shown
// children are: an overlay of controls over a video.
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "gantry/gantry_dpi.h"
#include "gtk_internal.h"
#include "kinds.h"

namespace gantry {
namespace gtk {
namespace {

bool g_installed = false;

UINT Modifiers(guint state) {
  UINT m = 0;
  if (state & GDK_SHIFT_MASK) m |= GantryMod::kShift;
  if (state & GDK_CONTROL_MASK) m |= GantryMod::kControl;
  if (state & GDK_MOD1_MASK) m |= GantryMod::kAlt;
  if (state & GDK_BUTTON1_MASK) m |= GantryMod::kLeftButton;
  if (state & GDK_LOCK_MASK) m |= GantryMod::kCapsLock;
  return m;
}

LONG Unscale(double v) { return Util::Gantry::DPI::UnscaleLONG(static_cast<LONG>(v)); }

// A foreign window inside the window's surface (another connection's, such as
// a secure edit's) may hold the keyboard focus. A click on the surface itself
// gives the focus back to the window, as a click on a window does on other
// platforms; a focus anywhere else is left alone.
void TakeBackKeyboardFocus(GtkWidget* widget, guint32 time) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* gtop = top ? gtk_widget_get_window(top) : nullptr;
  if (!gtop || !GDK_IS_X11_WINDOW(gtop)) return;
  GdkDisplay* display = gdk_window_get_display(gtop);
  Display* xd = GDK_DISPLAY_XDISPLAY(display);
  const Window topXid = GDK_WINDOW_XID(gtop);
  gdk_x11_display_error_trap_push(display);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(xd, &focus, &revert);
  bool foreignInside = false;
  if (focus != None && focus != PointerRoot && focus != topXid &&
      !gdk_x11_window_lookup_for_display(display, focus)) {
    // Up from the focus: inside when a surface of this window holds it.
    Window w = focus;
    for (int depth = 0; depth < 32; ++depth) {
      Window root = None, parent = None, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(xd, w, &root, &parent, &children, &n)) break;
      if (children) XFree(children);
      if (parent == None || parent == root || parent == topXid) break;
      GdkWindow* known = gdk_x11_window_lookup_for_display(display, parent);
      if (known) {
        foreignInside = gdk_window_get_toplevel(known) == gtop;
        break;
      }
      w = parent;
    }
  }
  if (foreignInside) {
    // The toolkit's own focus window of the toplevel when it has one (keys
    // then never follow the pointer into a foreign window), else the
    // toplevel itself.
    Window target = topXid;
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(xd, topXid, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i)
        if (gdk_x11_window_lookup_for_display(display, children[i]) == gtop) target = children[i];
      if (children) XFree(children);
    }
    XSetInputFocus(xd, target, RevertToParent, time);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

// The content of a window: a GtkFixed that asks for the window's own size
// (its drawing area's), whatever the views placed in it would like. A web
// view asks for the size of its page, and a window that the user cannot
// resize takes the size its content asks for: the window keeps its layout's
// size.
struct GantrySurface {
  GtkFixed parent;
};
struct GantrySurfaceClass {
  GtkFixedClass parent_class;
};
G_DEFINE_TYPE(GantrySurface, gantry_surface, GTK_TYPE_FIXED)

constexpr char kSurfaceArea[] = "gantry-surface-area";

void SurfaceSize(GtkWidget* surface, GtkOrientation orientation, gint* minimum, gint* natural) {
  auto* area = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(surface), kSurfaceArea));
  gint w = 1, h = 1;
  if (area) gtk_widget_get_size_request(area, &w, &h);
  const gint size = std::max(1, orientation == GTK_ORIENTATION_HORIZONTAL ? w : h);
  if (minimum) *minimum = size;
  if (natural) *natural = size;
}

void gantry_surface_get_preferred_width(GtkWidget* w, gint* minimum, gint* natural) {
  SurfaceSize(w, GTK_ORIENTATION_HORIZONTAL, minimum, natural);
}

void gantry_surface_get_preferred_height(GtkWidget* w, gint* minimum, gint* natural) {
  SurfaceSize(w, GTK_ORIENTATION_VERTICAL, minimum, natural);
}

void gantry_surface_class_init(GantrySurfaceClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = gantry_surface_get_preferred_width;
  widget->get_preferred_height = gantry_surface_get_preferred_height;
}

void gantry_surface_init(GantrySurface*) {}

// A surface around the drawing area, which it takes its size from.
GtkWidget* NewSurface(GtkWidget* area) {
  GtkWidget* surface = GTK_WIDGET(g_object_new(gantry_surface_get_type(), nullptr));
  g_object_set_data(G_OBJECT(surface), kSurfaceArea, area);
  gtk_fixed_put(GTK_FIXED(surface), area, 0, 0);
  return surface;
}

class GtkPeer : public WindowPeer {
 public:
  explicit GtkPeer(WindowElement* w) : m_win(w) {
    WindowElement* owner = w->OwnerWindow();
    GtkPeer* ownerPeer = owner ? static_cast<GtkPeer*>(owner->Peer()) : nullptr;
    m_area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m_area, TRUE);
    gtk_widget_add_events(m_area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                      GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(m_area, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(m_area, "button-press-event", G_CALLBACK(OnButton), this);
    g_signal_connect(m_area, "button-release-event", G_CALLBACK(OnButton), this);
    g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(m_area, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(m_area, "key-release-event", G_CALLBACK(OnKey), this);
    m_fixed = NewSurface(m_area);
    if (w->IsChildSurface() && ownerPeer) {
      // Inside the owner window, above its drawing area.
      m_child = true;
      m_ownerFixed = ownerPeer->m_fixed;
      g_object_ref(m_fixed);
      gtk_fixed_put(GTK_FIXED(m_ownerFixed), m_fixed, 0, 0);
      m_top = m_fixed;
    } else {
      m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
      gtk_window_set_decorated(GTK_WINDOW(m_window), w->Attr("decorated") != "0" && w->kind != Kind::Tip);
      gtk_window_set_resizable(GTK_WINDOW(m_window), w->Attr("resizable") == "1");
      if (ownerPeer && ownerPeer->m_window) gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(ownerPeer->m_window));
      if (w->kind == Kind::Tip) {
        // A tip never takes the keyboard: typing goes on where it was.
        gtk_widget_set_sensitive(m_window, FALSE);
        gtk_window_set_accept_focus(GTK_WINDOW(m_window), FALSE);
        gtk_window_set_focus_on_map(GTK_WINDOW(m_window), FALSE);
        // A window of its owner's for the window manager: transient for the
        // owner (above it, minimised with it, below the windows above it and
        // below its dialogs), never in the task bar, never kept above
        // everything as a popup of its own would be.
        gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), TRUE);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(m_window), TRUE);
      }
      // The position asked for is the client area's (static gravity), as
      // the position kept is (OnConfigure): the window manager's frame goes
      // around it.
      gtk_window_set_gravity(GTK_WINDOW(m_window), GDK_GRAVITY_STATIC);
      g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
      g_signal_connect(m_window, "configure-event", G_CALLBACK(OnConfigure), this);
      g_signal_connect(m_window, "window-state-event", G_CALLBACK(OnWindowState), this);
      g_signal_connect(m_window, "map-event", G_CALLBACK(OnMapped), this);
      g_signal_connect(m_window, "focus-in-event", G_CALLBACK(OnWindowFocusIn), this);
      m_top = m_window;
    }
    gtk_widget_show_all(m_fixed);
    gtk_widget_realize(m_top);
    gtk_widget_realize(m_area);
    gdk_window_ensure_native(gtk_widget_get_window(m_area));
    // The input method of the text fields (GTK's, as its entries use).
    m_im = gtk_im_multicontext_new();
    gtk_im_context_set_client_window(m_im, gtk_widget_get_window(m_area));
    g_signal_connect(m_im, "commit", G_CALLBACK(OnImCommit), this);
    g_signal_connect(m_im, "preedit-changed", G_CALLBACK(OnImPreedit), this);
    g_signal_connect(m_area, "focus-in-event", G_CALLBACK(OnAreaFocus), this);
    g_signal_connect(m_area, "focus-out-event", G_CALLBACK(OnAreaFocus), this);
    if (w->kind == Kind::Tip) {
      // Pointer input passes through a tip.
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(m_window, empty);
      cairo_region_destroy(empty);
    }
    QueueShape();
  }

  ~GtkPeer() override {
    m_dead = true;
    if (m_im) {
      g_signal_handlers_disconnect_by_data(m_im, this);
      gtk_im_context_set_client_window(m_im, nullptr);
      g_object_unref(m_im);
      m_im = nullptr;
    }
    m_imTarget = nullptr;
    if (m_list) gtk_widget_destroy(m_list);
    m_list = m_listArea = nullptr;
    if (m_shapeSource) g_source_remove(m_shapeSource);
    if (m_shape) cairo_region_destroy(m_shape);
    for (auto& h : m_hosts) gtk_widget_destroy(h.second);
    m_hosts.clear();
    // Web views live with their elements, not with the window.
    DetachWebViews(m_fixed);
    if (m_child) {
      if (GTK_IS_WIDGET(m_fixed) && gtk_widget_get_parent(m_fixed))
        gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(m_fixed)), m_fixed);
      g_object_unref(m_fixed);
    } else {
      gtk_widget_destroy(m_window);
      m_window = nullptr;
      // A dialog gone: its owner's tips may show again.
      if (!m_win->destroyed) SyncOwnerTips();
    }
  }

  void Show(bool show) override {
    if (show && Withheld()) {
      // A tip of a minimised or blocked owner shows once the owner is back.
      if (m_window && gtk_widget_get_visible(m_window)) gtk_widget_hide(m_window);
      return;
    }
    if (show) {
      Restore();
      if (m_win->kind == Kind::Tip && m_window) gtk_window_deiconify(GTK_WINDOW(m_window));
      if (m_window && !gtk_widget_get_mapped(m_window)) DialogOfOwner();
      gtk_widget_show(m_top);
      // Presenting focuses the window (without a window manager GDK sets
      // the input focus itself): not for a tip.
      if (m_window && m_win->kind != Kind::Tip) gtk_window_present(GTK_WINDOW(m_window));
    } else {
      // Hidden while minimised (a window manager minimises a window with its
      // dialogs), a window comes back as it was when it is shown again.
      if (m_window && gtk_widget_get_visible(m_window) &&
          (m_iconic || (gdk_window_get_state(gtk_widget_get_window(m_window)) & GDK_WINDOW_STATE_ICONIFIED)))
        m_restore = true;
      gtk_widget_hide(m_top);
      SyncList();
    }
    if (m_win->kind != Kind::Tip) {
      SyncOwnedTips();
      SyncOwnerTips();
    }
  }

  void BringToFront() override {
    if (m_window) {
      // Presenting a hidden window shows it.
      Restore();
      gtk_window_present(GTK_WINDOW(m_window));
      gdk_window_raise(gtk_widget_get_window(m_window));
    } else if (GdkWindow* g = gtk_widget_get_window(m_area)) {
      gdk_window_raise(g);
    }
  }

  void Place(const RECT& s) override {
    const int w = s.right - s.left > 0 ? s.right - s.left : 1;
    const int h = s.bottom - s.top > 0 ? s.bottom - s.top : 1;
    gtk_widget_set_size_request(m_area, w, h);
    if (m_child) {
      // Relative to the owner's surface.
      WindowElement* owner = m_win->OwnerWindow();
      const RECT o = owner ? Util::Gantry::DPI::ScaleRECT(owner->ScreenRect()) : RECT{0, 0, 0, 0};
      gtk_fixed_move(GTK_FIXED(m_ownerFixed), m_fixed, s.left - o.left, s.top - o.top);
      gtk_widget_set_size_request(m_fixed, w, h);
    } else {
      m_placing = true;
      gtk_window_resize(GTK_WINDOW(m_window), w, h);
      gtk_window_move(GTK_WINDOW(m_window), s.left, s.top);
      m_placing = false;
    }
    SyncHosts();
    SyncList();
    QueueShape();
  }

  void Invalidate() override {
    if (!m_queued) {
      m_queued = true;
      gtk_widget_queue_draw(m_area);
    }
    SyncList();
    QueueShape();
  }

  void SetBlocked(bool blocked) override {
    if (!m_window) return;
    SyncOwnedTips();
    gtk_widget_set_sensitive(m_window, !blocked);
    // An insensitive window loses its focus widget: the drawing area takes
    // it again, so that keys reach the focused element once more.
    if (!blocked) gtk_window_set_focus(GTK_WINDOW(m_window), m_area);
  }

  void SetTitle(const std::string& title) override {
    if (m_window) gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
  }

  HWND Handle() override {
    if (m_child) return Surface();
    return XidToHWnd(gdk_x11_window_get_xid(gtk_widget_get_window(m_window)));
  }

  HWND Surface() override { return XidToHWnd(gdk_x11_window_get_xid(gtk_widget_get_window(m_area))); }

  HWND NativeWindowOf(Element* host) override {
    SyncHosts();
    auto it = m_hosts.find(host);
    if (it == m_hosts.end()) return nullptr;
    return XidToHWnd(gdk_x11_window_get_xid(gtk_widget_get_window(it->second)));
  }

  bool Origin(LONG* x, LONG* y) override {
    GdkWindow* g = gtk_widget_get_window(m_area);
    if (!g) return false;
    int ox = 0, oy = 0;
    gdk_window_get_origin(g, &ox, &oy);
    *x = ox;
    *y = oy;
    return true;
  }

  void TakeKeyboardFocus() override {
    if (m_dead) return;
    TakeBackKeyboardFocus(m_area, GDK_CURRENT_TIME);
    gtk_widget_grab_focus(m_area);
  }

  bool Active() override {
    return m_window && !m_dead && gtk_window_has_toplevel_focus(GTK_WINDOW(m_window)) &&
           gtk_window_is_active(GTK_WINDOW(m_window));
  }

  bool Viewable() override {
    GdkWindow* g = m_dead ? nullptr : gtk_widget_get_window(m_area);
    return g && gdk_window_is_viewable(g);
  }

  GtkWidget* TopWidget() { return m_top; }
  GtkWidget* Area() { return m_area; }

 private:
  // A dropped list is drawn in a popup window of its own (override-redirect,
  // as a GTK combo box's list is) over the window at the list's place: above
  // every native child window of the form (a secure edit's, a web view), and
  // whole where it reaches past the window's edge. Its pointer input is the
  // window's, at the list's place.
  void SyncList() {
    const bool viewable = !m_dead && !m_win->destroyed && m_win->Visible() && Viewable();
    const RECT l = viewable ? DroppedListRect(m_win) : RECT{0, 0, 0, 0};
    if (l.right <= l.left || l.bottom <= l.top) {
      if (m_list && gtk_widget_get_visible(m_list)) gtk_widget_hide(m_list);
      return;
    }
    if (!m_list) {
      m_list = gtk_window_new(GTK_WINDOW_POPUP);
      gtk_window_set_type_hint(GTK_WINDOW(m_list), GDK_WINDOW_TYPE_HINT_COMBO);
      gtk_window_set_accept_focus(GTK_WINDOW(m_list), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(m_list), FALSE);
      if (m_window) gtk_window_set_transient_for(GTK_WINDOW(m_list), GTK_WINDOW(m_window));
      m_listArea = gtk_drawing_area_new();
      gtk_widget_add_events(m_listArea, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                            GDK_LEAVE_NOTIFY_MASK);
      g_signal_connect(m_listArea, "draw", G_CALLBACK(OnListDraw), this);
      g_signal_connect(m_listArea, "motion-notify-event", G_CALLBACK(OnListMotion), this);
      g_signal_connect(m_listArea, "button-press-event", G_CALLBACK(OnListButton), this);
      g_signal_connect(m_listArea, "button-release-event", G_CALLBACK(OnListButton), this);
      g_signal_connect(m_listArea, "leave-notify-event", G_CALLBACK(OnLeave), this);
      gtk_container_add(GTK_CONTAINER(m_list), m_listArea);
      gtk_widget_show(m_listArea);
    }
    m_listRect = l;
    const RECT s = Util::Gantry::DPI::ScaleRECT(l);
    LONG ox = 0, oy = 0;
    Origin(&ox, &oy);
    const int w = std::max<LONG>(1, s.right - s.left), h = std::max<LONG>(1, s.bottom - s.top);
    gtk_widget_set_size_request(m_listArea, w, h);
    gtk_window_resize(GTK_WINDOW(m_list), w, h);
    gtk_window_move(GTK_WINDOW(m_list), ox + s.left, oy + s.top);
    if (GdkWindow* g = gtk_widget_get_window(m_list)) gdk_window_move_resize(g, ox + s.left, oy + s.top, w, h);
    if (!gtk_widget_get_visible(m_list)) gtk_widget_show(m_list);
    if (GdkWindow* g = gtk_widget_get_window(m_list)) gdk_window_raise(g);
    gtk_widget_queue_draw(m_listArea);
  }

  static gboolean OnListDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (p->m_dead || p->m_win->destroyed) return TRUE;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    PaintDroppedList(cr, p->m_win);
    return TRUE;
  }

  static gboolean OnListMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (p->m_dead || p->m_win->destroyed) return TRUE;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    p->m_win->InputMouse(GantryMsg::kMouseMove, p->m_listRect.left + Unscale(e->x), p->m_listRect.top + Unscale(e->y),
                         Modifiers(e->state));
    // The row under the pointer is drawn hovered (an item tells no window
    // of its own when it is entered).
    if (!p->m_dead && p->m_listArea) gtk_widget_queue_draw(p->m_listArea);
    return TRUE;
  }

  static gboolean OnListButton(GtkWidget*, GdkEventButton* e, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (e->button != 1 || p->m_dead || p->m_win->destroyed) return TRUE;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    const LONG x = p->m_listRect.left + Unscale(e->x), y = p->m_listRect.top + Unscale(e->y);
    if (e->type == GDK_BUTTON_PRESS) p->m_win->InputMouse(GantryMsg::kLButtonDown, x, y, Modifiers(e->state));
    else if (e->type == GDK_BUTTON_RELEASE) p->m_win->InputMouse(GantryMsg::kLButtonUp, x, y, Modifiers(e->state));
    return TRUE;
  }

  static void CollectHosts(Element* e, std::vector<Element*>* out) {
    if (e->kind == Kind::NativeHost) out->push_back(e);
    for (Element* c : e->children) CollectHosts(c, out);
  }

  // One native child window per NativeHost element, at its rectangle.
  void SyncHosts() {
    if (m_dead || m_win->destroyed) return;
    m_win->EnsureLayout();
    std::vector<Element*> hosts;
    CollectHosts(m_win, &hosts);
    for (auto it = m_hosts.begin(); it != m_hosts.end();) {
      if (std::find(hosts.begin(), hosts.end(), it->first) == hosts.end()) {
        gtk_widget_destroy(it->second);
        it = m_hosts.erase(it);
      } else {
        ++it;
      }
    }
    for (Element* h : hosts) {
      GtkWidget*& widget = m_hosts[h];
      if (!widget) {
        widget = gtk_drawing_area_new();
        gtk_fixed_put(GTK_FIXED(m_fixed), widget, 0, 0);
        gtk_widget_show(widget);
        gtk_widget_realize(widget);
        gdk_window_ensure_native(gtk_widget_get_window(widget));
      }
      const RECT r = Util::Gantry::DPI::ScaleRECT(h->rect);
      gtk_fixed_move(GTK_FIXED(m_fixed), widget, r.left, r.top);
      gtk_widget_set_size_request(widget, std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top));
      if (h->EffectiveShown() && r.right > r.left) gtk_widget_show(widget);
      else gtk_widget_hide(widget);
    }
    SyncWebViews(m_fixed, m_win);
  }

  // The shape follows the model once the current change is over (an idle
  // call): not from the drawing, which an empty shape never gets.
  void QueueShape() {
    if (m_shapeSource || m_dead || m_win->Attr("shape") != "children") return;
    m_shapeSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, OnShapeIdle, this, nullptr);
  }

  static gboolean OnShapeIdle(gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    p->m_shapeSource = 0;
    p->ApplyShape();
    return G_SOURCE_REMOVE;
  }

  // The union of the shown children's rectangles, for drawing and for input.
  void ApplyShape() {
    if (m_dead || m_win->destroyed) return;
    CComPtr<IGantryElement> keep(m_win->Face());
    m_win->EnsureLayout();
    cairo_region_t* region = cairo_region_create();
    for (Element* c : m_win->children) {
      if (c->destroyed || c->hidden) continue;
      const RECT r = Util::Gantry::DPI::ScaleRECT(c->rect);
      const cairo_rectangle_int_t box{r.left, r.top, r.right - r.left, r.bottom - r.top};
      if (box.width > 0 && box.height > 0) cairo_region_union_rectangle(region, &box);
    }
    if (m_shape && cairo_region_equal(m_shape, region)) {
      cairo_region_destroy(region);
      return;
    }
    GdkWindow* g = gtk_widget_get_window(m_child ? m_area : m_window);
    if (g) {
      gdk_window_shape_combine_region(g, region, 0, 0);
      gdk_window_input_shape_combine_region(g, region, 0, 0);
    }
    if (m_shape) cairo_region_destroy(m_shape);
    m_shape = region;
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    p->m_queued = false;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    PaintWindow(cr, p->m_win);
    p->SyncHosts();
    // What the window draws anew, its dropped list draws anew too.
    if (p->m_listArea && gtk_widget_get_visible(p->m_list)) gtk_widget_queue_draw(p->m_listArea);
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    CComPtr<IGantryElement> keep(p->m_win->Face());
    p->m_win->InputMouse(GantryMsg::kMouseMove, Unscale(e->x), Unscale(e->y), Modifiers(e->state));
    return TRUE;
  }

  static gboolean OnButton(GtkWidget* widget, GdkEventButton* e, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (e->button == 2 && e->type == GDK_BUTTON_PRESS) {
      // The primary selection goes in where the middle button clicks.
      CComPtr<IGantryElement> keep(p->m_win->Face());
      TakeBackKeyboardFocus(widget, e->time);
      gtk_widget_grab_focus(widget);
      p->ResetIm();
      p->m_win->InputMiddleClick(Unscale(e->x), Unscale(e->y));
      return TRUE;
    }
    if (e->button != 1) return FALSE;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    if (e->type == GDK_BUTTON_PRESS) p->ResetIm();
    if (e->type == GDK_BUTTON_PRESS) {
      TakeBackKeyboardFocus(widget, e->time);
      gtk_widget_grab_focus(widget);
      p->m_win->InputMouse(GantryMsg::kLButtonDown, Unscale(e->x), Unscale(e->y), Modifiers(e->state));
    } else if (e->type == GDK_2BUTTON_PRESS) {
      p->m_win->InputMouse(GantryMsg::kLButtonDblClk, Unscale(e->x), Unscale(e->y), Modifiers(e->state));
    } else if (e->type == GDK_BUTTON_RELEASE) {
      p->m_win->InputMouse(GantryMsg::kLButtonUp, Unscale(e->x), Unscale(e->y), Modifiers(e->state));
    }
    return TRUE;
  }

  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (e->mode != GDK_CROSSING_NORMAL) return FALSE;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    p->m_win->InputLeave();
    return FALSE;
  }

  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    CComPtr<IGantryElement> keep(p->m_win->Face());
    // A focused text field hears the input method first, as a GTK entry
    // does: what it takes comes back committed (OnImCommit) or composed.
    if (p->ImTarget() && !p->m_win->Blocked() && gtk_im_context_filter_keypress(p->m_im, e)) return TRUE;
    const UINT mods = Modifiers(e->state);
    const UINT vk = VirtualKeyOf(e->keyval);
    if (e->type == GDK_KEY_RELEASE) {
      if (vk) p->m_win->InputKey(GantryMsg::kKeyUp, vk, mods);
      return TRUE;
    }
    WindowElement* win = p->m_win;
    if (vk) win->InputKey(GantryMsg::kKeyDown, vk, mods);
    // The key may have closed the window (and this peer with it).
    if (win->destroyed || win->Peer() != p) return TRUE;
    const guint32 cp = gdk_keyval_to_unicode(e->keyval);
    if (cp >= 0x20 && cp != 0x7F && !(mods & (GantryMod::kControl | GantryMod::kAlt)))
      win->InputKey(GantryMsg::kChar, cp, mods);
    return TRUE;
  }

  // The focused text field that the input method writes into (its element
  // kept alive while it is the target), or null. A new target resets the
  // input method and tells it what the field is.
  TextField* ImTarget() {
    Element* focus = m_win->destroyed ? nullptr : m_win->Focus();
    TextField* field = focus && !focus->destroyed ? focus->AsTextField() : nullptr;
    if (field && !field->Editable()) field = nullptr;
    Element* target = field ? focus : nullptr;
    if (target != m_imTarget) {
      m_imTarget = target;
      m_imTargetKeep = target ? target->Face() : nullptr;
      gtk_im_context_reset(m_im);
      if (field)
        g_object_set(m_im, "input-purpose", field->FieldMasked() ? GTK_INPUT_PURPOSE_PASSWORD : GTK_INPUT_PURPOSE_FREE_FORM,
                     nullptr);
    }
    if (field) {
      // Where the caret is, for the input method's own windows.
      const RECT r = Util::Gantry::DPI::ScaleRECT(focus->rect);
      GdkRectangle where{static_cast<int>(Util::Gantry::DPI::ScaleX(std::lround(field->CaretWindowX()))), r.top, 1,
                         r.bottom - r.top};
      gtk_im_context_set_cursor_location(m_im, &where);
    }
    return field;
  }

  void ResetIm() {
    if (!m_im) return;
    if (m_imTarget && !m_imTarget->destroyed)
      if (TextField* f = m_imTarget->AsTextField()) f->SetPreedit(std::u16string(), 0);
    gtk_im_context_reset(m_im);
  }

  static void OnImCommit(GtkIMContext*, const gchar* text, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (p->m_dead || !text) return;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    if (TextField* field = p->ImTarget()) field->InsertText(U16(std::string(text)));
  }

  static void OnImPreedit(GtkIMContext* im, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (p->m_dead) return;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    TextField* field = p->ImTarget();
    gchar* text = nullptr;
    gint cursor = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
    const std::string preedit = text ? text : "";
    g_free(text);
    if (!field) return;
    // The cursor counts characters; the field counts UTF-16 units.
    const glong chars = g_utf8_strlen(preedit.c_str(), -1);
    const gchar* at = g_utf8_offset_to_pointer(preedit.c_str(), std::min<glong>(cursor, chars));
    field->SetPreedit(U16(preedit), U16(preedit.substr(0, static_cast<size_t>(at - preedit.c_str()))).size());
  }

  static gboolean OnAreaFocus(GtkWidget*, GdkEventFocus* e, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (p->m_dead || !p->m_im) return FALSE;
    if (e->in) {
      gtk_im_context_focus_in(p->m_im);
    } else {
      p->ResetIm();
      gtk_im_context_focus_out(p->m_im);
    }
    return FALSE;
  }

  static gboolean OnWindowFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (p->m_dead) return FALSE;
    CComPtr<IGantryElement> keep(p->m_win->Face());
    p->m_win->Activated();
    return FALSE;
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    CComPtr<IGantryElement> keep(p->m_win->Face());
    // The close button asks; the window closes unless a listener keeps it.
    p->m_win->RequestClose(nullptr);
    return TRUE;
  }

  // Before the window is mapped: a window shown for a modal run with an owner
  // is a dialog of that owner for the window manager, as a GTK dialog is
  // (transient for it, of the dialog type, modal: no minimise or maximise
  // of its own, minimised and restored with its owner, and the focus that
  // the owner is given goes to it). Only the hint is set modal: the owner
  // is blocked by the modal run, not by a grab.
  void DialogOfOwner() {
    if (m_win->kind == Kind::Tip) return;
    WindowElement* owner = m_win->OwnerWindow();
    GtkPeer* ownerPeer = owner && owner != m_win ? static_cast<GtkPeer*>(owner->Peer()) : nullptr;
    GtkWindow* parent = ownerPeer && ownerPeer->m_window ? GTK_WINDOW(ownerPeer->m_window) : nullptr;
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(m_window), parent);
    const bool dialog = parent && m_win->ShownModal();
    gtk_window_set_type_hint(GTK_WINDOW(m_window), dialog ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL);
    if (GdkWindow* g = gtk_widget_get_window(m_window)) gdk_window_set_modal_hint(g, dialog);
  }

  // Before a window hidden while minimised is mapped again: not minimised
  // (GTK would map it iconic again, and the window manager would put it where
  // it keeps minimised windows: off the screen), at its place.
  void Restore() {
    if (!m_window || !m_restore || gtk_widget_get_visible(m_window)) return;
    gtk_window_deiconify(GTK_WINDOW(m_window));
    m_iconic = false;
    MoveToPlace();
  }

  // Moves the window to the place the framework keeps for it.
  void MoveToPlace() {
    const RECT s = Util::Gantry::DPI::ScaleRECT(m_win->ScreenRect());
    m_placing = true;
    gtk_window_move(GTK_WINDOW(m_window), s.left, s.top);
    // GTK asks for no move to the place it asked for last, and the X window
    // may be where the window manager left it.
    if (GdkWindow* g = gtk_widget_get_window(m_window)) gdk_window_move(g, s.left, s.top);
    m_placing = false;
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      p->m_iconic = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      if (!p->m_dead && p->m_win->kind != Kind::Tip) p->SyncOwnedTips();
    }
    return FALSE;
  }

  // A tip whose owner is minimised or hidden, or has a dialog of its own
  // up (a modal run's or another window it owns), is withheld: not on the
  // screen, shown again (when still shown in the model) once the owner is
  // back on its own, whatever the window manager does with transients.
  bool Withheld() {
    if (m_win->kind != Kind::Tip) return false;
    WindowElement* owner = m_win->OwnerWindow();
    if (!owner || owner->destroyed) return false;
    auto* peer = static_cast<GtkPeer*>(owner->Peer());
    if (!peer || !peer->m_window) return false;
    if (peer->m_iconic || owner->Blocked() || !gtk_widget_get_visible(peer->m_window)) return true;
    for (WindowElement* w : AllWindows()) {
      if (w == m_win || w->destroyed || w->kind == Kind::Tip || w->OwnerWindow() != owner || w->IsChildSurface())
        continue;
      auto* dialog = static_cast<GtkPeer*>(w->Peer());
      if (dialog && !dialog->m_dead && dialog->m_window && gtk_widget_get_visible(dialog->m_window)) return true;
    }
    return false;
  }

  // The owner's tips follow a dialog of it that comes or goes.
  void SyncOwnerTips() {
    if (m_win->kind == Kind::Tip || m_child) return;
    WindowElement* owner = m_win->OwnerWindow();
    auto* peer = owner && !owner->destroyed ? static_cast<GtkPeer*>(owner->Peer()) : nullptr;
    if (peer && peer != this && !peer->m_dead) peer->SyncOwnedTips();
  }

  // The tips of this window follow it on and off the screen.
  void SyncOwnedTips() {
    std::vector<CComPtr<IGantryElement>> tips;
    for (WindowElement* w : AllWindows())
      if (w != m_win && w->kind == Kind::Tip && !w->destroyed && w->OwnerWindow() == m_win && w->Peer())
        tips.emplace_back(w->Face());
    for (auto& t : tips) {
      auto* w = static_cast<WindowElement*>(Element::From(t));
      auto* peer = static_cast<GtkPeer*>(w->Peer());
      if (!peer || !peer->m_window) continue;
      const bool due = w->Visible() && !peer->Withheld();
      if (due && !gtk_widget_get_visible(peer->m_window)) {
        peer->Show(true);
      } else if (!due && gtk_widget_get_visible(peer->m_window)) {
        gtk_widget_hide(peer->m_window);
      }
    }

  }

  // Mapped again after it was hidden while minimised: its place follows the
  // window again, from where the window manager has put it.
  static gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (!p->m_restore || p->m_dead) return FALSE;
    p->m_restore = false;
    return OnConfigure(widget, nullptr, self);
  }

  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
    GtkPeer* p = static_cast<GtkPeer*>(self);
    if (p->m_placing || p->m_dead) return FALSE;
    // A minimised window is not where it shows again (the window manager
    // puts it aside), nor is one hidden while minimised until it is mapped
    // again: its place stays the one it had.
    if (p->m_iconic || p->m_restore) return FALSE;
    // A tip is where its owner puts it: a window manager's configure events
    // about it (one from before it is placed tells 0,0) change nothing.
    if (p->m_win->kind == Kind::Tip) return FALSE;
    // Where the client area really is (a window manager's frame around it
    // moves it from where it was asked to be).
    int x = 0, y = 0, w = 0, h = 0;
    GdkWindow* g = gtk_widget_get_window(widget);
    if (!g) return FALSE;
    gdk_window_get_origin(g, &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    const RECT now = Util::Gantry::DPI::UnscaleRECT({x, y, x + w, y + h});
    const RECT was = p->m_win->ScreenRect();
    if (now.left != was.left || now.top != was.top || now.right != was.right || now.bottom != was.bottom) {
      CComPtr<IGantryElement> keep(p->m_win->Face());
      p->m_win->SetScreenRect(now, true);
    }
    p->SyncList();
    return FALSE;
  }

  WindowElement* m_win;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_fixed = nullptr;
  GtkWidget* m_area = nullptr;
  GtkWidget* m_top = nullptr;
  GtkWidget* m_ownerFixed = nullptr;
  bool m_child = false;
  bool m_queued = false;
  bool m_placing = false;
  bool m_iconic = false;   // minimised, as the window's state events tell
  bool m_restore = false;  // hidden while minimised, not mapped again yet
  bool m_dead = false;
  guint m_shapeSource = 0;
  cairo_region_t* m_shape = nullptr;
  std::map<Element*, GtkWidget*> m_hosts;
  GtkWidget* m_list = nullptr;      // the dropped list's popup window
  GtkWidget* m_listArea = nullptr;  // its drawing area
  RECT m_listRect{0, 0, 0, 0};      // where it shows the list (window coordinates)
  GtkIMContext* m_im = nullptr;
  Element* m_imTarget = nullptr;
  CComPtr<IGantryElement> m_imTargetKeep;
};

class GtkRenderer : public Renderer {
 public:
  std::unique_ptr<WindowPeer> CreatePeer(WindowElement* w) override { return std::make_unique<GtkPeer>(w); }
  std::unique_ptr<WebPage> CreateWebPage(WebElement* web) override { return gtk::CreateWebPage(web); }
  bool DesktopRect(RECT* rect) override {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return false;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return false;
    GdkRectangle a;
    gdk_monitor_get_workarea(m, &a);
    *rect = {a.x, a.y, a.x + a.width, a.y + a.height};
    return true;
  }
  bool CursorPos(POINT* point) override {
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    *point = {x, y};
    return true;
  }
  size_t TextIndexAt(Element* e, const std::u16string& shown, LONG x) override {
    return gtk::TextIndexAt(e, shown, x);
  }
  double TextWidth(Element* e, const std::u16string& text) override { return gtk::TextWidth(e, text); }
  int WindowPixelScale(HWND window) override {
    GdkDisplay* d = gdk_display_get_default();
    if (!d || !GDK_IS_X11_DISPLAY(d)) return 0;
    // A window of this display's; another's (a foreign child) has the scale
    // of the screen it is on, which is this display's screen.
    if (GdkWindow* g = gdk_x11_window_lookup_for_display(d, HWndToXid(window))) return gdk_window_get_scale_factor(g);
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(d));
    return root ? gdk_window_get_scale_factor(root) : 0;
  }
  void SetClipboardText(bool primary, const std::string& text) override {
    GtkClipboard* c = gtk_clipboard_get(primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(c, text.data(), static_cast<gint>(text.size()));
  }
  void RequestClipboardText(bool primary, std::function<void(const std::string*)> done) override {
    GtkClipboard* c = gtk_clipboard_get(primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
    auto* call = new std::function<void(const std::string*)>(std::move(done));
    gtk_clipboard_request_text(
        c,
        [](GtkClipboard*, const gchar* text, gpointer data) {
          auto* f = static_cast<std::function<void(const std::string*)>*>(data);
          if (text) {
            const std::string t(text);
            (*f)(&t);
          } else {
            (*f)(nullptr);
          }
          delete f;
        },
        call);
  }
};

}  // namespace

void InstallRenderer() {
  if (g_installed) return;
  static GtkRenderer renderer;
  SetRenderer(&renderer);
  g_installed = true;
}

bool RendererInstalled() { return g_installed; }

UINT VirtualKeyOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return 13;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return 9;
    case GDK_KEY_BackSpace: return 8;
    case GDK_KEY_Escape: return 27;
    case GDK_KEY_space: return 32;
    case GDK_KEY_Left: return 37;
    case GDK_KEY_Up: return 38;
    case GDK_KEY_Right: return 39;
    case GDK_KEY_Down: return 40;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return 46;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return 45;
    case GDK_KEY_Home: return 36;
    case GDK_KEY_End: return 35;
    case GDK_KEY_Caps_Lock: return 20;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return 16;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return 17;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return 18;
    case GDK_KEY_AudioRaiseVolume: return 175;
    case GDK_KEY_AudioLowerVolume: return 174;
    default: break;
  }
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<UINT>('A' + (keyval - GDK_KEY_a));
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<UINT>('A' + (keyval - GDK_KEY_A));
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<UINT>('0' + (keyval - GDK_KEY_0));
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return static_cast<UINT>(112 + (keyval - GDK_KEY_F1));
  return 0;
}

bool Screenshot(WindowElement* w, std::string* png, int* width, int* height) {
  WindowPeer* peer = w->Peer();
  if (!peer || !w->Visible()) return false;
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gw = gdk_x11_window_foreign_new_for_display(display, HWndToXid(peer->Surface()));
  if (!gw) return false;
  gdk_display_sync(display);
  const int wd = gdk_window_get_width(gw), ht = gdk_window_get_height(gw);
  // The screen's pixels where the surface lies, so that the windows over it
  // (web views, native hosts) show as the user sees them; the surface's own
  // pixels when part of it is off the screen.
  GdkPixbuf* pixbuf = nullptr;
  GdkWindow* root = gdk_screen_get_root_window(gdk_window_get_screen(gw));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  if (root && ox >= 0 && oy >= 0 && ox + wd <= gdk_window_get_width(root) && oy + ht <= gdk_window_get_height(root))
    pixbuf = gdk_pixbuf_get_from_window(root, ox, oy, wd, ht);
  if (!pixbuf) pixbuf = gdk_pixbuf_get_from_window(gw, 0, 0, wd, ht);
  g_object_unref(gw);
  if (!pixbuf) return false;
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, NULL);
  g_object_unref(pixbuf);
  if (!ok) return false;
  png->assign(buffer, size);
  g_free(buffer);
  *width = wd;
  *height = ht;
  return true;
}

}  // namespace gtk
}  // namespace gantry
