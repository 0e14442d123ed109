/*
 * Answers list requests from memory first and then again from the SDK's answers, which it merges
 * into sets ordered by key. A fetch copies what is held under the lock, calls back outside it and
 * sends the request with the number of held items. The answer comes back through the matching
 * On... method, which updates the set under the same lock and passes on a fresh copy of the list.
 * Recursive requests also keep a list of waiting callbacks for each category, so that later
 * callers join the request under way.
 */
#include "cirrola_v8_biz.h"

#include <cstring>
#include <utility>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"

namespace cirrola {

namespace {
constexpr kxCirrolaDataFrom kImmediateSource = static_cast<kxCirrolaDataFrom>(0);

kxCirrolaSDK* Sdk(int32_t id) { return kxCirrolaSDKRegistry::getInstance(id); }

uint32_t Count(size_t n) { return static_cast<uint32_t>(n); }

// Removes the entry of |key|, if any (lookup by the key alone).
template <class Set>
void EraseKey(Set* set, const std::string& key) {
  auto it = set->find(key);
  if (it != set->end()) set->erase(it);
}
}  // namespace

// Compares the common length first and lets the sizes decide a tie: for "ab" and "abc" the two
// common bytes are equal, and 2 < 3 puts "ab" first. An empty key comes before any other.
bool CirrolaV8Biz::KeyBefore(const std::string& a, const std::string& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);  // unsigned bytes
  return order != 0 ? order < 0 : a.size() < b.size();
}

// 2 and 4 both give 24, while 24 itself or, say, 7 stays as it is.
CirrolaV8BizFileType CirrolaV8Biz::KeyOf(CirrolaV8BizFileType type) {
  return type == kV8BizFileType2 || type == kV8BizFileType4 ? kV8BizFileTypeShared : type;
}

CirrolaV8Biz::CirrolaV8Biz(int32_t sdkId)
    : m_fileLists(std::make_shared<std::map<CirrolaV8BizFileType, FileSetPtr>>()),
      m_shareList(std::make_shared<ShareSet>()),
      m_pendingCallbacks(std::make_shared<std::map<CirrolaV8BizFileType, std::shared_ptr<CallbackList>>>()),
      m_sdkId(sdkId) {}

CirrolaV8Biz::~CirrolaV8Biz() {
  m_pendingCallbacks.reset();
  m_shareList.reset();
  m_fileLists.reset();
}

CirrolaV8Biz::FileSetPtr CirrolaV8Biz::TakeSet(CirrolaV8BizFileType key) {
  // Indexing creates a null entry for a category not seen before, which the next line fills, so
  // callers never get a null set.
  FileSetPtr& set = (*m_fileLists)[key];
  if (!set) set = std::make_shared<FileSet>();
  return set;
}

CirrolaV8Biz::FileListPtr CirrolaV8Biz::ReplyFor(CirrolaV8BizFileType type, const FileSet& set) const {
  auto reply = std::make_shared<FileList>();
  // The shared set mixes categories, so a request for 2 or 4 picks out its own items. With items
  // of categories 2, 4 and 4 held, type 4 gets two of them and type 24 all three.
  const bool filtered = type == kV8BizFileType2 || type == kV8BizFileType4;
  for (const FileEntry& e : set) {
    if (!filtered || e.lib_id == type) reply->push_back(e.item);
  }
  return reply;
}

void CirrolaV8Biz::Merge(FileSet* set, const kxFileListResult& result) {
  // Removals come before additions, so an item named in both lists ends up held.
  if (result.secondList) {
    for (const auto& item : *result.secondList) {
      if (item) EraseKey(set, item->file_id());
    }
  }
  if (result.firstList) {
    for (const auto& item : *result.firstList) {
      if (!item) continue;
      // A set's insert leaves an equal entry in place, so without this erase the old item would
      // survive and the new one be dropped.
      EraseKey(set, item->file_id());
      set->insert(FileEntry{item->file_id(), item->lib_id(), item});
    }
  }
}

