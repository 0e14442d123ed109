// The secure password edit module "KSSafeEdit.dat": a masked GTK entry in a
// window of its own inside the program's parent window.
//
// The entry lives on an X connection of the module's own (a second
// GdkDisplay of the process), embedded as a GtkPlug into the parent window;
// the module plays the embedding side itself: it maps, moves and focuses
// its window and tells the plug when the keyboard focus comes and goes. The
// typed characters stay in the entry's buffer (which clears the memory it
// gives back); the program receives only their count, the 16-byte digest
// (PGPasswordDigest) and events.
//
// Messages a program sends to the edit window (window_message.h):
// WM_ENABLE, and kKSInputKeyMessage with a byte from TranslateKey, which is
// a per-object random mapping of the printable ASCII characters.
//
// The module defines no GObject types and leaves no callback behind once
// Destroy has run, so it can be unloaded.
//
// Thread: the program's UI thread (the one running GTK's main context).
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <sys/random.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "czlogin/pwdedit/ks_safe_edit.h"
#include "czlogin/pwdedit/module_format.h"
#include "czlogin/pwdedit/window_message.h"
#include "passgate/pg_password.h"
#include "win/utf.h"

extern "C" __attribute__((visibility("default"))) HRESULT KSEGetModule(IKSSafeEdit** out);

namespace {

// XEmbed messages the embedding side sends to a plug.
constexpr long kXEmbedWindowActivate = 1;
constexpr long kXEmbedWindowDeactivate = 2;
constexpr long kXEmbedFocusIn = 4;
constexpr long kXEmbedFocusOut = 5;
constexpr long kXEmbedFocusCurrent = 0;

// A character the placeholder fill shows (never typed: a placeholder is not
// a password).
constexpr char kPlaceholderChar = '*';

std::string ColorCss(DWORD colorref) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
  return buf;
}

// The path of this module's file.
std::string OwnPath() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&KSEGetModule), &info) || !info.dli_fname) return std::string();
  return info.dli_fname;
}

class SafeEdit final : public IKSSafeEdit {
 public:
  SafeEdit() {
    // The key mapping of TranslateKey: printable characters to distinct
    // random non-zero bytes.
    BYTE perm[255];
    for (int i = 0; i < 255; ++i) perm[i] = static_cast<BYTE>(i + 1);
    for (int i = 254; i > 0; --i) {
      uint32_t r = 0;
      if (getrandom(&r, sizeof r, 0) != sizeof r) r = static_cast<uint32_t>(g_random_int());
      std::swap(perm[i], perm[r % (i + 1)]);
    }
    std::memset(m_toByte, 0, sizeof m_toByte);
    std::memset(m_toKey, 0, sizeof m_toKey);
    for (int key = 0x20, k = 0; key <= 0x7E; ++key, ++k) {
      m_toByte[key] = perm[k];
      m_toKey[perm[k]] = static_cast<BYTE>(key);
    }
  }

  ~SafeEdit() { Teardown(); }

