// Safe box operations: access, content, disk password and verification codes.
//
// The safe box's requests carry its token; the operations copy passwords,
// keys and tokens into the request and never trace, print or keep them. What
// the safe box listings and changes bring back is kept in an index in memory
// (never in the local store, which the ordinary searches read): the searches,
// single items, counts and pending keys of the safe box are answered from it.
// The index is forgotten when the box is locked and when the registered
// context's account or team changes.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "ops_batch.h"
#include "ops_passthrough.h"
#include "walk_book.h"
#include "sdk_core.h"
#include "service_names.h"

using namespace kxops;  // NOLINT: the helpers of this file's family

namespace {

using cirrola::DirItem;
using cirrola::FileItem;


// ---- the safe box index of one instance ----

class SafeBoxIndex {
 public:
  // Forgets everything when the context's account or team is not the one the
  // index was filled for.
  void Own(kxCirrolaSDK::Core* core) {
    // Zeros stand for "no context", which is also the state of a new index. If the index was
    // filled for account 7 and the context is then gone, 0 differs from 7 and everything is
    // forgotten.
    int64_t uin = 0, team = 0;
    // The context is read before lock_ is taken, so no call into the core happens while the index
    // is locked.
    if (auto context = core->context()) {
      uin = context->getUin();
      team = context->getTeamUin();
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Both numbers must match: the same account in another team counts as a different owner.
    if (uin == uin_ && team == team_) return;
    // Clearing and recording the new owner happen under one lock, so no reader finds old entries
    // under the new owner.
    ClearLocked();
    uin_ = uin;
    team_ = team;
  }

  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    // The recorded account and team stay, so the next Own for the same account does not clear
    // again and the index simply refills.
    ClearLocked();
  }

  // One listing of |dirKey|: its item and its children replace what was known.
  void Listed(const std::string& dirKey, const cirrola::DiskDirFileInfoListMsgRsp& rsp) {
    // One lock covers the removal and the refill, so a search on another thread does not see the
    // directory half replaced.
    std::lock_guard<std::mutex> hold(lock_);
    // Stored under the key that was asked for, so Dir(dirKey) finds it whatever key the item
    // itself carries.
    if (rsp.has_cur_dir_item()) dirs_[dirKey] = rsp.cur_dir_item();
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      // Drops the direct children of |dirKey|. The second condition spares the directory's own
      // entry when it names itself as its parent. With A and B under R and C under A, a listing of
      // R that holds just B removes A and B and then puts B back; C is not touched because its
      // parent is A. erase returns the next iterator, which keeps the loop valid.
      it = it->second.pdir_key() == dirKey && it->first != dirKey ? dirs_.erase(it) : std::next(it);
    }
    for (auto it = files_.begin(); it != files_.end();) {
      it = it->second.pdir_key() == dirKey ? files_.erase(it) : std::next(it);
    }
    // Must follow the removal loops, which would otherwise erase the new children. An item known
    // under another directory is overwritten, since the maps go by key and hold each item once.
    for (const DirItem& d : rsp.diritem_items()) dirs_[d.dir_key()] = d;
    for (const FileItem& f : rsp.fileitem_items()) files_[f.file_id()] = f;
    // Recorded even when the listing is empty, so that Counts can tell a directory known to be
    // empty from one never listed.
    listed_.insert(dirKey);
    // A listing ends the pending state that Created began.
    pending_.erase(dirKey);
  }

  // A directory made here and not listed yet: its key is pending.
  void Created(const DirItem& dir) {
    std::lock_guard<std::mutex> hold(lock_);
    dirs_[dir.dir_key()] = dir;
    // The key stays pending until the directory is listed or removed, RemovePending is called, or
    // the index is cleared. It is not put into listed_, as its content has not been fetched.
    pending_.insert(dir.dir_key());
  }