CirrolaV8Biz::FileListPtr CirrolaV8Biz::MergeAnswer(CirrolaV8BizFileType type, const kxFileListResult& result) {
  // Has to come before TakeSet: clearing afterwards would drop the set just taken from the map,
  // and the merged items would be lost with it.
  if (result.second) m_fileLists->clear();
  FileSetPtr set = TakeSet(KeyOf(type));
  Merge(set.get(), result);
  return ReplyFor(type, *set);
}

// ---- script thread ----

void CirrolaV8Biz::fetchFileList(CirrolaV8BizFileType type, bool flag, FileListCallback callback) {
  const CirrolaV8BizFileType key = KeyOf(type);
  uint32_t count = 0;
  FileListPtr reply;
  {
    std::lock_guard<std::recursive_mutex> hold(m_fileMutex);
    FileSetPtr set = TakeSet(key);
    // Counts the whole cached set, so for types 2 and 4 it can exceed the number of items in the
    // reply, which may even be empty.
    count = Count(set->size());
    if (count != 0 && callback) reply = ReplyFor(type, *set);
  }
  if (callback && reply && !reply->empty()) callback(reply, true, false, kImmediateSource, 0);

  // The callback holds a reference to the cache, which therefore lives until the SDK lets go of
  // it. shared_from_this requires the object to be owned by a shared_ptr.
  std::shared_ptr<CirrolaV8Biz> self = shared_from_this();
  kxCategoryFileListDone done = [self, type, callback](const kxFileListResult& result, bool first, bool second,
                                                       kxCirrolaDataFrom from, int32_t code) {
    self->OnFileListAnswer(type, callback, result, first, second, from, code);
  };
  // The SDK is asked for the key, 24 for types 2 and 4, while the callback remembers the type
  // asked for, so the answer can be filtered.
  Sdk(m_sdkId)->fetchFileList(key, flag, count, std::move(done));
}

void CirrolaV8Biz::fetchFileListRecursively(CirrolaV8BizFileType type, bool /*flag*/, FileListCallback callback) {
  const CirrolaV8BizFileType key = KeyOf(type);
  uint32_t count = 0;
  FileListPtr reply;
  bool under_way = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_fileMutex);
    FileSetPtr set = TakeSet(key);
    count = Count(set->size());
    if (callback) {
      if (count != 0) reply = ReplyFor(type, *set);
      // Waiting callbacks are kept by type and not by key, so types 2 and 4 each send a request of
      // their own although they share a set.
      std::shared_ptr<CallbackList>& waiting = (*m_pendingCallbacks)[type];
      if (!waiting) waiting = std::make_shared<CallbackList>();
      // Must be read before the callback is added, or the list would never look empty and no
      // request would be sent. A call without a callback does not join the list and always sends
      // its own.
      under_way = !waiting->empty();
      waiting->push_back(callback);
    }
  }
  if (callback && reply && !reply->empty()) callback(reply, true, false, kImmediateSource, 0);
  if (under_way) return;  // the answers of the request under way reach this callback too

  std::shared_ptr<CirrolaV8Biz> self = shared_from_this();
  kxCategoryFileListDone done = [self, type](const kxFileListResult& result, bool first, bool second,
                                             kxCirrolaDataFrom from, int32_t code) {
    self->OnRecursiveAnswer(type, result, first, second, from, code);
  };
  Sdk(m_sdkId)->fetchFileListRecursively(key, count, std::move(done));
}

void CirrolaV8Biz::fetchRecentShareList(bool flag, ShareListCallback callback) {
  uint32_t count = 0;
  ShareListPtr reply;
  {
    std::lock_guard<std::recursive_mutex> hold(m_shareMutex);
    count = Count(m_shareList->size());
    if (count != 0) {
      reply = std::make_shared<ShareList>();
      for (const ShareEntry& e : *m_shareList) reply->push_back(e.item);
    }
  }
  if (callback && reply && !reply->empty()) callback(reply, true, false, kImmediateSource, 0);

  std::shared_ptr<CirrolaV8Biz> self = shared_from_this();
  kxRecentShareListDone done = [self, callback](kxShareItemListPtr list, bool first, bool second, bool clear,
                                                kxCirrolaDataFrom from, int32_t code) {
    self->OnShareListAnswer(callback, list, first, second, clear, from, code);
  };
  Sdk(m_sdkId)->fetchRecentShareList(flag, count, std::move(done));
}

