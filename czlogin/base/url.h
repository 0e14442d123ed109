// Web addresses of the GUI programs: templates from the string table,
// filled with the login, language and version parameters, and opened in the
// user's default browser.
//
// Templates use CFmtString's placeholders ("{NAME}", mainstay/OVFmtString.h).
// The parameter groups (flags of BuildUrl):
//   URL_PARAM_LOGIN (1)    "UIN"; after a chat-app sign-in (login type 2)
//                          "token", "openid", "ticket", "appid", "type",
//                          otherwise "KEY" (g_strLoginKey)
//   URL_PARAM_LANG (4)     "LANG"
//   URL_PARAM_VERSION (8)  "VER" 1, "MINIVER" 0, "MIMO" (the account number)
// Every value is percent-encoded (UTF-8, all but A-Z a-z 0-9 - . _ ~), since
// it goes into an address.
//
// The default browser, in the freedesktop sense: the application that
// mimeapps.list names for "x-scheme-handler/http" under [Default
// Applications] (the files of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS,
// $XDG_DATA_HOME/applications and $XDG_DATA_DIRS/applications, in that
// order), and the program of its desktop entry's "Exec" line. Addresses open
// with "xdg-open", run with an argument vector (never a shell).
#pragma once

#include "mainstay/OVFmtString.h"
#include "mainstay/OVString.h"

// The web key of the signed-in account: the upper-case hexadecimal text of
// the HTTP service ticket of the last login that carried one (written by the
// sign-on manager). UI thread.
extern COVStringW g_strLoginKey;

namespace Url {

enum : DWORD {
  URL_PARAM_NONE = 0,
  URL_PARAM_LOGIN = 1,
  URL_PARAM_LANG = 4,
  URL_PARAM_VERSION = 8,
  URL_PARAM_ALL = 15,
};

// Results of CheckDefaultBrowser.
enum BrowserCode {
  BROWSER_MISSING = 0,   // a default browser is named, its program is not there
  BROWSER_OK = 1,        // its program is there, or no default browser is named
  BROWSER_IE_OLD = 2,    // (Internet Explorer 6 or older: never here)
  BROWSER_IE = 3,        // (Internet Explorer 7 or newer: never here)
};

// The text of key in the string table "platform"; after a chat-app sign-in
// (login type 2) the key key + "_TK" is read instead.
COVStringW LoadURLString(const COVStringW& key);

// Add a parameter group to a formatter.
void AddLoginParams(CFmtString* fmt);
void AddLangParams(CFmtString* fmt);
void AddVersionParams(CFmtString* fmt);

// The template filled with the groups of flags, in the order login,
// language, version; an empty template gives "about:blank".
COVStringW BuildUrl(const COVStringW& templ, DWORD flags);

// value percent-encoded for a URL query.
COVStringW EncodeQueryValue(const COVStringW& value);
// The part of url that a log may show: everything before its first "?".
COVStringW LoggableUrl(const COVStringW& url);
// Whether an address may be opened: "http:", "https:" and the product's own
// scheme "orvane:" (letter case aside).
bool IsOpenableUrl(const COVStringW& url);

// The default browser check (BrowserCode).
int CheckDefaultBrowser();

// Logs the address up to its first "?" (level 3, tag "Url") and opens it on
// a thread of its own: "xdg-open <url>". An address of another scheme is
// refused (logged, not opened). Returns at once.
void OpenUrlWithDefBrowser(const COVStringW& url);

}  // namespace Url