  void RemoveDir(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    dirs_.erase(key);
    // Leaving the key here would make Counts go on reporting a removed directory as listed.
    listed_.erase(key);
    pending_.erase(key);
  }
  void RemoveFile(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    files_.erase(id);
  }
  void MoveDir(const std::string& key, const std::string& ppdirKey, const std::string& pdirKey) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = dirs_.find(key);
    // An unknown directory is ignored instead of being added, because its name and other fields
    // are not known here.
    if (it == dirs_.end()) return;
    // Changing the parent key is the whole move: there are no child lists, and Listed and Counts
    // find children by comparing this field. After a move from R to S, the next Counts of R is one
    // lower and that of S one higher.
    it->second.set_pdir_key(pdirKey);
    it->second.set_ppdir_key(ppdirKey);
  }
  void MoveFile(const std::string& id, const std::string& ppdirKey, const std::string& pdirKey) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = files_.find(id);
    // As with directories, a file the index has not seen is left out; a later listing of its
    // directory brings it in.
    if (it == files_.end()) return;
    it->second.set_pdir_key(pdirKey);
    it->second.set_ppdir_key(ppdirKey);
  }
  void RenameDir(const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = dirs_.find(key);
    // The map goes by key, not by name, so a rename needs no reinsertion. Searches sort by name
    // afresh each time and pick up the new one.
    if (it != dirs_.end()) it->second.set_dir_name(name);
  }
  void RenameFile(const std::string& id, const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = files_.find(id);
    if (it != files_.end()) it->second.set_filename(name);
  }
  void RemovePending(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    // Just the pending mark goes; the directory itself remains in dirs_ and can still be found.
    pending_.erase(key);
  }

  std::shared_ptr<DirItem> Dir(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = dirs_.find(key);
    // Returns a copy, so the caller can read it without the lock, and changes to it do not reach
    // the index. An unknown key gives null.
    return it == dirs_.end() ? nullptr : std::make_shared<DirItem>(it->second);
  }
  // The file of |id|; when |pdirKey| is not empty it must be the file's directory.
  std::shared_ptr<FileItem> File(const std::string& pdirKey, const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = files_.find(id);
    // With file F stored under directory D, File("D", "F") and a call with an empty directory key
    // both find it, while File("E", "F") gives null.
    if (it == files_.end() || (!pdirKey.empty() && it->second.pdir_key() != pdirKey)) return nullptr;
    return std::make_shared<FileItem>(it->second);
  }
  // Whether |key| has been listed, and the numbers of its directories and files.
  bool Counts(const std::string& key, uint32_t* dirs, uint32_t* files) {
    // Both numbers are written even when the result is false. They then cover just what arrived by
    // other ways, for example one directory created under a parent that was never listed gives 1,
    // 0 and false.
    std::lock_guard<std::mutex> hold(lock_);
    *dirs = static_cast<uint32_t>(std::count_if(dirs_.begin(), dirs_.end(), [&](const auto& d) {
      // Counts direct children. The first condition keeps a directory that is its own parent from
      // counting itself. Each call walks both maps completely.
      return d.first != key && d.second.pdir_key() == key;
    }));
    *files = static_cast<uint32_t>(
        std::count_if(files_.begin(), files_.end(), [&](const auto& f) { return f.second.pdir_key() == key; }));
    return listed_.count(key) != 0;
  }
  kxKeySet Pending() {
    std::lock_guard<std::mutex> hold(lock_);
    // The copy is made before the lock is released, so the caller's set is independent of later
    // changes.
    return pending_;
  }

  // Items whose name holds |text| (letters of any case), by name, at most
  // |limit| of them (0: all).
  kxDirListPtr SearchDirs(const std::string& text, uint32_t limit) {
    std::lock_guard<std::mutex> hold(lock_);
    // Search runs entirely under the lock taken above, because it works with pointers into dirs_.
    return Search<DirItem, kxDirList>(dirs_, text, limit, [](const DirItem& d) { return d.dir_name(); });
  }
  kxFileListPtr SearchFiles(const std::string& text, uint32_t limit) {
    std::lock_guard<std::mutex> hold(lock_);
    return Search<FileItem, kxFileList>(files_, text, limit, [](const FileItem& f) { return f.filename(); });
  }

 private:
  static std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char. In the default C locale just A to Z change, so
    // letters outside ASCII match in the same case only.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // The caller must hold lock_ until this returns, since |found| points into |items|. The returned
  // list holds copies and does not need the lock.
  template <class Item, class List, class Name>
  static std::shared_ptr<List> Search(const std::map<std::string, Item>& items, const std::string& text,
                                      uint32_t limit, Name name) {
    const std::string wanted = Lower(text);
    // Equal names keep their order of insertion in a multimap, and |items| is walked by key, which
    // gives the order by key within one name.
    std::multimap<std::string, const Item*> found;  // by name, then by key
    for (const auto& entry : items) {
      // The match ignores case, but the sort key is the name as written, so upper-case ASCII
      // letters come before lower-case ones. Searching "AL" among "beta", "alpine" and "Alpha"
      // gives "Alpha", then "alpine". An empty text matches every item.
      if (Lower(name(entry.second)).find(wanted) != std::string::npos) found.emplace(name(entry.second), &entry.second);
    }
    auto list = std::make_shared<List>();
    for (const auto& entry : found) {
      // The limit is applied after sorting, so a limit of 1 in that example gives "Alpha",
      // whatever the keys are.
      if (limit != 0 && list->size() >= limit) break;
      list->push_back(std::make_shared<Item>(*entry.second));
    }
    return list;
  }

  // The caller must hold lock_; Own and Clear call this with it held, and locking again would
  // hang. The owner's account and team are left alone.
  void ClearLocked() {
    dirs_.clear();
    files_.clear();
    listed_.clear();
    pending_.clear();
  }

  // Needed because the index is used from several threads: answers change it on the thread that
  // received them, searches run on the worker, and deleteSafeBoxPendingDirkey acts on its caller's
  // thread.
  std::mutex lock_;
  // The owner of the present content. Own compares against these and is the one place that changes
  // them.
  int64_t uin_ = 0, team_ = 0;              // guarded by lock_
  std::map<std::string, DirItem> dirs_;     // guarded by lock_; by directory key
  std::map<std::string, FileItem> files_;   // guarded by lock_; by file id
  // Directories listed since the index was last cleared; this is what makes the numbers from
  // Counts complete or not.
  std::set<std::string> listed_;            // guarded by lock_
  // Directories created through this index whose content has not been listed since.
  kxKeySet pending_;                        // guarded by lock_
};

// The index of |sdk|, made on first use. Instances live until the process
// ends, and so do their indexes.
std::shared_ptr<SafeBoxIndex> IndexOf(const kxCirrolaSDK* sdk) {
  // The lock and the map are allocated once and never freed, so late callbacks can still use them
  // while the process ends.
  static auto* lock = new std::mutex();
  static auto* indexes = new std::map<const kxCirrolaSDK*, std::shared_ptr<SafeBoxIndex>>();
  std::lock_guard<std::mutex> hold(*lock);
  std::shared_ptr<SafeBoxIndex>& slot = (*indexes)[sdk];
  if (!slot) slot = std::make_shared<SafeBoxIndex>();
  // The shared pointer is copied before the lock is released. Answer handlers hold such a copy, so
  // the index stays alive for them independently of the map.
  return slot;
}

// Runs |task| on the worker thread with the index of the current account.
void WithIndex(kxCirrolaSDK::Core* core, std::shared_ptr<SafeBoxIndex> index,
               std::function<void(SafeBoxIndex*)> task) {
  core->Post([core, index = std::move(index), task = std::move(task)] {
    // The owner is checked when the task runs, not when it was posted. If the account changes in
    // between, the task finds an empty index and not the other account's items.
    index->Own(core);
    // No index lock is held around the task; each index method locks for itself, so a completion
    // called from the task may use the index again.
    task(index.get());
  });
}

// The MD5 digest of |text|, the form in which the service takes the disk
// password. The clear text is not sent.
std::string Digest(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success and sets |length|, which is 16 for MD5; on failure the result
  // is an empty string.
  if (EVP_Digest(text.data(), text.size(), out, &length, EVP_md5(), nullptr) != 1) return std::string();
  // The result is the 16 raw bytes, not 32 hex digits. They may include zero bytes, so the length
  // is passed and the value must not be treated as a C string.
  return std::string(reinterpret_cast<const char*>(out), length);
}

