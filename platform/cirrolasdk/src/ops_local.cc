// The local database operations (read and written on the worker thread) and
// the keyword searches and search tips sent to the service.
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "local_index.h"
#include "sdk_core.h"
#include "service_names.h"

namespace {

using cirrola::RspMsgBody;

// Expands to two arguments, the test and the release function of one answer body, in the order Ask
// takes them: KX_RSP(filesearchtipslistmsg) gives has_filesearchtipslistmsgrsp_body and
// release_filesearchtipslistmsgrsp_body. Undefined again at the end of the file.
#define KX_RSP(name) &RspMsgBody::has_##name##rsp_body, &RspMsgBody::release_##name##rsp_body

// The page size of the whole-database page readers.
constexpr int64_t kPageSize = 100;
using kxops::kSearch;

// Runs |task| on the worker with the store's index, or answers |fail| when
// the store cannot be opened.
void WithIndex(kxCirrolaSDK::Core* core, std::function<void(LocalStore*, LocalStore::Index*)> task,
               std::function<void()> fail) {
  // Both functions are moved into the callback since it outlives this call. One run of it calls
  // either task or fail, never both, so the pair together must answer the caller's completion
  // once.
  core->WithStore([task = std::move(task), fail = std::move(fail)](LocalStore* store) {
    LocalStore::Index* index = store->index();
    if (!index) return fail();
    task(store, index);
  });
}

// Turns the arguments round: ExchangeFor answers (code, rsp), while a kxMessageDone takes (rsp,
// code). The code is not looked at here, so on failure the caller receives whatever rsp the
// exchange gave along with it. Rsp ties the has and release functions to the completion's type.
template <class Rsp>
void Ask(kxCirrolaSDK::Core* core, std::shared_ptr<cirrola::MsgBody> envelope, int32_t command,
         bool (RspMsgBody::*has)() const, Rsp* (RspMsgBody::*release)(), kxMessageDone<Rsp> done) {
  core->ExchangeFor<Rsp>(std::move(envelope), command, kSearch, has, release,
                         [done = std::move(done)](int32_t code, std::shared_ptr<Rsp> rsp) { done(std::move(rsp), code); });
}

}  // namespace

void kxCirrolaSDK::checkDatabaseAndReportStatus(kxCodeDone done) {
  if (m_core->Scripted("checkDatabaseAndReportStatus", done)) return;
  // The completion is copied into both lambdas because either may be the one that runs. A failed
  // check and a store that cannot be opened give the same code.
  WithIndex(
      m_core.get(), [done](LocalStore*, LocalStore::Index* index) { done(index->Check() ? 0 : kxErrLocalStore); },
      [done] { done(kxErrLocalStore); });
}

void kxCirrolaSDK::deletePendingDirkey(const std::string& dirKey) {
  // There is no completion to answer, but WithIndex still calls its fail function, so an empty
  // lambda is passed; calling an empty std::function would throw.
  WithIndex(
      m_core.get(), [dirKey](LocalStore*, LocalStore::Index* index) { index->RemovePending(dirKey); }, [] {});
}

void kxCirrolaSDK::fetchPendingDirkeyList(kxKeySetDone done) {
  if (m_core->Scripted("fetchPendingDirkeyList", done)) return;
  WithIndex(
      m_core.get(),
      [done](LocalStore*, LocalStore::Index* index) {
        kxKeySet keys;
        bool good = index->Pending(&keys);
        // A read that fails midway may have left some keys in the set, so an empty set is handed
        // over instead of a partial one.
        done(good ? keys : kxKeySet(), good ? 0 : kxErrLocalStore);
      },
      [done] { done(kxKeySet(), kxErrLocalStore); });
}

