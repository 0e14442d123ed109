/*
 * Builds small PE files by running the MinGW-w64 command-line tools through the shell. MakePe
 * writes a source file, turns it into an object with windres or as, links it with ld and removes
 * the intermediate files; the tools' combined output becomes the error text. VersionScript
 * produces resource text that can be passed to MakePe as rc.
 */
#include "testing/pe/pe_maker.h"

#include <cstdio>
#include <fstream>

namespace testing_pe {

namespace {

// Runs a shell command; its output (both streams) goes to *out.
bool Run(const std::string& cmd, std::string* out) {
  // The added redirection sends error messages into the same pipe, so *out holds them in the order
  // written.
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return false;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) *out += buf;
  return pclose(p) == 0;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

bool MakePe(const std::string& dir, const std::string& name, const std::string& rc, PeKind kind, std::string* path,
            std::string* error) {
  const bool pe32 = kind == PeKind::kExe32;
  const std::string prefix = pe32 ? "i686-w64-mingw32-" : "x86_64-w64-mingw32-";
  const std::string base = dir + "/" + name;
  const std::string object = base + ".o";
  std::string out;
  bool ok;
  if (rc.empty()) {
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the assembler reads it.
    std::ofstream(base + ".s") << "\t.text\n";
    ok = Run(prefix + "as -o " + Quote(object) + " " + Quote(base + ".s"), &out);
  } else {
    std::ofstream(base + ".rc") << rc;
    ok = Run(prefix + "windres --preprocessor=cpp -c 65001 " + Quote(base + ".rc") + " -O coff -o " + Quote(object),
             &out);
  }
  // Linking is skipped when the object could not be made. The entry address is given as 0 because
  // the object has no start symbol.
  ok = ok && Run(prefix + "ld " + std::string(kind == PeKind::kDll64 ? "--dll " : "") + "-e 0 -o " + Quote(base) +
                     " " + Quote(object),
                 &out);
  std::remove(object.c_str());
  std::remove((base + ".rc").c_str());
  std::remove((base + ".s").c_str());
  if (!ok) {
    if (error) *error = out;
    return false;
  }
  *path = base;
  return true;
}

std::string VersionScript(const std::string& stringTables, const std::string& translations) {
  std::string rc =
      "1 VERSIONINFO\nFILEVERSION 1,2,3,4\nPRODUCTVERSION 1,2,0,0\nFILEOS 0x4\nFILETYPE 0x1\nBEGIN\n"
      "  BLOCK \"StringFileInfo\"\n  BEGIN\n" +
      stringTables + "  END\n";
  // For example, translations of "0x409, 1200" gives the line VALUE "Translation", 0x409, 1200.
  if (!translations.empty()) {
    rc += "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", " + translations + "\n  END\n";
  }
  return rc + "END\n";
}

}  // namespace testing_pe
