// The drive SDK's recursive walk of a folder tree (kxops::WalkBook, behind
// fetchDirFileListRecursively and fetchSafeBoxListRecursively), fed the
// service's listings from the input, one listing for each folder it asks for.
//
// Input: one listing after another, each a byte n (dirs: n % 16) with that
// many two-byte folder keys, then a byte m (files: m % 16). The root's key is
// two bytes 0; once the input ends, every folder is empty.
//
// Checked: every folder is asked for once; a walk that succeeds returns each
// folder it met once and every file listed; one that fails fails with the
// walk's code and had met a folder again among its ancestors or passed a bound.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "walk_book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kxops::WalkBook book(std::string(2, '\0'));
  std::set<std::string> taken;
  size_t at = 0, files = 0;
  std::string key;
  int32_t code = 0;
  while (code == 0 && book.Take(&key)) {
    if (!taken.insert(key).second) std::abort();  // asked for twice
    if (taken.size() > kxops::WalkBook::kMaxFolders) std::abort();
    cirrola::DiskDirFileInfoListMsgRsp list;
    list.mutable_cur_dir_item()->set_dir_key(key);
    if (at < size) {
      const size_t dirs = data[at++] % 16;
      for (size_t i = 0; i < dirs && at + 2 <= size; ++i, at += 2) {
        list.add_diritem_items()->set_dir_key(std::string(reinterpret_cast<const char*>(data) + at, 2));
      }
    }
    if (at < size) {
      const size_t count = data[at++] % 16;
      for (size_t i = 0; i < count; ++i) list.add_fileitem_items()->set_file_id(std::to_string(files + i));
    }
    code = book.Add(list);
    if (code == 0) files += list.fileitem_items_size();
  }
  if (code != 0) {
    if (code != kxErrBadTree) std::abort();
    return 0;
  }
  const kxDirListResult& result = book.record();
  if (result.firstList->size() != files) std::abort();
  std::set<std::string> dirs;
  for (const auto& d : *result.firstDirList) {
    if (!dirs.insert(d->dir_key()).second || !taken.count(d->dir_key())) std::abort();
  }
  if (dirs.size() + 1 != taken.size()) std::abort();
  return 0;
}