  // --- IKSSafeEdit ---
  HRESULT Create(const KSSafeEditCreateParam* param) override {
    if (!param || !param->parentWindow || !param->loadLibraryA || !param->sendMessageA) return E_INVALIDARG;
    if (m_plug) return E_UNEXPECTED;
    GdkDisplay* host = gdk_display_get_default();
    if (!host || !GDK_IS_X11_DISPLAY(host)) return E_FAIL;  // the program runs no GTK on X
    m_param = *param;
    // The parent window must be on the server before this connection looks.
    gdk_display_sync(host);
    m_display = gdk_display_open(gdk_display_get_name(host));
    if (!m_display) return E_FAIL;
    GdkWindow* parent = gdk_x11_window_foreign_new_for_display(m_display, static_cast<Window>(param->parentWindow));
    if (!parent) {
      Teardown();
      return E_INVALIDARG;
    }
    g_object_unref(parent);

    m_plug = gtk_plug_new(0);
    gtk_window_set_screen(GTK_WINDOW(m_plug), gdk_display_get_default_screen(m_display));
    gtk_plug_construct_for_display(GTK_PLUG(m_plug), m_display, static_cast<Window>(param->parentWindow));
    if (!gtk_plug_get_embedded(GTK_PLUG(m_plug))) {
      Teardown();
      return E_FAIL;
    }
    g_signal_connect(m_plug, "destroy", G_CALLBACK(OnPlugDestroyed), this);

    m_entry = gtk_entry_new();
    GtkEntry* entry = GTK_ENTRY(m_entry);
    gtk_entry_set_visibility(entry, FALSE);
    gtk_entry_set_invisible_char(entry, param->maskChar ? param->maskChar : 0x25CF);
    gtk_entry_set_input_purpose(entry, GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_has_frame(entry, FALSE);
    gtk_entry_set_width_chars(entry, 1);
    // The program shows its own caps-lock tip.
    g_object_set(entry, "caps-lock-warning", FALSE, nullptr);
    gtk_drag_dest_unset(m_entry);  // nothing dropped in
    ApplyLooks();
    g_signal_connect(m_entry, "changed", G_CALLBACK(OnChanged), this);
    g_signal_connect(m_entry, "insert-text", G_CALLBACK(OnInsertText), this);
    g_signal_connect(m_entry, "delete-text", G_CALLBACK(OnDeleteText), this);
    g_signal_connect(m_entry, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(m_entry, "focus-out-event", G_CALLBACK(OnFocusOut), this);
    g_signal_connect(m_entry, "activate", G_CALLBACK(OnActivate), this);
    g_signal_connect(m_entry, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(m_entry, "key-release-event", G_CALLBACK(OnKey), this);
    g_signal_connect(m_entry, "button-press-event", G_CALLBACK(OnButton), this);
    g_signal_connect(m_entry, "popup-menu", G_CALLBACK(OnPopupMenu), this);
    gtk_container_add(GTK_CONTAINER(m_plug), m_entry);
    gtk_widget_show_all(m_plug);
    gtk_widget_grab_focus(m_entry);
    UpdateSensitivity();

    m_plugWindow = gtk_widget_get_window(m_plug);
    if (!m_plugWindow) {
      Teardown();
      return E_FAIL;
    }
    g_object_ref(m_plugWindow);
    gdk_window_add_filter(m_plugWindow, OnXEvent, this);
    Display* xd = XDisplay();
    gdk_x11_display_error_trap_push(m_display);
    m_messageAtom = XInternAtom(xd, kWindowMessageAtom, False);
    m_xembedAtom = XInternAtom(xd, "_XEMBED", False);
    gdk_x11_display_error_trap_pop_ignored(m_display);
    if (!StartFocusWatch()) {
      Teardown();
      return E_FAIL;
    }
    MoveEditWindow(param->layout[0], param->layout[1], param->layout[2], param->layout[3]);
    return S_OK;
  }

  HRESULT Destroy(DWORD) override {
    Teardown();
    return S_OK;
  }

  void Release() override { delete this; }

  HRESULT Start() override {
    if (!m_plug) return E_UNEXPECTED;
    m_started = true;
    UpdateMapping();
    UpdateSensitivity();
    return S_OK;
  }

  HRESULT GetPwdDigest(BYTE* buffer, UINT size) override {
    if (!buffer || size < 16) return E_INVALIDARG;
    if (!m_entry || m_placeholder) return E_FAIL;
    const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
    const size_t length = text ? std::strlen(text) : 0;
    if (!length) return E_FAIL;
    PGPasswordDigest(text, length, buffer);
    return S_OK;
  }

  HRESULT SetLimitLength(LONG count) override {
    if (!m_entry) return E_UNEXPECTED;
    gtk_entry_set_max_length(GTK_ENTRY(m_entry), count > 0 ? count : 0);
    return S_OK;
  }

  HRESULT SetDisabled(BOOL disabled) override {
    m_disabled = disabled != FALSE;
    UpdateSensitivity();
    return S_OK;
  }

  HWND GetEditHWnd() override {
    return m_plugWindow ? reinterpret_cast<HWND>(static_cast<uintptr_t>(PlugXid())) : nullptr;
  }

  HRESULT SetFocus() override {
    if (!m_plug || !m_started || !m_mapped || !Sensitive()) return E_FAIL;
    gtk_widget_grab_focus(m_entry);
    gdk_x11_display_error_trap_push(m_display);
    XSetInputFocus(XDisplay(), PlugXid(), RevertToParent, CurrentTime);
    XFlush(XDisplay());
    gdk_x11_display_error_trap_pop_ignored(m_display);
    return S_OK;
  }

  HRESULT TranslateKey(UINT key, BYTE* out) override {
    if (!out) return E_POINTER;
    if (key < 0x20 || key > 0x7E) return E_INVALIDARG;
    *out = m_toByte[key];
    return S_OK;
  }

  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }

  HRESULT FillPlaceholder(UINT count) override {
    if (!m_entry) return E_UNEXPECTED;
    const std::string fill(std::min<UINT>(count, 256), kPlaceholderChar);
    m_filling = true;
    gtk_entry_set_text(GTK_ENTRY(m_entry), fill.c_str());
    m_filling = false;
    m_placeholder = count > 0;
    gtk_editable_set_position(GTK_EDITABLE(m_entry), -1);
    return S_OK;
  }

  HRESULT SetShownEnabled(BOOL shownAndEnabled) override {
    m_shown = shownAndEnabled != FALSE;
    UpdateMapping();
    return S_OK;
  }

  HRESULT MoveEditWindow(LONG x, LONG y, LONG width, LONG height) override {
    if (!m_plug) return E_UNEXPECTED;
    m_width = std::max<LONG>(width, 0);
    m_height = std::max<LONG>(height, 0);
    // The place is in the parent window's pixels; the entry asks for the
    // same room in its display's units (half as many at scale 2), or the
    // plug would grow past the room it is given.
    const LONG scale = std::max(1, gtk_widget_get_scale_factor(m_plug));
    gtk_widget_set_size_request(m_entry, std::max<LONG>(width / scale, 1), std::max<LONG>(height / scale, 1));
    gdk_x11_display_error_trap_push(m_display);
    XMoveResizeWindow(XDisplay(), PlugXid(), x, y, std::max<LONG>(width, 1), std::max<LONG>(height, 1));
    XFlush(XDisplay());
    gdk_x11_display_error_trap_pop_ignored(m_display);
    UpdateMapping();
    return S_OK;
  }

  HRESULT Clear() override {
    if (!m_entry) return E_UNEXPECTED;
    m_filling = true;
    gtk_editable_delete_text(GTK_EDITABLE(m_entry), 0, -1);
    m_filling = false;
    m_placeholder = false;
    return S_OK;
  }

  UINT GetPwdLen() override {
    if (!m_entry) return 0;
    return gtk_entry_get_text_length(GTK_ENTRY(m_entry));
  }

  HRESULT SetSink(IKSSafeEditSink* sink) override {
    m_sink = sink;
    return S_OK;
  }

  HRESULT GetInfo(BYTE* buffer, UINT* size) override {
    if (!buffer || !size) return E_POINTER;
    if (*size < kKSSignatureOffset) return E_INVALIDARG;
    std::string file;
    SafeEditFormat::Trailer trailer;
    const std::string path = OwnPath();
    if (path.empty() || !SafeEditFormat::ReadFile(path, &file) || !SafeEditFormat::ParseTrailer(file, &trailer))
      return E_FAIL;  // an unsigned module has no information block
    std::memcpy(buffer, trailer.block.data(), kKSSignedBlockSize);
    const size_t n = trailer.signature.size();
    buffer[kKSSignatureLengthOffset] = static_cast<BYTE>(n & 0xFF);
    buffer[kKSSignatureLengthOffset + 1] = static_cast<BYTE>((n >> 8) & 0xFF);
    // The length is reported as the file has it; only what fits is copied.
    const size_t copied = std::min<size_t>(n, *size - kKSSignatureOffset);
    std::memcpy(buffer + kKSSignatureOffset, trailer.signature.data(), copied);
    *size = static_cast<UINT>(kKSSignatureOffset + copied);
    return S_OK;
  }

  HRESULT SetCueText(LPCWSTR text) override {
    if (!m_entry) return E_UNEXPECTED;
    const std::string cue = text ? Utf16ToUtf8(text) : std::string();
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), text ? cue.c_str() : nullptr);
    return S_OK;
  }

