// What one recursive walk of a folder tree has seen: the folders still to
// list, the key of every folder met with its parent, and the items gathered.
// Each folder is listed once; a folder that holds itself or one of its
// ancestors, a tree deeper than kMaxDepth, more than kMaxFolders folders or
// more than kMaxItems items end the walk with kxErrBadTree.
//
// Thread ownership: one walk's answers arrive one at a time; no lock.
#ifndef CIRROLASDK_WALK_BOOK_H_
#define CIRROLASDK_WALK_BOOK_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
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
  // the walk costs one request, every item one entry of the result.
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
      auto met = seen_.find(d.dir_key());
      if (met != seen_.end()) {
        if (IsAncestor(met->second, current_)) return kxErrBadTree;
        continue;  // met already elsewhere in the walk: listed once
      }
      if (depth > kMaxDepth || folders_.size() >= kMaxFolders) return kxErrBadTree;
      Meet(d.dir_key(), current_, depth);
      waiting_.push_back(folders_.size() - 1);
      record_.firstDirList->push_back(std::make_shared<cirrola::DirItem>(d));
      if (++items_ > kMaxItems) return kxErrBadTree;
    }
    for (const auto& f : list.fileitem_items()) {
      record_.firstList->push_back(std::make_shared<cirrola::FileItem>(f));
      if (++items_ > kMaxItems) return kxErrBadTree;
    }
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

  std::unordered_map<std::string, size_t> seen_;
  std::vector<Folder> folders_;
  std::deque<size_t> waiting_;
  size_t current_ = 0;
  size_t listed_ = 0;
  size_t items_ = 0;
  kxDirListResult record_;
};

}  // namespace kxops

#endif  // CIRROLASDK_WALK_BOOK_H_
