// The web control's page engine on WebKitGTK.
//
// Each web element gets a WebKitWebView of its own (one process-wide web
// context, web processes sandboxed). The window peer places the view over
// the element's rectangle as a native child window (SyncWebViews).
//
// How a page calls the host: two user scripts, both in the top frame only.
// In the page's own script world a small script defines one function per
// registered name on window; a call dispatches a "gantry-host-call" DOM
// event and returns a promise. In an isolated script world (which the
// page's scripts cannot reach) a relay hears that event and posts the call
// with its document's address to the script message handler "gantryHost",
// registered in the isolated world only; the handler's answer goes back as
// a "gantry-host-reply" event that settles the promise. Frames inside the
// page get neither script, and nothing in the page's world can reach the
// handler directly, so only the top document can call. The host hands a call
// to the element only when the calling document is of the origin shown at
// that moment (WebElement::location), so a page that has begun to navigate
// away cannot speak for the next one.
//
// Other policies: new windows are not opened, navigations to schemes the
// view cannot show (another program's, such as a custom scheme) are dropped
// and the page stays, answers that the view cannot show (downloads) are
// dropped, TLS errors fail the load. No address ever leaves for another
// program.
//
// Thread: the UI thread.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gantry/gantry_dpi.h"
#include "gtk_internal.h"
#include "kinds.h"
#include "mainstay/OVLog.h"

namespace gantry {
namespace gtk {
namespace {

constexpr char kHandler[] = "gantryHost";
constexpr char kWorld[] = "gantry-host";

// The relay, in the isolated world.
constexpr char kRelayScript[] = R"JS((function () {
  'use strict';
  var host = window.webkit.messageHandlers.gantryHost;
  function reply(detail) {
    document.dispatchEvent(new CustomEvent('gantry-host-reply', { detail: detail }));
  }
  document.addEventListener('gantry-host-call', function (e) {
    var d = e.detail;
    if (!d || typeof d.id !== 'string' || typeof d.name !== 'string' || !Array.isArray(d.args)) return;
    host.postMessage({ name: d.name, args: d.args, href: location.href }).then(
      function (value) { reply({ id: d.id, ok: true, value: value }); },
      function (error) {
        reply({ id: d.id, ok: false, error: String(error && error.message !== undefined ? error.message : error) });
      });
  });
})();)JS";

// The functions, in the page's world; NAMES is replaced by a JSON array.
constexpr char kFunctionsScript[] = R"JS((function () {
  'use strict';
  var names = NAMES;
  var token = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var next = 0;
  var pending = new Map();
  document.addEventListener('gantry-host-reply', function (e) {
    var d = e.detail;
    if (!d || !pending.has(d.id)) return;
    var p = pending.get(d.id);
    pending.delete(d.id);
    if (d.ok) p.resolve(d.value); else p.reject(new Error(d.error));
  });
  function plain(v) {
    var t = typeof v;
    return v === null || t === 'string' || t === 'number' || t === 'boolean' ? v : undefined;
  }
  names.forEach(function (name) {
    Object.defineProperty(window, name, {
      configurable: true,
      writable: true,
      value: function () {
        var args = Array.prototype.map.call(arguments, plain);
        return new Promise(function (resolve, reject) {
          var id = token + ':' + (++next);
          pending.set(id, { resolve: resolve, reject: reject });
          document.dispatchEvent(new CustomEvent('gantry-host-call', { detail: { id: id, name: name, args: args } }));
        });
      }
    });
  });
})();)JS";

void Log(int level, const std::string& text) {
  OVLogRecord rec;
  rec.file = u"web.cc";
  rec.function = u"gantry::gtk::WebView";
  rec.level = level;
  rec.line = __LINE__;
  OVLog_DoOVLogW(&rec, u"Gantry", u"%hs", text.c_str());
}

std::string Lower(std::string s) {
  for (char& c : s) c = g_ascii_tolower(c);
  return s;
}

// "scheme://host:port" of a hierarchical address, "" for any other.
std::string OriginOf(const std::string& uri) {
  GUri* u = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::string();
  std::string origin;
  const char* host = g_uri_get_host(u);
  if (host && *host) {
    const std::string scheme = Lower(g_uri_get_scheme(u));
    int port = g_uri_get_port(u);
    if (port < 0) port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
    origin = scheme + "://" + Lower(host) + ":" + std::to_string(port);
  }
  g_uri_unref(u);
  return origin;
}

bool SameOrigin(const std::string& a, const std::string& b) {
  const std::string oa = OriginOf(a), ob = OriginOf(b);
  if (oa.empty() || ob.empty()) return a == b;
  return oa == ob;
}

WebKitWebContext* SharedContext() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* c = webkit_web_context_get_default();
    // Before any web process starts: each runs in WebKit's sandbox.
    webkit_web_context_set_sandbox_enabled(c, TRUE);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(c);
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    return c;
  }();
  return context;
}