// A safe box answer's inner body, taken over; null when it has none.
template <class Rsp, class Inner>
std::shared_ptr<Inner> TakeInner(const std::shared_ptr<Rsp>& rsp) {
  // Covers both a null answer and one without the inner body.
  if (!rsp || !rsp->has_safe_rsp()) return nullptr;
  // release_safe_rsp gives up ownership to the new shared pointer, so the body outlives the answer
  // and the answer no longer has it. A second call for the same answer gives null.
  return std::shared_ptr<Inner>(rsp->release_safe_rsp());
}

// Counts results by their own code: retcodes 0, 5 and 0 give 2. A batch answer with overall code 0
// can still contain items that failed.
template <class Item>
uint32_t Succeeded(const google::protobuf::RepeatedPtrField<Item>& results) {
  uint32_t n = 0;
  for (const Item& r : results) n += r.retcode() == 0 ? 1 : 0;
  return n;
}

using Listing = std::function<void(int32_t, std::shared_ptr<cirrola::SafeBoxDirFileInfoListMsgRsp>)>;

// Lists one directory of the safe box with |token|; a good answer goes into
// the index first.
void ListSafeBox(kxCirrolaSDK::Core* core, std::shared_ptr<SafeBoxIndex> index, const std::string& dirKey,
                 const std::string& token, Listing done) {
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_safeboxdirfileinfolistmsgreq_body();
  // The directory key belongs to the inner request, the token to the message around it.
  req->mutable_safe_req()->set_dir_key(dirKey);
  req->set_safe_token(token);
  core->ExchangeFor<cirrola::SafeBoxDirFileInfoListMsgRsp>(
      envelope, 28410, kSafeBox, KXOP_RSP(safeboxdirfileinfolistmsg),
      [core, index = std::move(index), dirKey, done = std::move(done)](
          int32_t code, std::shared_ptr<cirrola::SafeBoxDirFileInfoListMsgRsp> rsp) {
        if (code != 0) return done(code, nullptr);
        // Turns an answer without a listing into an error. Callers can therefore read safe_rsp()
        // without checking whenever the code is 0, as fetchSafeBoxList and SafeBoxWalk do.
        if (!rsp->has_safe_rsp()) return done(kxErrBadAnswer, nullptr);
        // Own must come before Listed; the other way round, a change of account would wipe the
        // listing just stored.
        index->Own(core);
        // Filled before |done| runs, so a completion that goes on to ask for a single item or a
        // count finds this listing.
        index->Listed(dirKey, rsp->safe_rsp());
        done(0, std::move(rsp));
      });
}

// One walk of a safe box directory tree, one listing at a time. A listing's
// answer token is used for the next listing.
struct SafeBoxWalk : std::enable_shared_from_this<SafeBoxWalk> {
  SafeBoxWalk(kxCirrolaSDK::Core* c, std::shared_ptr<SafeBoxIndex> i, const std::string& r, const std::string& t,
              kxDirListRecursiveDone d)
      : core(c), index(std::move(i)), root(r), token(t), done(std::move(d)), book(r) {}
  kxCirrolaSDK::Core* core = nullptr;
  std::shared_ptr<SafeBoxIndex> index;
  std::string root;
  // Starts as the caller's token and is replaced by the one in each answer that carries one. It
  // needs no lock because just one listing is under way at a time.
  std::string token;
  kxDirListRecursiveDone done;
  // Take yields the next directory to list, Add takes in a finished listing, and record() is the
  // result handed over at the end.
  kxops::WalkBook book;

  // Each call starts one listing, whose answer calls Next again, until the book has no more keys.
  // Whichever way it ends, |done| is called once: here when the keys run out, or in the handler on
  // the first error.
  void Next() {
    std::string key;
    if (!book.Take(&key)) return done(root, book.record(), true, kxCirrolaDataFromNetwork, 0);
    // The running request's handler is the walk's owner after fetchSafeBoxListRecursively returns;
    // without this pointer the walk would be destroyed before its answer came. It requires that
    // the walk was created by make_shared.
    auto self = shared_from_this();
    ListSafeBox(core, index, key, token,
                [self](int32_t code, std::shared_ptr<cirrola::SafeBoxDirFileInfoListMsgRsp> rsp) {
                  if (code == 0) {
                    // An answer without a token leaves the current one in use. This has to happen
                    // before Next, which sends the token.
                    if (rsp->has_safe_token()) self->token = rsp->safe_token();
                    // Add can refuse a listing with a code of its own, so the check below catches
                    // both a failed request and a refused listing.
                    code = self->book.Add(rsp->safe_rsp());
                  }
                  if (code != 0) {
                    // The record gathered so far is not handed out: the completion gets an empty
                    // result and false. The listings that did succeed remain in the index.
                    return self->done(self->root, kxDirListResult(), false, kxCirrolaDataFromNetwork, code);
                  }
                  self->Next();
                });
  }
};

}  // namespace

// ---- Access ----

void kxCirrolaSDK::publicKey4SafeBox(kxMessageDone<cirrola::SafeBoxPublicKeyGetMsgRsp> done) {
  // Takes no input, so the request is an empty message and the answer goes to the completion as it
  // is.
  PassThrough(m_core.get(), "publicKey4SafeBox", 28408, kSafeBox, cirrola::SafeBoxPublicKeyGetMsgReq(),
              KXOP_REQ(safeboxpublickeygetmsg), KXOP_RSP(safeboxpublickeygetmsg), std::move(done));
}

void kxCirrolaSDK::safeBoxRefreshToken(const cirrola::SafeBoxRefreshTokenMsgReq& req,
                                       kxMessageDone<cirrola::SafeBoxRefreshTokenMsgRsp> done) {
  PassThrough(m_core.get(), "safeBoxRefreshToken", 28407, kSafeBox, req, KXOP_REQ(safeboxrefreshtokenmsg),
              KXOP_RSP(safeboxrefreshtokenmsg), std::move(done));
}