// Collects, for each given folder key, the keys Below returns, in one map. A null list of keys
// gives an empty map, true and code 0.
void kxCirrolaSDK::fetchDirListFromDatabaseRecusively2(kxStringListPtr dirKeys, kxKeyMapDone done) {
  if (m_core->Scripted("fetchDirListFromDatabaseRecusively2", done)) return;
  WithIndex(
      m_core.get(),
      [dirKeys, done](LocalStore*, LocalStore::Index* index) {
        auto map = std::make_shared<kxKeyMap>();
        bool all = true;
        if (dirKeys) {
          for (const std::string& key : *dirKeys) {
            auto below = std::make_shared<kxStringList>();
            bool found = false;
            // One failed read ends the whole call and drops the lists gathered so far; a folder
            // that is simply not found is no failure and goes on below.
            if (!index->Below(key, below.get(), &found)) return done(nullptr, false, kxErrLocalStore);
            // A key that was not found still gets its entry in the map, but turns the flag false
            // for good: with keys A and B where B is not found, the map holds both, the flag is
            // false and the code 0.
            all = all && found;
            (*map)[key] = std::move(below);
          }
        }
        done(std::move(map), all, 0);
      },
      [done] { done(nullptr, false, kxErrLocalStore); });
}

void kxCirrolaSDK::fetchDirFileListFromDBByPage(const std::string& dirKey, uint32_t page, uint32_t pageSize,
                                                kxDirsFilesDone done) {
  if (m_core->Scripted("fetchDirFileListFromDBByPage", done)) return;
  WithIndex(
      m_core.get(),
      [dirKey, page, pageSize, done](LocalStore*, LocalStore::Index* index) {
        kxDirList dirs;
        kxFileList files;
        // The whole folder is read for every page and cut down afterwards, so the cost follows the
        // folder's size and not the page's. Pages fit together only while the order and content of
        // the folder stay the same between calls.
        if (!index->Children(dirKey, &dirs, &files)) return done(nullptr, nullptr, kxErrLocalStore);
        // One page of the folder's items, folders first; a page size of 0 is the whole folder.
        const uint64_t first = static_cast<uint64_t>(page) * pageSize;
        // With page 1 and size 3, first is 3 and end is 6. For size 0 first is 0 whatever the
        // page, so the range covers everything. The sum cannot wrap: both inputs are 32 bits wide
        // and the arithmetic is done in 64.
        const uint64_t end = pageSize == 0 ? UINT64_MAX : first + pageSize;
        auto pageDirs = std::make_shared<kxDirList>();
        auto pageFiles = std::make_shared<kxFileList>();
        // One index runs on through both loops, which is what puts folders ahead of files. With 2
        // folders and 5 files, the range 3 to 6 takes no folder and the second to fourth files;
        // restarting the count for files would repeat items.
        uint64_t i = 0;
        for (auto& d : dirs) {
          if (i >= first && i < end) pageDirs->push_back(d);
          ++i;
        }
        for (auto& f : files) {
          if (i >= first && i < end) pageFiles->push_back(f);
          ++i;
        }
        // A page beyond the last item is no error: both lists come back empty with code 0, which a
        // caller can use as the end.
        done(pageDirs, pageFiles, 0);
      },
      [done] { done(nullptr, nullptr, kxErrLocalStore); });
}

void kxCirrolaSDK::fetchDirsFromDBByPage(uint32_t page, kxDirListDone done) {
  if (m_core->Scripted("fetchDirsFromDBByPage", done)) return;
  WithIndex(
      m_core.get(),
      [page, done](LocalStore*, LocalStore::Index* index) {
        auto list = std::make_shared<kxDirList>();
        // The page counts from 0 and is widened before the multiplication: page 2 starts at 200.
        // The page size is fixed here, unlike in fetchDirFileListFromDBByPage.
        if (!index->DirPage(static_cast<int64_t>(page) * kPageSize, kPageSize, list.get())) {
          return done(nullptr, kxErrLocalStore);
        }
        done(list, 0);
      },
      [done] { done(nullptr, kxErrLocalStore); });
}