std::string Utf8Of(JSCValue* v) {
  if (!v || !jsc_value_is_string(v)) return std::string();
  char* s = jsc_value_to_string(v);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// A value of the page as an automation value: texts, booleans, numbers
// (whole numbers in range as 32-bit integers) and null; anything else is
// empty.
void ToVariant(JSCValue* v, VARIANT* out) {
  VariantInit(out);
  if (jsc_value_is_string(v)) {
    const std::u16string w = U16(Utf8Of(v));
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  } else if (jsc_value_is_boolean(v)) {
    out->vt = VT_BOOL;
    out->boolVal = jsc_value_to_boolean(v) ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (jsc_value_is_number(v)) {
    const double d = jsc_value_to_double(v);
    if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) {
      out->vt = VT_I4;
      out->lVal = static_cast<LONG>(d);
    } else {
      out->vt = VT_R8;
      out->dblVal = d;
    }
  } else if (jsc_value_is_null(v)) {
    out->vt = VT_NULL;
  }
}

JSCValue* FromVariant(JSCContext* context, const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR: {
      const std::string s = U8(U16(v.bstrVal ? static_cast<LPCWSTR>(v.bstrVal) : u""));
      return jsc_value_new_string(context, s.c_str());
    }
    case VT_BOOL: return jsc_value_new_boolean(context, v.boolVal != VARIANT_FALSE);
    case VT_I4: return jsc_value_new_number(context, v.lVal);
    case VT_R8: return jsc_value_new_number(context, v.dblVal);
    case VT_NULL: return jsc_value_new_null(context);
    default: return jsc_value_new_undefined(context);
  }
}

class GtkWebPage : public WebPage {
 public:
  explicit GtkWebPage(WebElement* web) : m_web(web) {
    m_content = webkit_user_content_manager_new();
    g_signal_connect(m_content, "script-message-with-reply-received::gantryHost", G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, kHandler, kWorld);
    m_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(), "user-content-manager",
                                     m_content, nullptr));
    g_object_ref_sink(m_view);
    g_signal_connect(m_view, "notify::uri", G_CALLBACK(OnUri), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  }

  ~GtkWebPage() override {
    g_signal_handlers_disconnect_by_data(m_content, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(m_content, kHandler, kWorld);
    webkit_user_content_manager_remove_all_scripts(m_content);
    if (GtkWidget* parent = gtk_widget_get_parent(m_view)) gtk_container_remove(GTK_CONTAINER(parent), m_view);
    gtk_widget_destroy(m_view);
    g_object_unref(m_view);
    g_object_unref(m_content);
  }

  void Load(const std::string& url) override { webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), url.c_str()); }

  void SetFunctions(const std::vector<std::u16string>& names) override {
    std::string list = "[";
    for (size_t i = 0; i < names.size(); ++i) list += (i ? "," : "") + JsonString(U8(names[i]));
    list += "]";
    std::string script = kFunctionsScript;
    script.replace(script.find("NAMES"), 5, list);
    webkit_user_content_manager_remove_all_scripts(m_content);
    WebKitUserScript* relay = webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                                               nullptr, nullptr);
    WebKitUserScript* functions =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, relay);
    webkit_user_content_manager_add_script(m_content, functions);
    webkit_user_script_unref(relay);
    webkit_user_script_unref(functions);
    // The page shown now gets the new names too (its relay is already there).
    if (webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_view)))
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  }

  void CallFunction(const std::string& name, const std::vector<std::string>& args) override {
    std::string list = "[";
    for (size_t i = 0; i < args.size(); ++i) list += (i ? "," : "") + JsonString(args[i]);
    list += "]";
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&b, "{sv}", "args", g_variant_new_string(list.c_str()));
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(m_view), "var f = window[name]; if (typeof f === 'function') f.apply(window, JSON.parse(args));",
        -1, g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  GtkWidget* Widget() const { return m_view; }

 private:
  static gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
    GtkWebPage* page = static_cast<GtkWebPage*>(self);
    JSCContext* context = jsc_value_get_context(message);
    JSCValue* nameValue = jsc_value_object_get_property(message, "name");
    JSCValue* argsValue = jsc_value_object_get_property(message, "args");
    JSCValue* hrefValue = jsc_value_object_get_property(message, "href");
    const std::string name = Utf8Of(nameValue), href = Utf8Of(hrefValue);
    std::vector<VARIANT> args;
    if (jsc_value_is_array(argsValue)) {
      JSCValue* lengthValue = jsc_value_object_get_property(argsValue, "length");
      const int n = std::min(jsc_value_to_int32(lengthValue), 64);
      g_object_unref(lengthValue);
      for (int i = 0; i < n; ++i) {
        JSCValue* a = jsc_value_object_get_property_at_index(argsValue, static_cast<guint>(i));
        VARIANT v;
        ToVariant(a, &v);
        args.push_back(v);
        g_object_unref(a);
      }
    }
    g_object_unref(nameValue);
    g_object_unref(argsValue);
    g_object_unref(hrefValue);

    // The page is held in locals only: the host may destroy the element,
    // and this page with it, while it answers.
    HRESULT hr = E_FAIL;
    VARIANT result;
    VariantInit(&result);
    std::string refusal;
    if (name.empty()) {
      refusal = "no function name";
    } else if (!SameOrigin(href, U8(page->m_web->location))) {
      refusal = "the calling page is no longer the one shown";
    } else {
      std::reverse(args.begin(), args.end());  // automation order: last argument first
      DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
      CComPtr<IGantryElement> keep(page->m_web->Face());
      const std::u16string wname = U16(name);
      hr = page->m_web->InvokeHostFunction(wname.c_str(), &params, &result);
    }
    for (VARIANT& v : args) VariantClear(&v);
    if (!refusal.empty()) {
      webkit_script_message_reply_return_error_message(reply, refusal.c_str());
    } else if (FAILED(hr)) {
      char text[64];
      std::snprintf(text, sizeof text, "the host function failed (0x%08X)", static_cast<unsigned>(hr));
      webkit_script_message_reply_return_error_message(reply, text);
    } else {
      JSCValue* value = FromVariant(context, result);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    }
    VariantClear(&result);
    return TRUE;
  }

  static void OnUri(GObject*, GParamSpec*, gpointer self) {
    GtkWebPage* page = static_cast<GtkWebPage*>(self);
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(page->m_view));
    page->m_web->SetPageLocation(U16(std::string(uri ? uri : "")));
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;  // lower case, not to be freed
      static const char* const kShown[] = {"http", "https", "about", "data", "blob", "file"};
      bool shown = false;
      for (const char* k : kShown) shown = shown || (scheme && std::strcmp(scheme, k) == 0);
      if (!shown) {
        // A scheme the view cannot show (another program's): the page stays.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
        !webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    Log(1, "the web process ended (reason " + std::to_string(static_cast<int>(reason)) + ")");
  }

  WebElement* m_web;  // owns this page
  WebKitUserContentManager* m_content = nullptr;
  GtkWidget* m_view = nullptr;
};

