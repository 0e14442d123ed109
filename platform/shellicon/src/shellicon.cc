#include "shellicon/shellicon.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win/utf.h"

struct HICON__ {
  GdkPixbuf* pixbuf;  // RGBA, kIconSize square
};

namespace {

constexpr int kIconSize = 32;  // the system's large icon size
constexpr size_t kMaxPath = 259;

std::mutex g_lock;           // GTK's theme objects are not thread-safe
std::set<HICON> g_live;      // under g_lock
GtkIconTheme* g_theme;       // under g_lock; rebuilt when the search path changes
std::string g_themePath;     // the search path g_theme was built with

std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// The freedesktop icon theme folders, from the environment as it
// is now (GLib caches the XDG folders at their first use).
std::vector<std::string> SearchPath() {
  const std::string home = Env("HOME", "/");
  std::vector<std::string> out{Env("XDG_DATA_HOME", home + "/.local/share") + "/icons", home + "/.icons"};
  const std::string dirs = Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  std::vector<std::string> data;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) data.push_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& d : data) out.push_back(d + "/icons");
  for (const std::string& d : data) out.push_back(d + "/pixmaps");
  return out;
}

// Under g_lock.
GtkIconTheme* Theme() {
  const std::vector<std::string> path = SearchPath();
  std::string joined;
  for (const std::string& p : path) joined += p + '\n';
  if (!g_theme || joined != g_themePath) {
    if (g_theme) g_object_unref(g_theme);
    g_theme = gtk_icon_theme_new();
    std::vector<const gchar*> c;
    for (const std::string& p : path) c.push_back(p.c_str());
    gtk_icon_theme_set_search_path(g_theme, c.data(), static_cast<gint>(c.size()));
    g_themePath = joined;
  }
  return g_theme;
}

// Scaled to the icon size, with an alpha channel; takes the reference.
GdkPixbuf* ToIconSize(GdkPixbuf* src) {
  if (!src) return nullptr;
  GdkPixbuf* sized = src;
  if (gdk_pixbuf_get_width(src) != kIconSize || gdk_pixbuf_get_height(src) != kIconSize) {
    sized = gdk_pixbuf_scale_simple(src, kIconSize, kIconSize, GDK_INTERP_BILINEAR);
    g_object_unref(src);
    if (!sized) return nullptr;
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(sized, FALSE, 0, 0, 0);
  g_object_unref(sized);
  return rgba;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && g_ascii_strcasecmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

// Decodes an image file. gdk-pixbuf picks its loader by the content type
// that the shared MIME database sniffs; the file is read here through the
// loaders themselves instead, so that the outcome does not hang on which
// MIME database the process found first: the loaders of the file's
// extension first, then those of the formats with a signature of their own.
GdkPixbuf* LoadImageFile(const std::string& path) {
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return nullptr;
  static const char* const kSigned[] = {"png", "jpeg", "gif", "bmp", "ico", "svg", "xpm", "tiff", "webp", "pnm"};
  std::vector<std::string> order;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* f = formats; f; f = f->next) {
    GdkPixbufFormat* format = static_cast<GdkPixbufFormat*>(f->data);
    gchar** exts = gdk_pixbuf_format_get_extensions(format);
    gchar* name = gdk_pixbuf_format_get_name(format);
    for (gchar** e = exts; e && *e; ++e) {
      if (EndsWithNoCase(path, std::string(".") + *e)) {
        order.insert(order.begin(), name);
        break;
      }
    }
    g_strfreev(exts);
    g_free(name);
  }
  g_slist_free(formats);
  for (const char* name : kSigned) order.push_back(name);
  GdkPixbuf* out = nullptr;
  for (const std::string& type : order) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type.c_str(), nullptr);
    if (!loader) continue;
    const bool wrote = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data), size, nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (wrote && closed && gdk_pixbuf_loader_get_pixbuf(loader)) {
      out = static_cast<GdkPixbuf*>(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    }
    g_object_unref(loader);
    if (out) break;
  }
  g_free(data);
  return out;
}