void kxCirrolaSDK::fetchFileListFromDBByPage(uint32_t page, kxFileListDone done) {
  if (m_core->Scripted("fetchFileListFromDBByPage", done)) return;
  WithIndex(
      m_core.get(),
      [page, done](LocalStore*, LocalStore::Index* index) {
        auto list = std::make_shared<kxFileList>();
        // Same arithmetic as for the folders, but files are paged on their own, so page numbers of
        // the two readers are unrelated.
        if (!index->FilePage(static_cast<int64_t>(page) * kPageSize, kPageSize, list.get())) {
          return done(nullptr, kxErrLocalStore);
        }
        done(list, 0);
      },
      [done] { done(nullptr, kxErrLocalStore); });
}

// Looks up the stored record of each given file by its id; the other fields of the input are not
// used.
void kxCirrolaSDK::fetchFileInfoFromDB(kxFileListPtr files, kxFileListDone done) {
  if (m_core->Scripted("fetchFileInfoFromDB", done)) return;
  WithIndex(
      m_core.get(),
      [files, done](LocalStore*, LocalStore::Index* index) {
        auto list = std::make_shared<kxFileList>();
        if (files) {
          for (const auto& f : *files) {
            if (!f) continue;
            auto stored = std::make_shared<cirrola::FileItem>();
            bool found = false;
            if (!index->FileById(f->file_id(), stored.get(), &found)) return done(nullptr, kxErrLocalStore);
            // Files the store does not know are left out, as are null entries, so the result may
            // be shorter than the input. Match the two by file id, not by position.
            if (found) list->push_back(std::move(stored));
          }
        }
        done(list, 0);
      },
      [done] { done(nullptr, kxErrLocalStore); });
}

void kxCirrolaSDK::updateFileListToDatbase(kxFileListPtr files, kxCodeDone done) {
  if (m_core->Scripted("updateFileListToDatbase", done)) return;
  // One transaction for the whole list: one commit however long it is (a
  // read queued behind it waits for that one), and a list cut short (a failed
  // write, the process killed) leaves none of it.
  m_core->WithStore([files, done](LocalStore* store) {
    // A null list becomes an empty one. The store writes this itself, so the callback takes it
    // straight from WithStore without asking for the index.
    const bool good = store->PutFiles(files ? *files : kxFileList());
    done(good ? 0 : kxErrLocalStore);
  });
}

void kxCirrolaSDK::updateCirrolaDirToDB(std::shared_ptr<cirrola::DirItem> dir, kxCodeDone done) {
  if (m_core->Scripted("updateCirrolaDirToDB", done)) return;
  // A folder written here has not been listed yet: its key is pending.
  WithIndex(
      m_core.get(),
      [dir, done](LocalStore* store, LocalStore::Index* index) {
        // A null folder is answered as done with nothing written. The test runs after the index
        // was obtained, so a store that cannot be opened gives an error even then.
        if (!dir) return done(0);
        // The order matters: the key becomes pending only once the folder is stored, and a failed
        // write skips that step. If only the second step fails, the caller gets an error although
        // the folder was written. deletePendingDirkey takes the key off again.
        done(store->PutDir(*dir) && index->AddPending(dir->dir_key()) ? 0 : kxErrLocalStore);
      },
      [done] { done(kxErrLocalStore); });
}

void kxCirrolaSDK::updateCirrolaFileToDB(std::shared_ptr<cirrola::FileItem> file, kxCodeDone done) {
  if (m_core->Scripted("updateCirrolaFileToDB", done)) return;
  m_core->WithStore([file, done](LocalStore* store) {
    // A null file counts as success, as for a folder, but no key is marked pending here.
    if (!file) return done(0);
    done(store->PutFile(*file) ? 0 : kxErrLocalStore);
  });
}

void kxCirrolaSDK::searchDirFromDB(const std::string& text, uint32_t limit, kxDirListDone done) {
  if (m_core->Scripted("searchDirFromDB", done)) return;
  WithIndex(
      m_core.get(),
      [text, limit, done](LocalStore*, LocalStore::Index* index) {
        // The text was captured by value, since the caller's string may be gone by the time the
        // worker runs this.
        auto list = std::make_shared<kxDirList>();
        if (!index->SearchDirs(text, limit, list.get())) return done(nullptr, kxErrLocalStore);
        done(list, 0);
      },
      [done] { done(nullptr, kxErrLocalStore); });
}