// A locked box: what the index knew of it is forgotten.
void kxCirrolaSDK::safeBoxLock(const cirrola::SafeBoxLockMsgReq& req, kxMessageDone<cirrola::SafeBoxLockMsgRsp> done) {
  // PassThrough would not do here, because the index has to be cleared between the answer and the
  // completion.
  if (m_core->Scripted("safeBoxLock", done)) return;
  std::shared_ptr<SafeBoxIndex> index = IndexOf(this);
  Send(m_core.get(), 28409, kSafeBox, req, KXOP_REQ(safeboxlockmsg), KXOP_RSP(safeboxlockmsg),
       [index, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::SafeBoxLockMsgRsp> rsp) {
         // Cleared before |done|, so the completion already finds an empty index. When the lock
         // request fails, the index is kept.
         if (code == 0) index->Clear();
         done(std::move(rsp), code);
       });
}

void kxCirrolaSDK::setupSafeBoxPassword(const cirrola::SafeBoxPasswordSetMsgReq& req,
                                        kxMessageDone<cirrola::SafeBoxPasswordSetMsgRsp> done) {
  // The request goes out as the caller filled it. Unlike addPassword, nothing is digested here, so
  // any encoding the service expects has to be done beforehand.
  PassThrough(m_core.get(), "setupSafeBoxPassword", 28403, kSafeBox, req, KXOP_REQ(safeboxpasswordsetmsg),
              KXOP_RSP(safeboxpasswordsetmsg), std::move(done));
}

void kxCirrolaSDK::verifySafeBoxPassword(const cirrola::SafeBoxPasswordVerifyMsgReq& req,
                                         kxMessageDone<cirrola::SafeBoxPasswordVerifyMsgRsp> done) {
  PassThrough(m_core.get(), "verifySafeBoxPassword", 28405, kSafeBox, req, KXOP_REQ(safeboxpasswordverifymsg),
              KXOP_RSP(safeboxpasswordverifymsg), std::move(done));
}

void kxCirrolaSDK::setSafeBoxRetrieveStrategy(const cirrola::SafeBoxSetSafeStrategyMsgReq& req,
                                              kxMessageDone<cirrola::SafeBoxSetSafeStrategyMsgRsp> done) {
  PassThrough(m_core.get(), "setSafeBoxRetrieveStrategy", 28462, kSafeBox, req, KXOP_REQ(safeboxsetsafestrategymsg),
              KXOP_RSP(safeboxsetsafestrategymsg), std::move(done));
}

void kxCirrolaSDK::safeBoxMoveIn(kxDirListPtr dirs, kxFileListPtr files,
                                 kxMessageDone<cirrola::SafeBoxMoveInMsgRsp> done) {
  // The index is not changed by this call. Items moved in are found by searchSafeBoxFile and
  // searchSafeBoxDir once a listing of their directory has brought them.
  cirrola::SafeBoxMoveInMsgReq req;
  AddBatchItems(&req, dirs, files);
  PassThrough(m_core.get(), "safeBoxMoveIn", 28450, kSafeBox, req, KXOP_REQ(safeboxmoveinmsg),
              KXOP_RSP(safeboxmoveinmsg), std::move(done));
}

// The script's request, with the items of the two lists added to its batch;
// its source keys, when it has none, are those of the first item. What left
// the box leaves the index.
void kxCirrolaSDK::safeBoxMoveOut(const cirrola::SafeBoxMoveOutMsgReq& req, kxDirListPtr dirs, kxFileListPtr files,
                                  kxMessageDone<cirrola::SafeBoxMoveOutMsgRsp> done) {
  if (m_core->Scripted("safeBoxMoveOut", done)) return;
  // The caller's request is const and may be reused, so the keys and items are filled into a copy.
  cirrola::SafeBoxMoveOutMsgReq out(req);
  cirrola::DiskDirFileBatchMoveMsgReq* batch = out.mutable_safe_req();
  std::string ppdir, pdir;
  SourceKeys(dirs, files, &ppdir, &pdir);
  // Presence decides, not content: a source key the caller set is kept even if it is empty, and
  // the key from SourceKeys fills in just for an absent one.
  batch->set_src_ppdir_key(batch->has_src_ppdir_key() ? batch->src_ppdir_key() : ppdir);
  batch->set_src_pdir_key(batch->has_src_pdir_key() ? batch->src_pdir_key() : pdir);
  // Assigning the field to itself is not idle: the setter marks it as present, so the destination
  // keys are sent even when the caller left them unset.
  batch->set_dst_ppdir_key(batch->dst_ppdir_key());
  batch->set_dst_pdir_key(batch->dst_pdir_key());
  AddBatchItems(batch, dirs, files);
  std::shared_ptr<SafeBoxIndex> index = IndexOf(this);
  Core* core = m_core.get();
  Send(core, 28451, kSafeBox, out, KXOP_REQ(safeboxmoveoutmsg), KXOP_RSP(safeboxmoveoutmsg),
       [core, index, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::SafeBoxMoveOutMsgRsp> rsp) {
         // An overall code of 0 does not mean that every item moved. Each result's own retcode
         // decides whether it leaves the index, so an item that failed stays findable.
         if (code == 0 && rsp->has_safe_rsp()) {
           index->Own(core);
           for (const auto& r : rsp->safe_rsp().dir_list()) {
             if (r.retcode() == 0) index->RemoveDir(r.dir_key());
           }
           for (const auto& r : rsp->safe_rsp().file_list()) {
             if (r.retcode() == 0) index->RemoveFile(r.file_id());
           }
         }
         // The answer was just read above, so the completion still gets it whole and can look at
         // the single results.
         done(std::move(rsp), code);
       });
}

