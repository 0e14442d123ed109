// The drive SDK's recursive walk of a folder tree (kxops::WalkBook, behind
// fetchDirFileListRecursively and fetchSafeBoxListRecursively), fed the
// service's listings from the input, one listing for each folder it asks for.
//
// Input: one listing after another, each a byte n (dirs: n % 16) with that
// many two-byte folder keys, then a byte m (files: m % 16). The root's key is
// two bytes 0; once the input ends, every folder is empty.
//
// Checked against the folders the listings given form (a folder links to
// every folder its listing names): every folder is asked for once; a walk
// that succeeds came from folders without a cycle and returns each folder it
// met once and every file listed; one that fails fails with the walk's code,
// from listings that hold a cycle or pass one of the walk's bounds. So a
// cycle always ends the walk with that code, whichever parent of a folder on
// it is listed first.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "walk_book.h"

namespace {

using Listings = std::map<std::string, std::vector<std::string>>;

// Whether the folders reached from |root| through |listed| hold a cycle: a
// depth-first search that meets a folder still on its path. Folders not
// listed hold nothing.
bool HasCycle(const Listings& listed, const std::string& root) {
  enum Mark { kOnPath = 1, kDone = 2 };
  std::map<std::string, int> mark;
  std::vector<std::pair<const std::string*, size_t>> path;  // folder, next child
  static const std::vector<std::string> kNothing;
  auto children = [&](const std::string& key) -> const std::vector<std::string>& {
    auto it = listed.find(key);
    return it == listed.end() ? kNothing : it->second;
  };
  mark[root] = kOnPath;
  path.emplace_back(&root, 0);
  while (!path.empty()) {
    auto& [key, next] = path.back();
    const std::vector<std::string>& subs = children(*key);
    if (next == subs.size()) {
      mark[*key] = kDone;
      path.pop_back();
      continue;
    }
    const std::string& sub = subs[next++];
    int& m = mark[sub];
    if (m == kOnPath) return true;
    if (m == 0) {
      m = kOnPath;
      path.emplace_back(&sub, 0);
    }
  }
  return false;
}

// Whether the listings given pass one of the walk's bounds: a folder deeper
// than kMaxDepth below the root (its shortest road, as the walk goes breadth
// first), more folders than kMaxFolders, more entries than kMaxItems.
bool PassesABound(const Listings& listed, const std::string& root, size_t entries) {
  if (entries > kxops::WalkBook::kMaxItems) return true;
  std::map<std::string, size_t> depth{{root, 0}};
  std::deque<std::string> next{root};
  while (!next.empty()) {
    const std::string key = next.front();
    next.pop_front();
    auto it = listed.find(key);
    if (it == listed.end()) continue;
    for (const std::string& sub : it->second) {
      if (!depth.emplace(sub, depth[key] + 1).second) continue;
      if (depth[sub] > kxops::WalkBook::kMaxDepth) return true;
      next.push_back(sub);
    }
  }
  return depth.size() > kxops::WalkBook::kMaxFolders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root(2, '\0');
  kxops::WalkBook book(root);
  Listings listed;
  size_t at = 0, files = 0, entries = 0;
  std::string key;
  int32_t code = 0;
  while (code == 0 && book.Take(&key)) {
    if (listed.count(key)) std::abort();  // asked for twice
    std::vector<std::string>& subs = listed[key];
    if (listed.size() > kxops::WalkBook::kMaxFolders) std::abort();
    cirrola::DiskDirFileInfoListMsgRsp list;
    list.mutable_cur_dir_item()->set_dir_key(key);
    if (at < size) {
      const size_t dirs = data[at++] % 16;
      for (size_t i = 0; i < dirs && at + 2 <= size; ++i, at += 2) {
        subs.emplace_back(reinterpret_cast<const char*>(data) + at, 2);
        list.add_diritem_items()->set_dir_key(subs.back());
      }
    }
    if (at < size) {
      const size_t count = data[at++] % 16;
      for (size_t i = 0; i < count; ++i) list.add_fileitem_items()->set_file_id(std::to_string(files + i));
    }
    entries += list.diritem_items_size() + list.fileitem_items_size();
    code = book.Add(list);
    if (code == 0) files += list.fileitem_items_size();
  }
  if (code != 0) {
    if (code != kxErrBadTree) std::abort();
    if (!HasCycle(listed, root) && !PassesABound(listed, root, entries)) std::abort();
    return 0;
  }
  if (HasCycle(listed, root)) std::abort();  // a success from folders that hold a cycle
  const kxDirListResult& result = book.record();
  if (result.firstList->size() != files) std::abort();
  std::set<std::string> dirs;
  for (const auto& d : *result.firstDirList) {
    if (!dirs.insert(d->dir_key()).second || !listed.count(d->dir_key())) std::abort();
  }
  if (dirs.size() + 1 != listed.size()) std::abort();
  return 0;
}
