// CirrolaV8Biz: the category file lists and the recent share list of one
// CirrolaSDKV8 object, as the cloud-drive SDK last reported them. A request
// is answered at once from memory (when something is held), then again after
// each answer of the SDK has been merged in. Knows nothing of script values.
//
// Thread ownership: the fetch operations run on the script thread; the SDK's
// answers arrive on the SDK's threads. m_fileMutex guards the file lists and
// the waiting callbacks, m_shareMutex the share list; no callback is called
// while either is held.
//
// The sets keep each item's key (file_id, share_key) and category (lib_id) as
// they were when the item came in: a script may change the items through
// their wrappers (they are shared, not copied), and the order and identity of
// the sets must not change under the cache's feet.
#ifndef CIRROLANODE_BINDING_DRIVE_CIRROLA_V8_BIZ_H_
#define CIRROLANODE_BINDING_DRIVE_CIRROLA_V8_BIZ_H_

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cirrolasdk/kx_records.h"

namespace cirrola {

// File categories. The cache gives meaning to three of them: categories 2 and
// 4 share one cached set, kept under 24.
enum CirrolaV8BizFileType : int32_t {
  kV8BizFileType2 = 2,
  kV8BizFileType4 = 4,
  kV8BizFileTypeShared = 24,
};

class CirrolaV8Biz : public std::enable_shared_from_this<CirrolaV8Biz> {
 public:
  using FileList = std::list<std::shared_ptr<cirrola::FileItem>>;
  using FileListPtr = std::shared_ptr<FileList>;
  using ShareList = std::list<std::shared_ptr<cirrola::CirrolaShareListItem>>;
  using ShareListPtr = std::shared_ptr<ShareList>;
  // (list, may be absent; first flag; second flag; data source; code)
  using FileListCallback = std::function<void(FileListPtr, bool, bool, kxCirrolaDataFrom, int32_t)>;
  using ShareListCallback = std::function<void(ShareListPtr, bool, bool, kxCirrolaDataFrom, int32_t)>;

  // An item of a set with the key and category it came with.
  struct FileEntry {
    std::string file_id;
    int32_t lib_id;
    std::shared_ptr<cirrola::FileItem> item;
  };
  struct ShareEntry {
    std::string share_key;
    std::shared_ptr<cirrola::CirrolaShareListItem> item;
  };
  // Byte order of the keys: unsigned bytes, a prefix before the longer text.
  static bool KeyBefore(const std::string& a, const std::string& b);
  struct V8FileComp {
    using is_transparent = void;
    bool operator()(const FileEntry& a, const FileEntry& b) const { return KeyBefore(a.file_id, b.file_id); }
    bool operator()(const FileEntry& a, const std::string& b) const { return KeyBefore(a.file_id, b); }
    bool operator()(const std::string& a, const FileEntry& b) const { return KeyBefore(a, b.file_id); }
  };
  struct V8ShareComp {
    using is_transparent = void;
    bool operator()(const ShareEntry& a, const ShareEntry& b) const { return KeyBefore(a.share_key, b.share_key); }
    bool operator()(const ShareEntry& a, const std::string& b) const { return KeyBefore(a.share_key, b); }
    bool operator()(const std::string& a, const ShareEntry& b) const { return KeyBefore(a, b.share_key); }
  };
  using FileSet = std::set<FileEntry, V8FileComp>;
  using ShareSet = std::set<ShareEntry, V8ShareComp>;

  // The cached set of a requested category: 24 for 2 and 4, else itself.
  static CirrolaV8BizFileType KeyOf(CirrolaV8BizFileType type);

  explicit CirrolaV8Biz(int32_t sdkId);
  CirrolaV8Biz(const CirrolaV8Biz&) = delete;
  CirrolaV8Biz& operator=(const CirrolaV8Biz&) = delete;
  ~CirrolaV8Biz();

  // Script thread. |callback| gets the cached items at once (when there are
  // any), then the whole list after each merged answer of one SDK request.
  void fetchFileList(CirrolaV8BizFileType type, bool flag, FileListCallback callback);
  // As fetchFileList, but every page of the listing; calls for a category
  // whose request is under way share it (|flag| is not used).
  void fetchFileListRecursively(CirrolaV8BizFileType type, bool flag, FileListCallback callback);
  void fetchRecentShareList(bool flag, ShareListCallback callback);

  int32_t sdkId() const { return m_sdkId; }

 private:
  using FileSetPtr = std::shared_ptr<FileSet>;
  using CallbackList = std::list<FileListCallback>;

  // With m_fileMutex held.
  FileSetPtr TakeSet(CirrolaV8BizFileType key);
  FileListPtr ReplyFor(CirrolaV8BizFileType type, const FileSet& set) const;
  static void Merge(FileSet* set, const kxFileListResult& result);
  // A clear answer discards every category; then it is merged like any other.
  FileListPtr MergeAnswer(CirrolaV8BizFileType type, const kxFileListResult& result);

  // SDK threads.
  void OnFileListAnswer(CirrolaV8BizFileType type, const FileListCallback& callback, const kxFileListResult& result,
                        bool first, bool second, kxCirrolaDataFrom from, int32_t code);
  void OnRecursiveAnswer(CirrolaV8BizFileType type, const kxFileListResult& result, bool first, bool second,
                         kxCirrolaDataFrom from, int32_t code);
  void OnShareListAnswer(const ShareListCallback& callback, const ShareListPtr& list, bool first, bool second,
                         bool clear, kxCirrolaDataFrom from, int32_t code);

  std::recursive_mutex m_fileMutex;
  std::recursive_mutex m_shareMutex;
  std::shared_ptr<std::map<CirrolaV8BizFileType, FileSetPtr>> m_fileLists;  // guarded by m_fileMutex
  std::shared_ptr<ShareSet> m_shareList;                                     // guarded by m_shareMutex
  std::shared_ptr<std::map<CirrolaV8BizFileType, std::shared_ptr<CallbackList>>>
      m_pendingCallbacks;  // guarded by m_fileMutex
  const int32_t m_sdkId;
};

}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_DRIVE_CIRROLA_V8_BIZ_H_
