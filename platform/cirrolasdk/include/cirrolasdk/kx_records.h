// Result records and list types of the cloud-drive SDK's operations.
#ifndef CIRROLASDK_KX_RECORDS_H_
#define CIRROLASDK_KX_RECORDS_H_

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "cirrola_lite_message.pb.h"

// Where a result came from.
enum kxCirrolaDataFrom : int32_t {
  kxCirrolaDataFromNetwork = 0,
  kxCirrolaDataFromLocal = 1,
  kxCirrolaDataFromCache = 2,
};

using kxFileList = std::list<std::shared_ptr<cirrola::FileItem>>;
using kxFileListPtr = std::shared_ptr<kxFileList>;
using kxDirList = std::list<std::shared_ptr<cirrola::DirItem>>;
using kxDirListPtr = std::shared_ptr<kxDirList>;
using kxStringList = std::list<std::string>;
using kxStringListPtr = std::shared_ptr<kxStringList>;
// Items the SDK lends for the duration of a completion call only.
using kxLentFileList = std::list<const cirrola::FileItem*>;

// A file-list answer: the server's version text, whether the listing is
// complete (first flag), whether earlier lists must be cleared (second flag),
// the items to insert or replace and the items to remove.
struct kxFileListResult {
  std::string text;
  bool first = false;
  bool second = false;
  kxFileListPtr firstList;
  kxFileListPtr secondList;
};

// A directory-list answer: the members of kxFileListResult, then the
// directories to insert or replace, those to remove, and the listed directory.
struct kxDirListResult : kxFileListResult {
  kxDirListPtr firstDirList;
  kxDirListPtr secondDirList;
  std::shared_ptr<cirrola::DirItem> dir;
};

#endif  // CIRROLASDK_KX_RECORDS_H_
