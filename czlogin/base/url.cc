/*
 * Fills address templates with account, language and version values, and opens addresses through
 * xdg-open. BuildUrl lets the parameter functions load one formatter and expands the template
 * last. OpenUrlWithDefBrowser logs and checks the scheme on the calling thread, then leaves the
 * slow part to a detached thread, where the browser check reads configuration files and the launch
 * waits for its child process. The shared login key is read only while a template is filled, not
 * on the opening thread.
 */
#include "czlogin/base/url.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corekit/account/authorize.h"
#include "corekit/account/contact.h"
#include "corekit/log/log.h"
#include "mainstay/OVI18N.h"
#include "mainstay/OVLog.h"

// Handed to the child so that xdg-open sees the same session variables as this process.
extern char** environ;

COVStringW g_strLoginKey;

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string Home() { return Env("HOME", "/"); }

// Empty pieces are dropped: "a::b" gives "a" and "b", and a closing separator adds nothing. The
// last piece sets j to the size, so i becomes size + 1 and the loop ends.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(sep, i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Absolute folders only: a relative entry of an XDG list is ignored.
void AddAbsolute(std::vector<std::string>* out, const std::vector<std::string>& dirs, const std::string& suffix) {
  for (const auto& d : dirs) {
    if (!d.empty() && d[0] == '/') out->push_back(d + suffix);
  }
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The value of key in group of an ini-style file (desktop entries,
// mimeapps.list); false when the file, the group or the key is missing.
bool ReadKey(const std::string& file, const std::string& group, const std::string& key, std::string* value) {
  // The first match in the file wins, and value is left untouched when the result is false, so
  // callers start with an empty string.
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Every header line sets this anew, so a following group switches reading off again.
      inGroup = line == "[" + group + "]";
      continue;
    }
    if (!inGroup) continue;
    size_t eq = line.find('=');
    // Only the first "=" divides the line: "Exec=run --a=b" gives the value "run --a=b". The key
    // must match whole, so "TryExec" or a translated "Name[de]" is not taken for "Exec" or "Name".
    if (eq != std::string::npos && Trim(line.substr(0, eq)) == key) {
      *value = Trim(line.substr(eq + 1));
      return true;
    }
  }
  return false;
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The desktop entry of a desktop id in the applications folders, or "".
std::string FindDesktopFile(const std::string& id, const std::vector<std::string>& appDirs) {
  // An id is a plain file name; one with a slash could point outside the applications folders.
  if (id.find('/') != std::string::npos) return std::string();
  for (const auto& dir : appDirs) {
    if (Exists(dir + "/" + id)) return dir + "/" + id;
  }
  return std::string();
}

// The program of an "Exec" command: the quoted text after a leading double
// quote, else the text before the first space or tab.
std::string ProgramOf(const std::string& command) {
  if (!command.empty() && command[0] == '"') {
    size_t end = command.find('"', 1);
    // The text starts at index 1, so its length is end - 1: in "\"/a b\" %u" the closing quote is
    // at 5 and four characters are taken. Without a closing quote the rest of the command is
    // taken.
    return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return command.substr(0, command.find_first_of(" \t"));
}

// A name with a slash is checked as it stands; a bare name is looked up in the absolute folders of
// PATH.
bool ProgramExists(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return Exists(program);
  for (const auto& dir : Split(Env("PATH", "/usr/bin:/bin"), ':')) {
    if (!dir.empty() && dir[0] == '/' && Exists(dir + "/" + program)) return true;
  }
  return false;
}

bool StartsWithNoCase(const COVStringW& text, LPCWSTR prefix) {
  COVStringW p = prefix;
  return text.GetLength() >= p.GetLength() && text.Left(p.GetLength()).CompareNoCase(p) == 0;
}

void ThreadLog(int level, const COVStringW& text) {
  OVLogRecord r;
  r.file = u"url.cc";
  r.function = u"Url::OpenUrlWithDefBrowser";
  r.level = level;
  // The text goes through "%s" so that percent signs in it are not read as format directives.
  OVLog_DoOVLogW(&r, u"Url", u"%s", text.GetString());
}

// Runs "xdg-open <url>" and waits for it; true when it ended with 0.
bool RunXdgOpen(const COVStringW& url) {
  // argv needs writable characters, so the address is a local string that outlives the spawn call.
  std::string address = url.ToUtf8();
  char program[] = "xdg-open";
  char* argv[] = {program, &address[0], nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // A signal may interrupt the wait, which is then repeated. Waiting also reaps the child, so no
  // zombie process stays behind.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A child ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opening through the desktop; fails only when xdg-open failed and the
// default browser's program is missing.
bool ShellExecuteUrl(const COVStringW& url) {
  int code = Url::CheckDefaultBrowser();
  return RunXdgOpen(url) || code != Url::BROWSER_MISSING;
}

// Where the original falls back to Internet Explorer: there is none here,
// so the address is dropped with a line in the log.
void OpenWithFallbackBrowser(const COVStringW& url) {
  ThreadLog(1, u"no browser could open " + Url::LoggableUrl(url));
}

void OpenOnThisThread(const COVStringW& url) {
  // For this scheme the result is dropped: a failure leads neither to the fallback nor to its log
  // line.
  if (StartsWithNoCase(url, u"orvane:")) {
    ShellExecuteUrl(url);
    return;
  }
  if (Url::CheckDefaultBrowser() == Url::BROWSER_IE_OLD) {
    OpenWithFallbackBrowser(url);
    return;
  }
  if (!ShellExecuteUrl(url)) OpenWithFallbackBrowser(url);
}

}  // namespace

namespace Url {

COVStringW LoadURLString(const COVStringW& key) {
  COVStringW k = key;
  if (Kore::Contact::GetLoginType() == LoginType::CZLoginType_ChatApp) k += u"_TK";
  return OVLoadString(k, u"platform");
}

// Works on UTF-8 bytes, not characters: "é" is C3 A9 and becomes "%C3%A9", a space becomes "%20".
// Encode a value once only, since "%" itself turns into "%25".
COVStringW EncodeQueryValue(const COVStringW& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string bytes = value.ToUtf8();
  std::string out;
  // The unsigned type matters: as a negative char, a byte above 127 would give a negative index
  // into kHex.
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return COVStringW(UTF8, out.c_str(), static_cast<int>(out.size()));
}

void AddLoginParams(CFmtString* fmt) {
  if (!fmt) return;
  uint64_t uin = Kore::Contact::GetSelfUin();
  COVStringW text;
  // The account number is 64 bits wide, so it is passed as text rather than through PropertyDWord.
  text.Format(u"%llu", static_cast<unsigned long long>(uin));
  fmt->PropertyStr(u"UIN", text);
  if (Kore::Contact::GetLoginType() == LoginType::CZLoginType_ChatApp) {
    const Kore::Authorize::AuthorizeInfo* info = Kore::Authorize::GetAuthorizeInfo();
    // Tokens may hold "+", "&" or "=", which would change the meaning of a query if left as they
    // are.
    auto utf8 = [](const std::string& s) { return EncodeQueryValue(COVStringW(UTF8, s.c_str(), static_cast<int>(s.size()))); };
    fmt->PropertyStr(u"token", utf8(info->accessToken));
    fmt->PropertyStr(u"openid", utf8(info->openId));
    fmt->PropertyStr(u"ticket", utf8(info->ticket));
    fmt->PropertyStr(u"appid", utf8(info->appId));
    fmt->PropertyDWord(u"type", info->type, u"%lu");
  } else {
    fmt->PropertyStr(u"KEY", EncodeQueryValue(g_strLoginKey));
  }
}

void AddLangParams(CFmtString* fmt) {
  if (fmt) fmt->PropertyDWord(u"LANG", OVI18N::GetLCID(), u"%lu");
}

void AddVersionParams(CFmtString* fmt) {
  if (!fmt) return;
  fmt->PropertyDWord(u"VER", 1, u"%lu");
  fmt->PropertyDWord(u"MINIVER", 0, u"%lu");
  COVStringW text;
  text.Format(u"%llu", static_cast<unsigned long long>(Kore::Contact::GetSelfUin()));
  fmt->PropertyStr(u"MIMO", text);
}

COVStringW BuildUrl(const COVStringW& templ, DWORD flags) {
  if (templ.IsEmpty()) return COVStringW(u"about:blank");
  CFmtString fmt;
  // Each bit is tested by itself: flags 5 adds the login and language groups but not the version.
  if (flags & URL_PARAM_LOGIN) AddLoginParams(&fmt);
  if (flags & URL_PARAM_LANG) AddLangParams(&fmt);
  if (flags & URL_PARAM_VERSION) AddVersionParams(&fmt);
  return fmt.DoFormat(templ);
}

COVStringW LoggableUrl(const COVStringW& url) {
  int q = url.Find(u'?');
  return q < 0 ? url : url.Left(q);
}

bool IsOpenableUrl(const COVStringW& url) {
  return StartsWithNoCase(url, u"http:") || StartsWithNoCase(url, u"https:") || StartsWithNoCase(url, u"orvane:");
}

// User lists come before system ones, and the first id that has a desktop entry decides. With
// "a.desktop;b.desktop;" and no entry for a, b is checked; if no id of a list has an entry, the
// next list is tried.
int CheckDefaultBrowser() {
  std::string configHome = Env("XDG_CONFIG_HOME", Home() + "/.config");
  std::string dataHome = Env("XDG_DATA_HOME", Home() + "/.local/share");
  std::vector<std::string> lists, appDirs;
  AddAbsolute(&lists, {configHome}, "/mimeapps.list");
  AddAbsolute(&lists, Split(Env("XDG_CONFIG_DIRS", "/etc/xdg"), ':'), "/mimeapps.list");
  AddAbsolute(&appDirs, {dataHome}, "/applications");
  AddAbsolute(&appDirs, Split(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'), "/applications");
  for (const auto& dir : appDirs) lists.push_back(dir + "/mimeapps.list");
  bool named = false;
  for (const auto& list : lists) {
    std::string ids;
    if (!ReadKey(list, "Default Applications", "x-scheme-handler/http", &ids)) continue;
    for (const auto& id : Split(ids, ';')) {
      named = true;
      std::string entry = FindDesktopFile(Trim(id), appDirs);
      if (entry.empty()) continue;
      std::string command;
      // The result may be ignored: without an "Exec" line command stays empty, ProgramExists
      // refuses the empty name and the browser counts as missing.
      ReadKey(entry, "Desktop Entry", "Exec", &command);
      // Returns even when the program is missing, so later ids and lists do not stand in for it.
      return ProgramExists(ProgramOf(command)) ? BROWSER_OK : BROWSER_MISSING;
    }
  }
  // A browser named whose entry is nowhere counts as missing; none named is
  // the check's "no http key".
  return named ? BROWSER_MISSING : BROWSER_OK;
}

void OpenUrlWithDefBrowser(const COVStringW& url) {
  // The log object may not exist, in which case the address is still opened.
  if (CLog* log = CLog::GetSingletonPtr()) {
    log->OutputDebugLog(0, u"url.cc", __LINE__, u"Url::OpenUrlWithDefBrowser", 3, u"Url",
                        u"OpenUrlWithDefault strUrl = %s", LoggableUrl(url).GetString());
  }
  // Checked before the thread starts, so a refused address never reaches xdg-open.
  if (!IsOpenableUrl(url)) {
    ThreadLog(1, u"an address that is not http, https or orvane is not opened");
    return;
  }
  // The thread owns its copy of the address.
  std::thread(OpenOnThisThread, COVStringW(url)).detach();
}

}  // namespace Url