 private:
  Display* XDisplay() const { return gdk_x11_display_get_xdisplay(m_display); }
  Window PlugXid() const { return gdk_x11_window_get_xid(m_plugWindow); }
  bool Sensitive() const { return !m_disabled && m_windowEnabled; }

  void Fire(int code, WPARAM wParam = 0) {
    if (m_sink && m_started) m_sink->OnSafeEditEvent(code, wParam, 0);
  }

  void ApplyLooks() {
    const LONG h = m_param.font.lfHeight;
    // A positive height is the cell height, a negative one the character
    // height, in pixels.
    const int px = h > 0 ? std::max<LONG>(1, h * 3 / 4) : (h < 0 ? -h : 12);
    std::string face = Utf16ToUtf8(std::u16string(m_param.font.lfFaceName, std::find(m_param.font.lfFaceName,
                                                                                  m_param.font.lfFaceName + 32, 0)));
    face.erase(std::remove_if(face.begin(), face.end(), [](char c) { return c == '"' || c == '\\' || c == ';'; }),
               face.end());
    if (face.empty()) face = "Sans";
    // Disabled (while a login runs), the edit keeps its background and its
    // dots, only greyed: it is a part of the program's password box, and a
    // band of the disabled colour would cut the box in two, with the empty
    // edit's prompt in it. The record's disabled colour is therefore not drawn.
    char css[640];
    std::snprintf(css, sizeof css,
                  "entry { background-color: %s; background-image: none; color: #202020; border: none;"
                  " border-radius: 0; box-shadow: none; outline: none; min-height: 0; min-width: 0;"
                  " padding: 0 3px; margin: 0; font-family: \"%s\", sans-serif; font-size: %dpx;"
                  " font-weight: %ld; }"
                  " entry:disabled { background-color: %s; color: #808080; }",
                  ColorCss(m_param.backgroundColor).c_str(), face.c_str(), px,
                  static_cast<long>(m_param.font.lfWeight > 0 ? m_param.font.lfWeight : 400),
                  ColorCss(m_param.backgroundColor).c_str());
    m_css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(m_css, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_entry), GTK_STYLE_PROVIDER(m_css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  void UpdateSensitivity() {
    if (m_entry) gtk_widget_set_sensitive(m_entry, Sensitive());
  }

  // The window shows once started, while the control is shown and enabled
  // and it has a size.
  void UpdateMapping() {
    if (!m_plugWindow) return;
    const bool map = m_started && m_shown && m_width > 0 && m_height > 0;
    if (map == m_mapped) return;
    m_mapped = map;
    gdk_x11_display_error_trap_push(m_display);
    if (map) XMapWindow(XDisplay(), PlugXid());
    else XUnmapWindow(XDisplay(), PlugXid());
    XFlush(XDisplay());
    gdk_x11_display_error_trap_pop_ignored(m_display);
  }

  void SendXEmbed(long message, long detail) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = PlugXid();
    ev.xclient.message_type = m_xembedAtom;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = message;
    ev.xclient.data.l[2] = detail;
    gdk_x11_display_error_trap_push(m_display);
    XSendEvent(XDisplay(), PlugXid(), False, NoEventMask, &ev);
    XFlush(XDisplay());
    gdk_x11_display_error_trap_pop_ignored(m_display);
  }

  // One character typed through a posted message: where the cursor is,
  // as typing it would.
  void TypeCharacter(char c) {
    if (!m_entry || !m_started || !Sensitive()) return;
    GtkEditable* e = GTK_EDITABLE(m_entry);
    int start = 0, end = 0;
    if (gtk_editable_get_selection_bounds(e, &start, &end)) gtk_editable_delete_text(e, start, end);
    int pos = gtk_editable_get_position(e);
    // The insert-text signal copies the text as a string: it must end.
    const char text[2] = {c, '\0'};
    gtk_editable_insert_text(e, text, 1, &pos);
    gtk_editable_set_position(e, pos);
  }

  void TypeBackspace() {
    if (!m_entry || !m_started || !Sensitive()) return;
    GtkEditable* e = GTK_EDITABLE(m_entry);
    int start = 0, end = 0;
    if (gtk_editable_get_selection_bounds(e, &start, &end)) {
      gtk_editable_delete_text(e, start, end);
      return;
    }
    const int pos = gtk_editable_get_position(e);
    if (pos > 0) gtk_editable_delete_text(e, pos - 1, pos);
  }

  void Teardown() {
    StopFocusWatch();
    m_hasFocus = false;
    if (m_plugWindow) {
      gdk_window_remove_filter(m_plugWindow, OnXEvent, this);
      g_object_unref(m_plugWindow);
      m_plugWindow = nullptr;
    }
    if (m_plug) {
      GtkWidget* plug = m_plug;
      g_signal_handlers_disconnect_by_data(plug, this);
      if (m_entry) g_signal_handlers_disconnect_by_data(m_entry, this);
      m_plug = m_entry = nullptr;
      gtk_widget_destroy(plug);
    }
    if (m_css) {
      g_object_unref(m_css);
      m_css = nullptr;
    }
    if (m_display) {
      // The toolkit's tooltip of the display (made once the pointer was over
      // the edit) goes while the display is open: left to the display's
      // closing, its window would let go of settings that are gone by then
      // (a GLib critical on standard error).
      g_object_set_data(G_OBJECT(m_display), "gdk-display-current-tooltip", nullptr);
      gdk_display_flush(m_display);
      gdk_display_close(m_display);
      m_display = nullptr;
    }
    m_started = m_mapped = false;
    m_sink = nullptr;
  }

  // --- GTK signals ---
  static void OnPlugDestroyed(GtkWidget*, gpointer self) {
    // The parent window went away and took the edit window with it.
    SafeEdit* s = static_cast<SafeEdit*>(self);
    if (s->m_plugWindow) {
      gdk_window_remove_filter(s->m_plugWindow, OnXEvent, s);
      g_object_unref(s->m_plugWindow);
      s->m_plugWindow = nullptr;
    }
    s->m_plug = s->m_entry = nullptr;
    s->m_mapped = false;
    s->StopFocusWatch();
  }

  // The keyboard focus of the edit window, watched on a connection of its
  // own (the toolkit manages the event masks of its own connection and
  // tracks the focus of an embedded window only as far as the pointer goes).
  // The plug learns it as from an embedding side, and its entry follows.
  bool StartFocusWatch() {
    m_watch = xcb_connect(gdk_display_get_name(m_display), nullptr);
    if (!m_watch || xcb_connection_has_error(m_watch)) return false;
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(m_watch, static_cast<xcb_window_t>(PlugXid()), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_watch);
    m_watchSource = g_unix_fd_add(xcb_get_file_descriptor(m_watch), G_IO_IN, OnFocusWatch, this);
    return m_watchSource != 0;
  }

  void StopFocusWatch() {
    if (m_watchSource) g_source_remove(m_watchSource);
    m_watchSource = 0;
    if (m_watch) xcb_disconnect(m_watch);
    m_watch = nullptr;
  }

  static gboolean OnFocusWatch(gint, GIOCondition, gpointer self) {
    SafeEdit* s = static_cast<SafeEdit*>(self);
    while (xcb_generic_event_t* ev = xcb_poll_for_event(s->m_watch)) {
      const uint8_t type = ev->response_type & 0x7F;
      if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        auto* f = reinterpret_cast<xcb_focus_in_event_t*>(ev);
        // Focus moving inside the window, or following the pointer, is not
        // the window's own.
        const bool counts = f->detail != XCB_NOTIFY_DETAIL_INFERIOR && f->detail != XCB_NOTIFY_DETAIL_POINTER &&
                            f->detail != XCB_NOTIFY_DETAIL_POINTER_ROOT && f->detail != XCB_NOTIFY_DETAIL_NONE &&
                            (f->mode == XCB_NOTIFY_MODE_NORMAL || f->mode == XCB_NOTIFY_MODE_WHILE_GRABBED);
        if (counts) s->SetHasFocus(type == XCB_FOCUS_IN);
      }
      free(ev);
    }
    if (xcb_connection_has_error(s->m_watch)) {
      s->m_watchSource = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  void SetHasFocus(bool focus) {
    if (!m_plugWindow || focus == m_hasFocus) return;
    m_hasFocus = focus;
    if (focus) {
      SendXEmbed(kXEmbedWindowActivate, 0);
      SendXEmbed(kXEmbedFocusIn, kXEmbedFocusCurrent);
    } else {
      SendXEmbed(kXEmbedFocusOut, 0);
      SendXEmbed(kXEmbedWindowDeactivate, 0);
    }
  }

  static void OnChanged(GtkEditable*, gpointer self) { static_cast<SafeEdit*>(self)->Fire(KSE_EVENT_CHANGED); }

  // Typing into placeholder characters replaces them.
  static void OnInsertText(GtkEditable* e, gchar*, gint, gint* position, gpointer self) {
    SafeEdit* s = static_cast<SafeEdit*>(self);
    if (!s->m_placeholder || s->m_filling) return;
    s->m_placeholder = false;
    s->m_filling = true;
    gtk_editable_delete_text(e, 0, -1);
    s->m_filling = false;
    if (position) *position = 0;
  }

  // Deleting from placeholder characters deletes them all.
  static void OnDeleteText(GtkEditable* e, gint, gint, gpointer self) {
    SafeEdit* s = static_cast<SafeEdit*>(self);
    if (!s->m_placeholder || s->m_filling) return;
    g_signal_stop_emission_by_name(e, "delete-text");
    s->m_placeholder = false;
    s->m_filling = true;
    gtk_editable_delete_text(e, 0, -1);
    s->m_filling = false;
  }

  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    static_cast<SafeEdit*>(self)->Fire(KSE_EVENT_SETFOCUS);
    return FALSE;
  }

  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
    static_cast<SafeEdit*>(self)->Fire(KSE_EVENT_KILLFOCUS);
    return FALSE;
  }

