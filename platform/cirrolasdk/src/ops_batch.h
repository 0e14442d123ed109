// Helpers of the operations that send a batch of folders and files (move,
// copy, move into or out of a box).
#ifndef CIRROLASDK_SRC_OPS_BATCH_H_
#define CIRROLASDK_SRC_OPS_BATCH_H_

#include <string>
#include <type_traits>
#include <utility>

#include "cirrolasdk/kx_records.h"

namespace kxops {

// Keys of the source of a batch: the parent (and its parent) of its first
// item, folders before files; left as they are when the batch has none.
inline void SourceKeys(const kxDirListPtr& dirs, const kxFileListPtr& files, std::string* ppdir,
                       std::string* pdir) {
  if (dirs) {
    for (const auto& d : *dirs) {
      if (!d) continue;
      *ppdir = d->ppdir_key();
      *pdir = d->pdir_key();
      return;
    }
  }
  if (files) {
    for (const auto& f : *files) {
      if (!f) continue;
      *ppdir = f->ppdir_key();
      *pdir = f->pdir_key();
      return;
    }
  }
}

// Whether item type T carries a file size.
template <class T, class = void>
struct HasFileSize : std::false_type {};
template <class T>
struct HasFileSize<T, std::void_t<decltype(std::declval<T&>().set_file_size(0))>> : std::true_type {};

// Adds the folders and files of a batch to |req| as its items (keys, names
// and parents); with |sizes| file items that have a size field carry it.
template <class Batch>
void AddBatchItems(Batch* req, const kxDirListPtr& dirs, const kxFileListPtr& files, bool sizes = false) {
  if (dirs) {
    for (const auto& d : *dirs) {
      if (!d) continue;
      auto* item = req->add_dir_list();
      item->set_dir_key(d->dir_key());
      item->set_dir_name(d->dir_name());
      item->set_pdir_key(d->pdir_key());
      item->set_ppdir_key(d->ppdir_key());
    }
  }
  if (files) {
    for (const auto& f : *files) {
      if (!f) continue;
      auto* item = req->add_file_list();
      item->set_file_id(f->file_id());
      item->set_filename(f->filename());
      item->set_pdir_key(f->pdir_key());
      item->set_ppdir_key(f->ppdir_key());
      if constexpr (HasFileSize<std::remove_pointer_t<decltype(item)>>::value) {
        if (sizes) item->set_file_size(f->file_size());
      }
    }
  }
}

}  // namespace kxops

#endif  // CIRROLASDK_SRC_OPS_BATCH_H_