void kxCirrolaSDK::updateSafeBoxPassword(const cirrola::SafeBoxPasswordModMsgReq& req,
                                         kxMessageDone<cirrola::SafeBoxPasswordModMsgRsp> done) {
  PassThrough(m_core.get(), "updateSafeBoxPassword", 28404, kSafeBox, req, KXOP_REQ(safeboxpasswordmodmsg),
              KXOP_RSP(safeboxpasswordmodmsg), std::move(done));
}

void kxCirrolaSDK::fetchSafeBoxDirkey(kxMessageDone<cirrola::SafeBoxCheckStatusMsgRsp> done) {
  // Sends the status command and hands over its whole answer; the completion picks the directory
  // key out of it itself.
  PassThrough(m_core.get(), "fetchSafeBoxDirkey", 28406, kSafeBox, cirrola::SafeBoxCheckStatusMsgReq(),
              KXOP_REQ(safeboxcheckstatusmsg), KXOP_RSP(safeboxcheckstatusmsg), std::move(done));
}

void kxCirrolaSDK::safeBoxCheckPreviewFile(const cirrola::SafeBoxFileDocPreviewMsgReq& req,
                                           kxMessageDone<cirrola::SafeBoxFileDocPreviewMsgRsp> done) {
  PassThrough(m_core.get(), "safeBoxCheckPreviewFile", 28422, kSafeBox, req, KXOP_REQ(safeboxfiledocpreviewmsg),
              KXOP_RSP(safeboxfiledocpreviewmsg), std::move(done));
}

void kxCirrolaSDK::safeBoxPicFileDetail(const cirrola::SafeBoxPicFileDetailMsgReq& req,
                                        kxMessageDone<cirrola::SafeBoxPicFileDetailMsgRsp> done) {
  PassThrough(m_core.get(), "safeBoxPicFileDetail", 28440, kSafeBox, req, KXOP_REQ(safeboxpicfiledetailmsg),
              KXOP_RSP(safeboxpicfiledetailmsg), std::move(done));
}

void kxCirrolaSDK::safeBoxFileDecompressQuery(const cirrola::SafeBoxFileDecompressQueryMsgReq& req,
                                              kxMessageDone<cirrola::SafeBoxFileDecompressQueryMsgRsp> done) {
  // Nothing of this answer goes into the index, so files unpacked by the service become known
  // through a later listing.
  PassThrough(m_core.get(), "safeBoxFileDecompressQuery", 28412, kSafeBox, req,
              KXOP_REQ(safeboxfiledecompressquerymsg), KXOP_RSP(safeboxfiledecompressquerymsg), std::move(done));
}

// ---- Content ----

void kxCirrolaSDK::fetchSafeBoxList(const std::string& dirKey, const std::string& token, kxSafeBoxListDone done) {
  if (m_core->Scripted("fetchSafeBoxList", done)) return;
  ListSafeBox(m_core.get(), IndexOf(this), dirKey, token,
              [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::SafeBoxDirFileInfoListMsgRsp> rsp) {
                // On failure both lists are null and the token is empty, so the caller should keep
                // the token it already has.
                if (code != 0) return done(nullptr, nullptr, false, kxCirrolaDataFromNetwork, code, std::string());
                const cirrola::DiskDirFileInfoListMsgRsp& list = rsp->safe_rsp();
                auto dirs = std::make_shared<kxDirList>();
                // The items are copied again for the completion; the index has its own copies, so
                // changing these does not affect later searches.
                for (const DirItem& d : list.diritem_items()) dirs->push_back(std::make_shared<DirItem>(d));
                auto files = std::make_shared<kxFileList>();
                for (const FileItem& f : list.fileitem_items()) files->push_back(std::make_shared<FileItem>(f));
                // The finish flag is handed on as it came and no further listing is requested
                // here. The token is the one from the answer, for use in the next call.
                done(std::move(dirs), std::move(files), list.finish_flag(), kxCirrolaDataFromNetwork, 0,
                     rsp->safe_token());
              });
}

void kxCirrolaSDK::fetchSafeBoxListRecursively(const std::string& dirKey, const std::string& token,
                                               kxDirListRecursiveDone done) {
  if (m_core->Scripted("fetchSafeBoxListRecursively", done)) return;
  // The temporary pointer ends with this statement; from then on the handler of the request under
  // way keeps the walk alive.
  std::make_shared<SafeBoxWalk>(m_core.get(), IndexOf(this), dirKey, token, std::move(done))->Next();
}

void kxCirrolaSDK::searchSafeBoxFile(const std::string& text, uint32_t limit, kxFileListDone done) {
  if (m_core->Scripted("searchSafeBoxFile", done)) return;
  WithIndex(m_core.get(), IndexOf(this),
            [text, limit, done](SafeBoxIndex* index) { done(index->SearchFiles(text, limit), 0); });
}

void kxCirrolaSDK::searchSafeBoxDir(const std::string& text, uint32_t limit, kxDirListDone done) {
  if (m_core->Scripted("searchSafeBoxDir", done)) return;
  WithIndex(m_core.get(), IndexOf(this),
            [text, limit, done](SafeBoxIndex* index) { done(index->SearchDirs(text, limit), 0); });
}

void kxCirrolaSDK::fetchSafeBoxFile(const std::string& pdirKey, const std::string& fileId, kxFileDone done) {
  if (m_core->Scripted("fetchSafeBoxFile", done)) return;
  WithIndex(m_core.get(), IndexOf(this),
            [pdirKey, fileId, done](SafeBoxIndex* index) { done(index->File(pdirKey, fileId), 0); });
}

void kxCirrolaSDK::fetchSafeBoxDir(const std::string& dirKey, kxDirDone done) {
  if (m_core->Scripted("fetchSafeBoxDir", done)) return;
  // As with files, an unknown directory is null with code 0.
  WithIndex(m_core.get(), IndexOf(this), [dirKey, done](SafeBoxIndex* index) { done(index->Dir(dirKey), 0); });
}