  static void OnActivate(GtkEntry*, gpointer self) { static_cast<SafeEdit*>(self)->Fire(KSE_EVENT_ENTER); }

  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    SafeEdit* s = static_cast<SafeEdit*>(self);
    // The server hands the window keys also while the pointer is over it and
    // the focus is on a window around it: those were typed for something
    // else and never become part of the password.
    if (!s->m_hasFocus) return event->keyval == GDK_KEY_Caps_Lock ? FALSE : TRUE;
    if (event->keyval == GDK_KEY_Caps_Lock) {
      s->Fire(KSE_EVENT_REFRESH);
      return FALSE;
    }
    if (event->type == GDK_KEY_PRESS && (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab ||
                                         event->keyval == GDK_KEY_KP_Tab)) {
      // The form moves the focus on: wParam 1 for Shift+Tab (backwards).
      const bool back = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
      s->Fire(KSE_EVENT_TAB, back ? 1 : 0);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
    SafeEdit* s = static_cast<SafeEdit*>(self);
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) s->SetFocus();
    // No context menu: nothing is copied out of or pasted into a password
    // through it.
    return event->button == 3 ? TRUE : FALSE;
  }

  static gboolean OnPopupMenu(GtkWidget*, gpointer) { return TRUE; }

  // Raw X events of the edit window: the window messages.
  static GdkFilterReturn OnXEvent(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    SafeEdit* s = static_cast<SafeEdit*>(self);
    XEvent* ev = static_cast<XEvent*>(xevent);
    if (!s->m_plugWindow || ev->xany.window != s->PlugXid()) return GDK_FILTER_CONTINUE;
    switch (ev->type) {
      case ClientMessage:
        if (ev->xclient.message_type == s->m_messageAtom && ev->xclient.format == 32) {
          const unsigned long message = static_cast<unsigned long>(ev->xclient.data.l[0]);
          const unsigned long wParam = static_cast<unsigned long>(ev->xclient.data.l[1]);
          const long lParam = ev->xclient.data.l[2];
          if (message == kWM_ENABLE) {
            s->m_windowEnabled = wParam != 0;
            s->UpdateSensitivity();
          } else if (message == kKSInputKeyMessage) {
            if (lParam == kKSInputChar && wParam > 0 && wParam < 256 && s->m_toKey[wParam]) {
              s->TypeCharacter(static_cast<char>(s->m_toKey[wParam]));
            } else if (lParam == kKSInputControl && wParam == 8) {
              s->TypeBackspace();
            }
          }
          return GDK_FILTER_REMOVE;
        }
        break;
      default:
        break;
    }
    return GDK_FILTER_CONTINUE;
  }

  KSSafeEditCreateParam m_param{};
  GdkDisplay* m_display = nullptr;
  GtkWidget* m_plug = nullptr;
  GtkWidget* m_entry = nullptr;
  GdkWindow* m_plugWindow = nullptr;
  GtkCssProvider* m_css = nullptr;
  xcb_connection_t* m_watch = nullptr;
  guint m_watchSource = 0;
  bool m_hasFocus = false;
  Atom m_messageAtom = 0;
  Atom m_xembedAtom = 0;
  IKSSafeEditSink* m_sink = nullptr;
  bool m_started = false;
  bool m_shown = true;
  bool m_mapped = false;
  bool m_disabled = false;
  bool m_windowEnabled = true;
  bool m_placeholder = false;
  bool m_filling = false;
  LONG m_width = 0;
  LONG m_height = 0;
  BYTE m_toByte[256];
  BYTE m_toKey[256];
};

}  // namespace

extern "C" HRESULT KSEGetModule(IKSSafeEdit** out) {
  if (!out) return E_POINTER;
  *out = new SafeEdit();
  return S_OK;
}