// Under g_lock. The pixbuf of a looked-up icon and the file it came from.
GdkPixbuf* LoadInfo(GtkIconInfo* info, std::string* file) {
  if (!info) return nullptr;
  GdkPixbuf* p = nullptr;
  const gchar* name = gtk_icon_info_get_filename(info);
  if (name) {
    *file = name;
    p = LoadImageFile(name);
  } else {
    p = gtk_icon_info_load_icon(info, nullptr);  // an icon built into GTK
  }
  g_object_unref(info);
  return p;
}

// Under g_lock.
GdkPixbuf* FromThemeName(const std::string& name, std::string* file) {
  return LoadInfo(gtk_icon_theme_lookup_icon(Theme(), name.c_str(), kIconSize, GTK_ICON_LOOKUP_FORCE_SIZE), file);
}

// Under g_lock. The icon of the file's content type ("application-x-
// executable" for a program, "text-plain" for a text ...).
GdkPixbuf* FromFileType(const std::string& path, std::string* file) {
  GFile* f = g_file_new_for_path(path.c_str());
  GFileInfo* fi = g_file_query_info(f, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                    nullptr);
  g_object_unref(f);
  if (!fi) return nullptr;
  GdkPixbuf* p = nullptr;
  const char* type = g_file_info_get_content_type(fi);
  if (type) {
    GIcon* icon = g_content_type_get_icon(type);
    if (icon) {
      p = LoadInfo(gtk_icon_theme_lookup_by_gicon(Theme(), icon, kIconSize, GTK_ICON_LOOKUP_FORCE_SIZE), file);
      g_object_unref(icon);
    }
    if (!p) {
      // The generic icon of the type's family ("text-x-generic" ...).
      // The name is newly allocated and freed here.
      gchar* genericName = g_content_type_get_generic_icon_name(type);
      GIcon* generic = genericName ? g_themed_icon_new(genericName) : nullptr;
      g_free(genericName);
      if (generic) {
        p = LoadInfo(gtk_icon_theme_lookup_by_gicon(Theme(), generic, kIconSize, GTK_ICON_LOOKUP_FORCE_SIZE),
                     file);
        g_object_unref(generic);
      }
    }
  }
  g_object_unref(fi);
  return p;
}

}  // namespace

HICON ExtractAssociatedIconW(HINSTANCE, LPWSTR iconPath, WORD* iconIndex) {
  if (!iconPath || !*iconPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string source = Utf16ToUtf8(iconPath);
  std::string file;
  GdkPixbuf* p = nullptr;
  std::lock_guard<std::mutex> hold(g_lock);
  struct stat st;
  if (source.find('/') == std::string::npos) {
    p = FromThemeName(source, &file);
  } else if (stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // An image is its own icon; another file has the icon of its type.
    p = LoadImageFile(source);
    if (!p) p = FromFileType(source, &file);
  }
  p = ToIconSize(p);
  if (!p) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!file.empty() && file != source) {
    const std::u16string w = Utf8ToUtf16(file);
    if (w.size() <= kMaxPath) {
      std::memcpy(iconPath, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
      if (iconIndex) *iconIndex = 0;
    }
  }
  HICON icon = new HICON__{p};
  g_live.insert(icon);
  return icon;
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!icon || !g_live.erase(icon)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  g_object_unref(icon->pixbuf);
  delete icon;
  return TRUE;
}

BOOL GetIconDimensions(HICON icon, int* width, int* height) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!icon || !g_live.count(icon)) return FALSE;
  if (width) *width = gdk_pixbuf_get_width(icon->pixbuf);
  if (height) *height = gdk_pixbuf_get_height(icon->pixbuf);
  return TRUE;
}

BOOL GetIconPixel(HICON icon, int x, int y, DWORD* argb) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!icon || !argb || !g_live.count(icon)) return FALSE;
  GdkPixbuf* p = icon->pixbuf;
  if (x < 0 || y < 0 || x >= gdk_pixbuf_get_width(p) || y >= gdk_pixbuf_get_height(p)) return FALSE;
  const guchar* px = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
  *argb = (static_cast<DWORD>(px[3]) << 24) | (static_cast<DWORD>(px[0]) << 16) | (static_cast<DWORD>(px[1]) << 8) |
          px[2];
  return TRUE;
}

LONG GetLiveIconCount() {
  std::lock_guard<std::mutex> hold(g_lock);
  return static_cast<LONG>(g_live.size());
}