namespace {

// The store keeps no recognised text of its own: the text is looked for in
// the names, and |suffix| (when not empty) must end the name.
void SearchFiles(kxCirrolaSDK::Core* core, const std::string& text, const std::string& suffix, uint32_t limit,
                 kxFileListDone done) {
  // Makes no Scripted check, because it cannot know which of the two public searches called it;
  // each checks its own name first.
  WithIndex(
      core,
      [text, suffix, limit, done](LocalStore*, LocalStore::Index* index) {
        auto list = std::make_shared<kxFileList>();
        if (!index->SearchFiles(text, suffix, limit, list.get())) return done(nullptr, kxErrLocalStore);
        done(list, 0);
      },
      [done] { done(nullptr, kxErrLocalStore); });
}

}  // namespace

// Each of the two searches answers a scripted answer of its own name only,
// whatever the suffix.
void kxCirrolaSDK::searchFileFromDB(const std::string& text, uint32_t limit, kxFileListDone done) {
  if (m_core->Scripted("searchFileFromDB", done)) return;
  // The empty suffix turns off the ending test, so names are matched by text alone.
  SearchFiles(m_core.get(), text, std::string(), limit, std::move(done));
}

void kxCirrolaSDK::searchOCRContentFromDB(const std::string& text, const std::string& suffix, uint32_t limit,
                                          kxFileListDone done) {
  if (m_core->Scripted("searchOCRContentFromDB", done)) return;
  SearchFiles(m_core.get(), text, suffix, limit, std::move(done));
}

void kxCirrolaSDK::fileSearchbyKeyWord(const std::string& keyWord, std::string& context, int32_t type,
                                       int32_t location, int32_t suffix,
                                       kxMessageDone<cirrola::FileSearchbyKeyWordMsgRsp> done) {
  if (m_core->Scripted("fileSearchbyKeyWord", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_filesearchbykeywordmsgreq_body();
  req->set_key_word(keyWord);
  // The context is copied into the request and not written back, although the parameter is a
  // non-const reference; the caller's string need not outlive the call.
  req->set_local_context(context);
  req->set_type(type);
  req->set_location(location);
  req->set_suffix(suffix);
  Ask<cirrola::FileSearchbyKeyWordMsgRsp>(m_core.get(), envelope, 247251, KX_RSP(filesearchbykeywordmsg),
                                          std::move(done));
}

void kxCirrolaSDK::fileSearchbyKeyBatch(const cirrola::FileSearchbyKeyWordBatchMsgReq& req,
                                        kxMessageDone<cirrola::FileSearchbyKeyWordBatchMsgRsp> done) {
  if (m_core->Scripted("fileSearchbyKeyBatch", done)) return;
  auto envelope = NewEnvelope();
  // The request is copied into the envelope, so the caller may change or free its own message once
  // this method returns.
  envelope->mutable_reqmsg_body()->mutable_filesearchbykeywordbatchmsgreq_body()->CopyFrom(req);
  Ask<cirrola::FileSearchbyKeyWordBatchMsgRsp>(m_core.get(), envelope, 247253, KX_RSP(filesearchbykeywordbatchmsg),
                                               std::move(done));
}

void kxCirrolaSDK::searchTips(const cirrola::FileSearchTipsListMsgReq& req,
                              kxMessageDone<cirrola::FileSearchTipsListMsgRsp> done) {
  if (m_core->Scripted("searchTips", done)) return;
  auto envelope = NewEnvelope();
  envelope->mutable_reqmsg_body()->mutable_filesearchtipslistmsgreq_body()->CopyFrom(req);
  // The command number, the answer type and the KX_RSP name describe one message pair. A mismatch
  // between the last two fails to compile, but a wrong number would not be noticed by the
  // compiler.
  Ask<cirrola::FileSearchTipsListMsgRsp>(m_core.get(), envelope, 247250, KX_RSP(filesearchtipslistmsg),
                                         std::move(done));
}

#undef KX_RSP
