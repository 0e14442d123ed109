// What one recursive walk of a folder tree has seen: the folders still to
// list, the key of every folder met with the parent that listed it first,
// every other listing of a folder met before, and the items gathered.
// Each folder is listed once; a folder that holds itself or one of its
// ancestors (through any of its parents), a tree deeper than kMaxDepth, more
// than kMaxFolders folders or more than kMaxItems items end the walk with
// kxErrBadTree. A folder under two parents that is not its own ancestor is no
// cycle: it is listed once, under the parent that listed it first.
//
// A listing of a folder on the lister's own chain of first parents ends the
// walk at that listing. A cycle that closes through a folder's later parent
// is seen once every listing is in: when no folder waits, the last answer is
// taken only if the folders and all their listings can be ordered parents
// first. Either way the walk ends with kxErrBadTree whatever the order in
// which the service lists a folder's parents.
//
// Thread ownership: one walk's answers arrive one at a time; no lock.
#ifndef CIRROLASDK_WALK_BOOK_H_
#define CIRROLASDK_WALK_BOOK_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cirrolasdk/kx_codes.h"
#include "cirrolasdk/kx_records.h"

namespace kxops {

class WalkBook {
 public:
  // Far deeper than any path a drive's folders can form (a path of 1,024
  // folders of one character each already passes what file systems allow).
  static constexpr size_t kMaxDepth = 1024;
  // What one listing handed to a script can sensibly carry: every folder of
  // the walk costs one request, every item an answer lists (a folder or a
  // file) one entry of the result or one kept link.
  static constexpr size_t kMaxFolders = 100000;
  static constexpr size_t kMaxItems = 1000000;

  explicit WalkBook(const std::string& root) {
    Meet(root, kNone, 0);
    waiting_.push_back(0);
    record_.firstList = std::make_shared<kxFileList>();
    record_.firstDirList = std::make_shared<kxDirList>();
  }

  // The key of the next folder to list; false when none waits.
  bool Take(std::string* key) {
    if (waiting_.empty()) return false;
    current_ = waiting_.front();
    waiting_.pop_front();
    *key = *folders_[current_].key;
    return true;
  }

  // Takes the answer of the folder last taken: 0, or kxErrBadTree.
  int32_t Add(const cirrola::DiskDirFileInfoListMsgRsp& list) {
    if (listed_++ == 0) {
      record_.text = list.server_version();
      if (list.has_cur_dir_item()) record_.dir = std::make_shared<cirrola::DirItem>(list.cur_dir_item());
    }
    const size_t depth = folders_[current_].depth + 1;
    for (const auto& d : list.diritem_items()) {
      if (++items_ > kMaxItems) return kxErrBadTree;
      auto met = seen_.find(d.dir_key());
      if (met != seen_.end()) {
        if (IsAncestor(met->second, current_)) return kxErrBadTree;
        // Met already elsewhere in the walk: listed once, the link kept for
        // the cycles it may close.
        links_.emplace_back(static_cast<uint32_t>(current_), static_cast<uint32_t>(met->second));
        continue;
      }
      if (depth > kMaxDepth || folders_.size() >= kMaxFolders) return kxErrBadTree;
      Meet(d.dir_key(), current_, depth);
      waiting_.push_back(folders_.size() - 1);
      record_.firstDirList->push_back(std::make_shared<cirrola::DirItem>(d));
    }
    for (const auto& f : list.fileitem_items()) {
      record_.firstList->push_back(std::make_shared<cirrola::FileItem>(f));
      if (++items_ > kMaxItems) return kxErrBadTree;
    }
    if (waiting_.empty() && !links_.empty() && HasCycle()) return kxErrBadTree;
    return 0;
  }

  // The gathered listing, once no folder waits.
  kxDirListResult& record() {
    record_.first = true;
    return record_;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Folder {
    const std::string* key;
    size_t parent;
    size_t depth;
  };

  void Meet(const std::string& key, size_t parent, size_t depth) {
    auto placed = seen_.emplace(key, folders_.size()).first;
    folders_.push_back(Folder{&placed->first, parent, depth});
  }
  bool IsAncestor(size_t folder, size_t of) const {
    for (size_t at = of; at != kNone; at = folders_[at].parent) {
      if (at == folder) return true;
    }
    return false;
  }

  // Whether the folders met, linked by every listing (first parents and
  // links_), hold a cycle: in Kahn's ordering, parents first, a folder on a
  // cycle or below one never comes free. Linear in folders and links.
  bool HasCycle() const {
    const size_t n = folders_.size();
    std::vector<uint32_t> start(n + 1, 0), into(n, 0);
    for (size_t i = 1; i < n; ++i) ++start[folders_[i].parent + 1];
    for (const auto& l : links_) ++start[l.first + 1];
    for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> next(start.begin(), start.end() - 1), to(start[n]);
    for (size_t i = 1; i < n; ++i) to[next[folders_[i].parent]++] = static_cast<uint32_t>(i);
    for (const auto& l : links_) to[next[l.first]++] = l.second;
    for (uint32_t t : to) ++into[t];
    std::vector<uint32_t> ready;
    for (size_t i = 0; i < n; ++i) {
      if (into[i] == 0) ready.push_back(static_cast<uint32_t>(i));
    }
    size_t ordered = 0;
    while (!ready.empty()) {
      const uint32_t at = ready.back();
      ready.pop_back();
      ++ordered;
      for (uint32_t e = start[at]; e < start[at + 1]; ++e) {
        if (--into[to[e]] == 0) ready.push_back(to[e]);
      }
    }
    return ordered != n;
  }

  std::unordered_map<std::string, size_t> seen_;
  std::vector<Folder> folders_;
  std::vector<std::pair<uint32_t, uint32_t>> links_;  // lister, folder met before
  std::deque<size_t> waiting_;
  size_t current_ = 0;
  size_t listed_ = 0;
  size_t items_ = 0;
  kxDirListResult record_;
};

}  // namespace kxops

#endif  // CIRROLASDK_WALK_BOOK_H_