void kxCirrolaSDK::createSafeBoxDir(const std::string& pdirKey, const std::string& name, const std::string& token,
                                    kxSafeBoxDirDone done) {
  if (m_core->Scripted("createSafeBoxDir", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_safeboxdircreatemsgreq_body();
  req->mutable_safe_req()->set_ppdir_key(std::string());
  req->mutable_safe_req()->set_pdir_key(pdirKey);
  req->mutable_safe_req()->set_dir_name(name);
  req->set_safe_token(token);
  Core* core = m_core.get();
  std::shared_ptr<SafeBoxIndex> index = IndexOf(this);
  core->ExchangeFor<cirrola::SafeBoxDirCreateMsgRsp>(
      envelope, 28431, kSafeBox, KXOP_RSP(safeboxdircreatemsg),
      [core, index, pdirKey, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::SafeBoxDirCreateMsgRsp> rsp) {
        if (code != 0) return done(nullptr, code, std::string());
        // Stays null when the answer has no inner body, so a successful creation can report code 0
        // without a directory.
        std::shared_ptr<DirItem> dir;
        if (rsp->has_safe_rsp()) {
          const cirrola::DiskDirCreateMsgRsp& made = rsp->safe_rsp();
          dir = std::make_shared<DirItem>();
          dir->set_dir_key(made.dir_key());
          dir->set_dir_name(made.dir_name());
          dir->set_dir_ctime(static_cast<int64_t>(made.dir_ctime()));
          dir->set_dir_mtime(static_cast<int64_t>(made.dir_mtime()));
          // Falls back to the parent that was asked for when the answer names none. Without it the
          // new directory would have no parent in the index, and Counts of |pdirKey| would miss
          // it.
          dir->set_pdir_key(made.has_pdir_key() ? made.pdir_key() : pdirKey);
          index->Own(core);
          // Stores a copy, after Own has settled whose index this is. The directory is now
          // findable and its key pending until it is listed.
          index->Created(*dir);
        }
        done(std::move(dir), 0, rsp->safe_token());
      });
}

void kxCirrolaSDK::deleteSafeBoxDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& token,
                                        kxSafeBoxCountsDone done) {
  // Asked before the request is built and before |done| is moved into the handler, as both are
  // needless when the answer is scripted.
  if (m_core->Scripted("deleteSafeBoxDirFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_safeboxdirfilebatchdelmsgreq_body();
  auto* batch = req->mutable_safe_req();
  AddBatchItems(batch, dirs, files);
  req->set_safe_token(token);
  Core* core = m_core.get();
  std::shared_ptr<SafeBoxIndex> index = IndexOf(this);
  core->ExchangeFor<cirrola::SafeBoxDirFileBatchDelMsgRsp>(
      envelope, 28425, kSafeBox, KXOP_RSP(safeboxdirfilebatchdelmsg),
      [core, index, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::SafeBoxDirFileBatchDelMsgRsp> rsp) {
        if (code != 0) return done(0, 0, code, std::string());
        // An absent inner body reads as an empty default message, so both loops do nothing and the
        // counts are 0 and 0. The reference stays valid because |rsp| is held until the handler
        // ends.
        const cirrola::DiskDirFileBatchDeleteExMsgRsp& result = rsp->safe_rsp();
        index->Own(core);
        for (const auto& r : result.dir_list()) {
          // Items that could not be deleted stay in the index, matching what is still in the box.
          if (r.retcode() == 0) index->RemoveDir(r.dir_key());
        }
        for (const auto& r : result.file_list()) {
          if (r.retcode() == 0) index->RemoveFile(r.file_id());
        }
        // The counts cover successes only. Directory codes 0 and 0 with file codes 0 and 9 give 2
        // directories and 1 file with overall code 0, so the caller compares them with what it
        // asked for.
        done(Succeeded(result.dir_list()), Succeeded(result.file_list()), 0, rsp->safe_token());
      });
}

void kxCirrolaSDK::moveSafeBoxDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& ppdirKey,
                                      const std::string& pdirKey, const std::string& token,
                                      kxSafeBoxCountsDone done) {
  if (m_core->Scripted("moveSafeBoxDirFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_safeboxdirfilebatchmovemsgreq_body();
  auto* batch = req->mutable_safe_req();
  std::string srcPpdir, srcPdir;
  // The batch carries a single pair of source keys for all its items, so the directories and files
  // of one call are expected to share a parent.
  SourceKeys(dirs, files, &srcPpdir, &srcPdir);
  batch->set_src_ppdir_key(srcPpdir);
  batch->set_src_pdir_key(srcPdir);
  batch->set_dst_ppdir_key(ppdirKey);
  batch->set_dst_pdir_key(pdirKey);
  AddBatchItems(batch, dirs, files);
  req->set_safe_token(token);
  Core* core = m_core.get();
  std::shared_ptr<SafeBoxIndex> index = IndexOf(this);
  core->ExchangeFor<cirrola::SafeBoxDirFileBatchMoveMsgRsp>(
      envelope, 28433, kSafeBox, KXOP_RSP(safeboxdirfilebatchmovemsg),
      [core, index, ppdirKey, pdirKey, done = std::move(done)](
          int32_t code, std::shared_ptr<cirrola::SafeBoxDirFileBatchMoveMsgRsp> rsp) {
        if (code != 0) return done(0, 0, code, std::string());
        const cirrola::DiskDirFileBatchMoveMsgRsp& result = rsp->safe_rsp();
        index->Own(core);
        for (const auto& r : result.dir_list()) {
          // The new parent comes from the call, not from the answer. An item that failed keeps its
          // old parent in the index.
          if (r.retcode() == 0) index->MoveDir(r.dir_key(), ppdirKey, pdirKey);
        }
        for (const auto& r : result.file_list()) {
          if (r.retcode() == 0) index->MoveFile(r.file_id(), ppdirKey, pdirKey);
        }
        done(Succeeded(result.dir_list()), Succeeded(result.file_list()), 0, rsp->safe_token());
      });
}

void kxCirrolaSDK::modifySafeBoxDir(const cirrola::DirItem& before, const cirrola::DirItem& after,
                                    const std::string& token, kxCodeTextDone done) {
  if (m_core->Scripted("modifySafeBoxDir", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_safeboxdirattrmodifymsgreq_body();
  auto* change = req->mutable_safe_req();
  // The parent keys, the directory key and the old name come from |before|; of |after| just the
  // name is used, so other changes in it are not sent.
  change->set_ppdir_key(before.ppdir_key());
  change->set_pdir_key(before.pdir_key());
  change->set_dir_key(before.dir_key());
  change->set_src_dir_name(before.dir_name());
  change->set_dst_dir_name(after.dir_name());
  req->set_safe_token(token);
  Core* core = m_core.get();
  std::shared_ptr<SafeBoxIndex> index = IndexOf(this);
  // Copied here because the handler outlives the references to |before| and |after|.
  const std::string key = before.dir_key();
  const std::string name = after.dir_name();
  core->ExchangeFor<cirrola::SafeBoxDirAttrModifyMsgRsp>(
      envelope, 28432, kSafeBox, KXOP_RSP(safeboxdirattrmodifymsg),
      [core, index, key, name, done = std::move(done)](int32_t code,
                                                       std::shared_ptr<cirrola::SafeBoxDirAttrModifyMsgRsp> rsp) {
        if (code != 0) return done(code, std::string());
        index->Own(core);
        // Applies the requested name. If the index does not know the directory this does nothing,
        // and the completion still gets code 0.
        index->RenameDir(key, name);
        done(0, rsp->safe_token());
      });
}

void kxCirrolaSDK::modifySafeBoxFile(std::shared_ptr<cirrola::FileItem> before,
                                     std::shared_ptr<cirrola::FileItem> after, const std::string& token,
                                     kxCodeTextDone done) {
  if (m_core->Scripted("modifySafeBoxFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_safeboxfilerenamemsgreq_body();
  auto* change = req->mutable_safe_req();
  // Stands in for a null |before|, so the fields below can be read without a check at each one. It
  // must live as long as |b|, which may refer to it.
  const FileItem none;
  const FileItem& b = before ? *before : none;
  change->set_ppdir_key(b.ppdir_key());
  change->set_pdir_key(b.pdir_key());
  change->set_file_id(b.file_id());
  change->set_src_filename(b.filename());
  // A null |after| leads to an empty new name, and the request is still sent.
  change->set_filename(after ? after->filename() : std::string());
  req->set_safe_token(token);
  Core* core = m_core.get();
  std::shared_ptr<SafeBoxIndex> index = IndexOf(this);
  // Taken from the filled request, so the null handling above is not repeated, and copied because
  // |change| points into the envelope.
  const std::string id = change->file_id();
  const std::string name = change->filename();
  core->ExchangeFor<cirrola::SafeBoxFileRenameMsgRsp>(
      envelope, 28430, kSafeBox, KXOP_RSP(safeboxfilerenamemsg),
      [core, index, id, name, done = std::move(done)](int32_t code,
                                                      std::shared_ptr<cirrola::SafeBoxFileRenameMsgRsp> rsp) {
        if (code != 0) return done(code, std::string());
        index->Own(core);
        index->RenameFile(id, name);
        done(0, rsp->safe_token());
      });
}

void kxCirrolaSDK::checkSafeBoxUploadFile(const cirrola::FileItem& file,
                                          kxCodeMessageDone<cirrola::DiskFileUploadMsgRsp> done) {
  if (m_core->Scripted("checkSafeBoxUploadFile", done)) return;
  auto envelope = NewEnvelope();
  // Just the description of the file is sent: keys, name, digests, size, time and options. The
  // file's content is not part of this request.
  auto* req = envelope->mutable_reqmsg_body()->mutable_safeboxfileuploadmsgreq_body()->mutable_safe_req();
  req->set_ppdir_key(file.ppdir_key());
  req->set_pdir_key(file.pdir_key());
  req->set_filename(file.filename());
  req->set_file_sha(file.file_sha());
  req->set_file_md5(file.file_md5());
  req->set_file_size(static_cast<uint64_t>(file.file_size()));
  req->set_file_attr_mtime(file.file_attr_mtime());
  req->set_file_exist_option(file.file_exist_option());
  // Copied only when present, so a file without a batch id goes out with the field absent and not
  // with a default value.
  if (file.has_batch_id()) req->set_batch_id(file.batch_id());
  m_core->ExchangeFor<cirrola::SafeBoxFileUploadMsgRsp>(
      envelope, 28415, kSafeBox, KXOP_RSP(safeboxfileuploadmsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::SafeBoxFileUploadMsgRsp> rsp) {
        if (code != 0) return done(code, nullptr);
        // The inner answer is detached from its wrapper and owned by the completion. It is null
        // with code 0 when the answer carries none.
        done(0, TakeInner<cirrola::SafeBoxFileUploadMsgRsp, cirrola::DiskFileUploadMsgRsp>(rsp));
      });
}

void kxCirrolaSDK::checkSafeBoxDownloadFile(uint32_t downloadType, const cirrola::FileItem& file,
                                            kxCodeMessageDone<cirrola::DiskFileBatchDownloadMsgRsp> done) {
  if (m_core->Scripted("checkSafeBoxDownloadFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_safeboxfilebatchdownloadmsgreq_body()->mutable_safe_req();
  req->set_download_type(downloadType);
  // The command takes a list of files; this method always sends exactly one.
  auto* item = req->add_file_list();
  // Four fields are copied one by one, not the whole item, so anything else set in |file| stays
  // here.
  item->set_file_id(file.file_id());
  item->set_filename(file.filename());
  item->set_pdir_key(file.pdir_key());
  item->set_ppdir_key(file.ppdir_key());
  m_core->ExchangeFor<cirrola::SafeBoxFileBatchDownloadMsgRsp>(
      envelope, 28420, kSafeBox, KXOP_RSP(safeboxfilebatchdownloadmsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::SafeBoxFileBatchDownloadMsgRsp> rsp) {
        if (code != 0) return done(code, nullptr);
        // As for uploads, a null message with code 0 is possible and has to be checked by the
        // completion.
        done(0, TakeInner<cirrola::SafeBoxFileBatchDownloadMsgRsp, cirrola::DiskFileBatchDownloadMsgRsp>(rsp));
      });
}

void kxCirrolaSDK::fetchSafeBoxPendingDirkeyList(kxKeySetDone done) {
  if (m_core->Scripted("fetchSafeBoxPendingDirkeyList", done)) return;
  // Gives the directories created here and not listed since. A change of account empties the set
  // before it is read.
  WithIndex(m_core.get(), IndexOf(this), [done](SafeBoxIndex* index) { done(index->Pending(), 0); });
}

// Acts at once on the calling thread and without a completion. A fetchSafeBoxPendingDirkeyList
// still waiting on the worker therefore already answers without this key.
void kxCirrolaSDK::deleteSafeBoxPendingDirkey(const std::string& dirKey) { IndexOf(this)->RemovePending(dirKey); }

void kxCirrolaSDK::subSafeBoxDirFileCounts(const std::string& dirKey, kxSubCountsDone done) {
  if (m_core->Scripted("subSafeBoxDirFileCounts", done)) return;
  WithIndex(m_core.get(), IndexOf(this), [dirKey, done](SafeBoxIndex* index) {
    uint32_t dirs = 0, files = 0;
    // When |listed| is false the numbers are incomplete, and the code is 0 all the same, so the
    // completion should look at |listed| before using them.
    bool listed = index->Counts(dirKey, &dirs, &files);
    done(listed, dirKey, dirs, files, 0);
  });
}

// ---- The disk password ----

void kxCirrolaSDK::queryPassword(kxFlagDone done) {
  if (m_core->Scripted("queryPassword", done)) return;
  Send(m_core.get(), 11001, kPwd, cirrola::PwdQueryMsgReq(), KXOP_REQ(pwdquerymsg), KXOP_RSP(pwdquerymsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::PwdQueryMsgRsp> rsp) {
         // The code is tested first, so the answer is not read after a failure. False can thus
         // mean "no password" or "could not ask", and the code tells which.
         done(code == 0 && rsp->pwd_open(), code);
       });
}

void kxCirrolaSDK::addPassword(const std::string& password, kxTextDone done) {
  if (m_core->Scripted("addPassword", done)) return;
  cirrola::PwdAddMsgReq req;
  // This method and deletePassword take the clear text and digest it here, while modifyPassword
  // and verifyPassword take digests.
  req.set_pwd_md5(Digest(password));
  Send(m_core.get(), 11002, kPwd, req, KXOP_REQ(pwdaddmsg), KXOP_RSP(pwdaddmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::PwdAddMsgRsp> rsp) {
         if (code != 0) return done(std::string(), code);
         // Hands over the signature from the answer; verifyPassword has a parameter that is sent
         // in the field of the same name.
         done(rsp->cs_sig(), 0);
       });
}

// Without a password (a forced deletion) no digest is sent.
void kxCirrolaSDK::deletePassword(const std::string& password, bool force, kxCodeDone done) {
  cirrola::PwdDeleteMsgReq req;
  if (!password.empty()) req.set_pwd_md5(Digest(password));
  // Set even when false, so the request always states it explicitly.
  req.set_force(force);
  CodeOnly(m_core.get(), "deletePassword", 11003, kPwd, req, KXOP_REQ(pwddeletemsg), KXOP_RSP(pwddeletemsg),
           std::move(done));
}

void kxCirrolaSDK::modifyPassword(const std::string& oldDigest, const std::string& newDigest, kxTextDone done) {
  if (m_core->Scripted("modifyPassword", done)) return;
  cirrola::PwdModifyMsgReq req;
  // Both values are digests already and are sent unchanged. Passing them through Digest would
  // produce the digest of a digest.
  req.set_old_pwd_md5(oldDigest);
  req.set_new_pwd_md5(newDigest);
  Send(m_core.get(), 11004, kPwd, req, KXOP_REQ(pwdmodifymsg), KXOP_RSP(pwdmodifymsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::PwdModifyMsgRsp> rsp) {
         if (code != 0) return done(std::string(), code);
         done(rsp->cs_sig(), 0);
       });
}

// Asks for a password token as well.
void kxCirrolaSDK::verifyPassword(const std::string& digest, const std::string& signature, kxPasswordVerifyDone done) {
  if (m_core->Scripted("verifyPassword", done)) return;
  cirrola::PwdVerifyMsgReq req;
  req.set_pwd_md5(digest);
  req.set_cs_sig(signature);
  // Without this flag the token handed over below would not have been asked for.
  req.set_is_get_pwd_token(true);
  Send(m_core.get(), 11005, kPwd, req, KXOP_REQ(pwdverifymsg), KXOP_RSP(pwdverifymsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::PwdVerifyMsgRsp> rsp) {
         if (code != 0) return done(std::string(), std::string(), code);
         // The completion gets the signature of the answer, not the one passed in, together with
         // the token; on failure both are empty.
         done(rsp->cs_sig(), rsp->pwd_token(), 0);
       });
}

// ---- Verification codes ----

void kxCirrolaSDK::getVerifyCode(const cirrola::GetVerifyCodeMsgReq& req,
                                 kxMessageDone<cirrola::GetVerifyCodeMsgRsp> done) {
  // The code and the message go to the completion unexamined, and nothing is remembered for
  // checkVerifyCode, so the caller carries over whatever that request needs.
  PassThrough(m_core.get(), "getVerifyCode", 28600, kVerify, req, KXOP_REQ(getverifycodemsg),
              KXOP_RSP(getverifycodemsg), std::move(done));
}

void kxCirrolaSDK::checkVerifyCode(const cirrola::CheckVerifyCodeMsgReq& req,
                                   kxMessageDone<cirrola::CheckVerifyCodeMsgRsp> done) {
  // Independent of getVerifyCode on this side: no order is enforced here, and the outcome is
  // whatever code and body the service returns.
  PassThrough(m_core.get(), "checkVerifyCode", 28601, kVerify, req, KXOP_REQ(checkverifycodemsg),
              KXOP_RSP(checkverifycodemsg), std::move(done));
}
