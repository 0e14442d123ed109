/*
 * Wraps stat, mkdir and unlink for paths held as UTF-16 text, which are converted to UTF-8 first;
 * GetAppdataDir builds on CreateFolderTree, which in turn ends in FolderExists.
 */
#include "tablestore/fs_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "corekit/util/folders.h"

namespace Kore {
namespace TablestorePaths {

COVStringW FolderOf(const COVStringW& path) {
  int pos = path.ReverseFind(u'/');
  if (pos < 0) return COVStringW();
  while (pos > 0 && path[pos - 1] == u'/') --pos;
  // "a//b" gives "a": the last separator is at 2 and the loop steps back to 1.
  return path.Left(pos);
}

bool FolderExists(const COVStringW& path) {
  struct stat st;
  return !path.IsEmpty() && stat(path.ToUtf8().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const COVStringW& path) {
  struct stat st;
  return !path.IsEmpty() && stat(path.ToUtf8().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolderTree(const COVStringW& path) {
  std::string p = path.ToUtf8();
  if (p.empty()) return false;
  // Starting at 1 skips the empty prefix before a leading '/': "/a/b" makes "/a", then "/a/b".
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      // EEXIST also covers a plain file of that name, which the final FolderExists rejects.
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return FolderExists(path);
}

bool DeleteDatabaseFiles(const COVStringW& path) {
  std::string p = path.ToUtf8();
  // Only the main file decides the result, and a missing one counts as deleted.
  bool ok = unlink(p.c_str()) == 0 || errno == ENOENT;
  unlink((p + "-wal").c_str());
  unlink((p + "-shm").c_str());
  unlink((p + "-journal").c_str());
  return ok;
}

COVStringW GetAppdataDir() {
  // One folder for the whole client: Corekit's application-data folder.
  COVStringW dir = Kore::GetAppdataDir();
  if (!dir.IsEmpty() && dir[dir.GetLength() - 1] != u'/') dir += u'/';
  CreateFolderTree(dir);
  return dir;
}

}  // namespace TablestorePaths
}  // namespace Kore