void CollectWebElements(Element* e, std::vector<WebElement*>* out) {
  if (e->kind == Kind::Web) out->push_back(static_cast<WebElement*>(e));
  for (Element* c : e->children) CollectWebElements(c, out);
}

}  // namespace

std::unique_ptr<WebPage> CreateWebPage(WebElement* web) { return std::make_unique<GtkWebPage>(web); }

void SyncWebViews(GtkWidget* fixed, WindowElement* window) {
  std::vector<WebElement*> webs;
  CollectWebElements(window, &webs);
  std::set<GtkWidget*> placed;
  for (WebElement* web : webs) {
    auto* page = static_cast<GtkWebPage*>(web->Page());
    if (!page) continue;
    GtkWidget* view = page->Widget();
    placed.insert(view);
    if (gtk_widget_get_parent(view) != fixed) {
      if (GtkWidget* old = gtk_widget_get_parent(view)) gtk_container_remove(GTK_CONTAINER(old), view);
      gtk_fixed_put(GTK_FIXED(fixed), view, 0, 0);
    }
    const RECT r = Util::Gantry::DPI::ScaleRECT(web->rect);
    gtk_fixed_move(GTK_FIXED(fixed), view, r.left, r.top);
    gtk_widget_set_size_request(view, std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top));
    if (web->EffectiveShown() && r.right > r.left && r.bottom > r.top) {
      gtk_widget_show(view);
      if (gtk_widget_get_realized(fixed)) {
        gtk_widget_realize(view);
        // Above the window's drawing surface, which is a native window too.
        GdkWindow* g = gtk_widget_get_window(view);
        if (g && !gdk_window_has_native(g)) {
          gdk_window_ensure_native(g);
          gdk_window_raise(g);
        }
      }
    } else {
      gtk_widget_hide(view);
    }
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
  for (GList* c = children; c; c = c->next) {
    GtkWidget* w = GTK_WIDGET(c->data);
    if (WEBKIT_IS_WEB_VIEW(w) && !placed.count(w)) gtk_container_remove(GTK_CONTAINER(fixed), w);
  }
  g_list_free(children);
}

void DetachWebViews(GtkWidget* fixed) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
  for (GList* c = children; c; c = c->next) {
    GtkWidget* w = GTK_WIDGET(c->data);
    if (WEBKIT_IS_WEB_VIEW(w)) gtk_container_remove(GTK_CONTAINER(fixed), w);
  }
  g_list_free(children);
}

}  // namespace gtk
}  // namespace gantry