// ---- SDK threads ----
//
// An answer with the clear flag discards what is held (every category, or the
// share list) and is then taken like any other answer: its items are merged
// into the emptied set and the callers get the list as it is after the clear,
// or the code alone. So a clear answer never leaves a caller without word,
// and a final or failed one ends the wait of a category's recursive callers,
// whose next call then asks the SDK again.

void CirrolaV8Biz::OnFileListAnswer(CirrolaV8BizFileType type, const FileListCallback& callback,
                                    const kxFileListResult& result, bool first, bool second, kxCirrolaDataFrom from,
                                    int32_t code) {
  FileListPtr reply;
  {
    std::lock_guard<std::recursive_mutex> hold(m_fileMutex);
    if (code != 0) {
      // A failed answer can still carry the clear flag; the lists are then emptied although
      // nothing is merged.
      if (result.second) m_fileLists->clear();
    } else {
      reply = MergeAnswer(type, result);
    }
  }
  if (!callback) return;
  // A failure is passed on with no list and both flags set, whatever flags the SDK gave.
  if (code != 0) return callback(nullptr, true, true, from, code);
  callback(reply, first, second, from, 0);
}

void CirrolaV8Biz::OnRecursiveAnswer(CirrolaV8BizFileType type, const kxFileListResult& result, bool first,
                                     bool second, kxCirrolaDataFrom from, int32_t code) {
  FileListPtr reply;
  std::vector<FileListCallback> waiting;
  {
    std::lock_guard<std::recursive_mutex> hold(m_fileMutex);
    if (code != 0) {
      if (result.second) m_fileLists->clear();
    } else {
      reply = MergeAnswer(type, result);
    }
    auto it = m_pendingCallbacks->find(type);
    if (it != m_pendingCallbacks->end() && it->second) {
      // Copied under the lock so that the callbacks can run after it is released, and may call a
      // fetch again.
      waiting.assign(it->second->begin(), it->second->end());
      // The entry goes before any callback runs, so one that asks again from inside its last
      // answer starts a new request. Answers without the second flag leave the list in place for
      // the next one.
      if (code != 0 || second) m_pendingCallbacks->erase(it);
    }
  }
  for (const FileListCallback& callback : waiting) {
    if (code != 0) {
      callback(nullptr, true, true, from, code);
    } else {
      // All waiting callers get the same list object, so a change made to it by one is seen by
      // those after it.
      callback(reply, first, second, from, 0);
    }
  }
}

void CirrolaV8Biz::OnShareListAnswer(const ShareListCallback& callback, const ShareListPtr& list, bool first,
                                     bool second, bool clear, kxCirrolaDataFrom from, int32_t code) {
  ShareListPtr reply;
  {
    std::lock_guard<std::recursive_mutex> hold(m_shareMutex);
    // Done before the code is looked at, so a failed answer with the flag empties the list too.
    if (clear) m_shareList->clear();
    if (code == 0) {
      if (list) {
        for (const auto& item : *list) {
          if (!item) continue;
          EraseKey(m_shareList.get(), item->share_key());
          // An item with a nonzero del_flag only removes the entry held under its key.
          if (item->del_flag() == 0) m_shareList->insert(ShareEntry{item->share_key(), item});
        }
      }
      // Built even when the answer brought no list, so a successful answer always hands over what
      // is held now, possibly an empty list.
      reply = std::make_shared<ShareList>();
      for (const ShareEntry& e : *m_shareList) reply->push_back(e.item);
    }
  }
  if (!callback) return;
  if (code != 0) return callback(nullptr, true, true, from, code);
  callback(reply, first, second, from, 0);
}

}  // namespace cirrola
