/*
 * Finds the texts folder and scans a section's file line by line for a key. The first line whose
 * text before its first '=' equals the key decides, so a value may itself contain '='. Case and
 * spaces count in the comparison, and only the value is unescaped.
 */
#include "text_table.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace netsense {

namespace {

std::string TextFolder() {
  const char* env = std::getenv("CIRROLA_TEXTS_DIR");
  if (env && *env) return env;
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  // readlink adds no terminator, hence the length. /opt/app/bin/tool leads to /opt/app/bin/texts.
  std::string path(exe, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "texts" : path.substr(0, slash + 1) + "texts";
}

std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char c = value[++i];
      // An unknown escape loses its backslash; a lone backslash at the end of the value stays.
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::string LoadPlatformText(const std::string& key, const std::string& section) {
  if (key.empty() || section.empty() || section.find('/') != std::string::npos) return "";
  std::string folder = TextFolder();
  if (folder.empty()) return "";
  std::ifstream in(folder + "/" + section + ".txt");
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, eq, key) != 0 || eq != key.size()) continue;
    return Unescape(line.substr(eq + 1));
  }
  return "";
}

}  // namespace netsense
