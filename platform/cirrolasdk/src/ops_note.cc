// Note operations: notes, note groups and the note recycle bin. Answers that
// carry notes keep them in the instance's note store, from which the note
// searches read. The note item, group item and id lists an operation is given
// are read while the operation is called (the caller may share them with a
// script that goes on changing them); completions get messages of their own,
// which the SDK neither keeps nor changes afterwards.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "note_store.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"

using namespace kxops;  // NOLINT: the helpers of this file's family

namespace {

// Notes asked for per note-list request.
constexpr int32_t kNoteListPage = 100;

// The note store of each instance; each is used on its instance's worker.
std::mutex g_storesLock;
// Entries are added on first use and nothing here erases them, so a raw pointer taken from the map
// stays valid after the lock is released.
std::map<int32_t, std::unique_ptr<NoteStore>> g_stores;

// Worker thread: the instance's note store, opened on first use beside the
// local store (in memory without a cache path); null when it cannot open.
NoteStore* Notes(kxCirrolaSDK::Core* core, int32_t id) {
  // Holds the pointer past the locked block, so that the slow part, opening the database, runs
  // without the lock and one instance does not hold up another.
  NoteStore* store;
  {
    // The lock guards the map alone, which the workers of several instances share. The store
    // itself is used without it and relies on staying on its own instance's worker.
    std::lock_guard<std::mutex> hold(g_storesLock);
    std::unique_ptr<NoteStore>& slot = g_stores[id];
    if (!slot) slot = std::make_unique<NoteStore>();
    store = slot.get();
  }
  // Tested on every call and not just after creation, so a store that could not open earlier gets
  // another try at the next operation.
  if (!store->IsOpen()) {
    std::string path;
    if (auto context = core->context()) {
      std::string cache = context->getCachePath();
      // The id in the file name keeps instances that share a cache directory apart: with the cache
      // path "/data/app" and id 3 the store opens "/data/app/cirrolasdk_notes_3.db".
      if (!cache.empty()) path = cache + "/cirrolasdk_notes_" + std::to_string(id) + ".db";
    }
    // A cache file that cannot be opened does not end the attempt: the second Open goes without a
    // path, and the instance then works with that store.
    if (!store->Open(path)) store->Open(std::string());
  }
  return store->IsOpen() ? store : nullptr;
}

// Runs |task| on the worker with the note store (null when it cannot open).
void WithNotes(kxCirrolaSDK::Core* core, int32_t id, std::function<void(NoteStore*)> task) {
  // The store is looked up inside the task, not before Post, because Notes may run on the worker
  // only. The task holds |core| as a plain pointer, so the core has to outlive whatever is still
  // queued.
  core->Post([core, id, task = std::move(task)] { task(Notes(core, id)); });
}

// Copies each item of a repeated field into a message of its own, so the list a completion gets
// does not depend on the answer it came from. An empty field gives an empty list, not null.
template <class M, class Repeated>
std::shared_ptr<std::list<std::shared_ptr<M>>> CopiesOf(const Repeated& items) {
  auto list = std::make_shared<std::list<std::shared_ptr<M>>>();
  for (const M& m : items) list->push_back(std::make_shared<M>(m));
  return list;
}

// Takes a present sub-message out of an answer: the completion's own message.
template <class M>
std::shared_ptr<M> Taken(bool present, M* released) {
  // |present| has to be read before the field is released, since releasing clears the field's
  // presence. Either way this function owns |released|: it is deleted here or handed to the shared
  // pointer.
  if (!present) {
    delete released;
    return nullptr;
  }
  return std::shared_ptr<M>(released);
}

// Keeps a note of an answer in the store, or forgets it when it is deleted;
// false when the store's write failed.
bool Keep(NoteStore* store, const cirrola::NoteItem& note) {
  // Having nothing to write counts as success: a missing store or a note without an id returns
  // true, so such a note does not make a surrounding AllOrNothing batch give up.
  if (!store || !note.has_note_basic_info() || note.note_basic_info().note_id().empty()) return true;
  if (note.note_basic_info().deleted() != 0) return store->Remove(note.note_basic_info().note_id());
  return store->Put(note);
}

// The required fields of a note's basic information that an answer left unset.
void FillBasic(cirrola::ItemBasicInfo* basic) {
  // Fields are touched only when unset, so what the answer, the request or the caller's item
  // supplied stays. Callers run this just before Keep, once those sources are merged.
  if (!basic->has_note_src_appid()) basic->set_note_src_appid(0);
  if (!basic->has_note_type()) basic->set_note_type(cirrola::NOTE_TYPE_0);
  if (!basic->has_note_title()) basic->set_note_title(std::string());
  if (!basic->has_note_summary()) basic->set_note_summary(std::string());
  // The two times stand in for each other, and the order covers both gaps. With only mtime 500
  // set, ctime becomes 500; with neither set, ctime takes the default of mtime and the next line
  // finds it present.
  if (!basic->has_note_ctime()) basic->set_note_ctime(basic->note_mtime());
  if (!basic->has_note_mtime()) basic->set_note_mtime(basic->note_ctime());
}

// The groups of the service, then |then| (code, groups) on the worker.
void AskGroups(kxCirrolaSDK::Core* core,
               std::function<void(int32_t, std::shared_ptr<cirrola::NoteGroupGetMsgRsp>)> then) {
  // No group list is kept locally, so each group lookup in this family asks for the whole list
  // again and picks from the answer.
  Send(core, 14011, kNote, cirrola::NoteGroupGetMsgReq(), KXOP_REQ(notegroupgetmsg), KXOP_RSP(notegroupgetmsg),
       std::move(then));
}

// Returns a copy of the first group with this id, or null when the list has none. Callers pass
// that null on with code 0, so a missing group is an empty result and not an error.
std::shared_ptr<cirrola::NoteGroupItem> GroupOf(const cirrola::NoteGroupGetMsgRsp& rsp, uint32_t groupId) {
  for (const auto& g : rsp.group_items()) {
    if (g.group_id() == groupId) return std::make_shared<cirrola::NoteGroupItem>(g);
  }
  return nullptr;
}

// Fetches the detail of ids[next...] one after another, keeping each note.
struct DetailRun {
  // One run is shared by the answer callbacks of its requests, which keeps it alive until the last
  // of them has finished. Only one request is under way at a time, so the fields need no lock.
  kxCirrolaSDK::Core* core;
  int32_t id;
  std::vector<std::string> ids;
  // Index of the first id not asked for yet; it moves on when the request is built, not when the
  // answer comes.
  size_t next = 0;
  // Counts the answers that carried a note, which can be fewer than the ids asked for.
  int32_t fetched = 0;
  kxNoteCountDone done;
};

// Sends one request and lets its answer call this function again, so the details arrive strictly
// one by one. Each path either sends the next request or calls |done|, which therefore runs once
// for a run.
void FetchNextDetail(std::shared_ptr<DetailRun> run) {
  // Also covers a run without ids: next 0 is not below size 0, so |done| gets 0 notes and code 0
  // with no request sent.
  if (run->next >= run->ids.size()) return run->done(run->fetched, 0);
  cirrola::NoteDetailMsgReq req;
  // With the ids a, b and c the first call asks for a and leaves next at 1, so the answer to a
  // goes on with b.
  req.set_note_id(run->ids[run->next++]);
  Send(run->core, 14005, kNote, req, KXOP_REQ(notedetailmsg), KXOP_RSP(notedetailmsg),
       OnWorker(run->core, [run](int32_t code, std::shared_ptr<cirrola::NoteDetailMsgRsp> rsp) {
         // The first failure ends the run, but what came before it stays kept: if the third of
         // five requests fails, |done| gets 2 and the code of the failure.
         if (code != 0) return run->done(run->fetched, code);
         // An id answered without a note is passed over, and the run goes on with the next one.
         if (rsp->has_item()) {
           Keep(Notes(run->core, run->id), rsp->item());
           ++run->fetched;
         }
         FetchNextDetail(run);
       }));
}

}  // namespace

// Nothing from this answer goes into the note store; a note is kept only once addNote succeeds.
void kxCirrolaSDK::checkUploadNote(const cirrola::NotePreUploadMsgReq& req,
                                   kxMessageDone<cirrola::NotePreUploadMsgRsp> done) {
  PassThrough(m_core.get(), "checkUploadNote", 14007, kNote, req, KXOP_REQ(notepreuploadmsg),
              KXOP_RSP(notepreuploadmsg), std::move(done));
}

void kxCirrolaSDK::addNote(const cirrola::NoteAddMsgReq& req, std::shared_ptr<cirrola::NoteItem> item,
                           kxMessageDone<cirrola::NoteAddMsgRsp> done) {
  // When Scripted takes the call, the operation ends here: no request is sent and the store is not
  // touched. The test comes first in the operations that make it, and |done| is moved on only
  // after it.
  if (m_core->Scripted("addNote", done)) return;
  // The note as it will be kept: the content of |item|, read now.
  auto note = std::make_shared<cirrola::NoteItem>(item ? *item : cirrola::NoteItem());
  // From here the request overrides the copy of |item|. Its optional fields are taken only when
  // set, so an unset one leaves the item's own value standing.
  cirrola::ItemBasicInfo* basic = note->mutable_note_basic_info();
  basic->set_note_type(req.note_type());
  basic->set_note_title(req.note_title());
  basic->set_note_summary(req.note_summary());
  if (req.has_thumb_url()) basic->set_thumb_url(req.thumb_url());
  if (req.has_note_subtype()) basic->set_note_subtype(req.note_subtype());
  if (req.has_group_id()) basic->set_group_id(req.group_id());
  Core* core = m_core.get();
  const int32_t id = m_id;
  // OnWorker wraps the answer because it uses the note store. |note| is captured as a shared
  // pointer, which lets the callback go on filling the message prepared above.
  Send(core, 14001, kNote, req, KXOP_REQ(noteaddmsg), KXOP_RSP(noteaddmsg),
       OnWorker(core, [core, id, note, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteAddMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         cirrola::ItemBasicInfo* basic = note->mutable_note_basic_info();
         // The id comes from the service and replaces any that |item| carried. Keep silently
         // passes over a note with an empty id.
         basic->set_note_id(rsp->note_id());
         basic->set_note_ctime(rsp->note_ctime());
         basic->set_note_mtime(rsp->note_mtime());
         // Third and strongest source: a value in the answer replaces that of the request, which
         // had replaced that of the item. With the title "a" in the item, "b" in the request and
         // none in the answer, "b" is kept.
         if (rsp->has_note_title()) basic->set_note_title(rsp->note_title());
         if (rsp->has_note_summary()) basic->set_note_summary(rsp->note_summary());
         if (rsp->has_thumb_url()) basic->set_thumb_url(rsp->thumb_url());
         if (rsp->has_note_type()) basic->set_note_type(rsp->note_type());
         if (rsp->has_diff_version()) basic->set_diff_version(rsp->diff_version());
         if (rsp->has_note_subtype()) basic->set_note_subtype(rsp->note_subtype());
         if (rsp->has_group_id()) basic->set_group_id(rsp->group_id());
         FillBasic(basic);
         // The result of Keep is not passed on: the service has already added the note, so the
         // caller is told of success whether or not the local copy was written.
         Keep(Notes(core, id), *note);
         done(std::move(rsp), 0);
       }));
}

void kxCirrolaSDK::deleteNote(const cirrola::NoteDeleteMsgReq& req, kxMessageDone<cirrola::NoteDeleteMsgRsp> done) {
  if (m_core->Scripted("deleteNote", done)) return;
  // Copied now because |req| belongs to the caller and may be gone when the answer comes, while
  // the ids are still needed for an answer without per-note results.
  std::vector<std::string> ids(req.note_ids().begin(), req.note_ids().end());
  Core* core = m_core.get();
  const int32_t id = m_id;
  Send(core, 14002, kNote, req, KXOP_REQ(notedeletemsg), KXOP_RSP(notedeletemsg),
       OnWorker(core, [core, id, ids = std::move(ids), done = std::move(done)](int32_t code,
                                                                std::shared_ptr<cirrola::NoteDeleteMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         // Without a store the local part is skipped and the service's answer still reaches the
         // caller.
         if (NoteStore* store = Notes(core, id)) {
           store->AllOrNothing([&] {
             // An answer without per-note results is taken as success for every id that was asked
             // for.
             if (rsp->ret_msg_size() == 0) {
               for (const auto& noteId : ids) {
                 // Returning false gives up the whole batch, so the store does not end with only
                 // some of the notes removed.
                 if (!store->Remove(noteId)) return false;
               }
             }
             for (const auto& ret : rsp->ret_msg()) {
               // With per-note results only the notes the service really deleted go: for a with
               // retcode 0 and b with retcode 5, a is removed and b stays in the store.
               if (ret.retcode() == 0 && !store->Remove(ret.note_id())) return false;
             }
             return true;
           });
         }
         done(std::move(rsp), 0);
       }));
}

void kxCirrolaSDK::modifyNote(const cirrola::NoteModifyMsgReq& req, std::shared_ptr<cirrola::NoteItem> item,
                              kxMessageDone<cirrola::NoteModifyMsgRsp> done) {
  if (m_core->Scripted("modifyNote", done)) return;
  auto note = std::make_shared<cirrola::NoteItem>(item ? *item : cirrola::NoteItem());
  cirrola::ItemBasicInfo* basic = note->mutable_note_basic_info();
  basic->set_note_id(req.note_id());
  // The id and the type are taken from the request unconditionally; the fields below replace the
  // item's values only when the request sets them.
  basic->set_note_type(req.note_type());
  if (req.has_note_title()) basic->set_note_title(req.note_title());
  if (req.has_note_summary()) basic->set_note_summary(req.note_summary());
  if (req.has_thumb_url()) basic->set_thumb_url(req.thumb_url());
  if (req.has_note_subtype()) basic->set_note_subtype(req.note_subtype());
  if (req.has_group_id()) basic->set_group_id(req.group_id());
  Core* core = m_core.get();
  const int32_t id = m_id;
  Send(core, 14003, kNote, req, KXOP_REQ(notemodifymsg), KXOP_RSP(notemodifymsg),
       OnWorker(core, [core, id, note, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteModifyMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         cirrola::ItemBasicInfo* basic = note->mutable_note_basic_info();
         // The creation time is not taken from this answer. It stays as the item has it, or
         // FillBasic sets it from the modification time: without an item, an mtime of 700 gives a
         // ctime of 700 too.
         if (rsp->has_note_mtime()) basic->set_note_mtime(rsp->note_mtime());
         if (rsp->has_note_md5()) basic->set_note_md5(rsp->note_md5());
         if (rsp->has_diff_version()) basic->set_diff_version(rsp->diff_version());
         FillBasic(basic);
         Keep(Notes(core, id), *note);
         done(std::move(rsp), 0);
       }));
}

void kxCirrolaSDK::fetchNoteList(kxNoteListDone done) {
  if (m_core->Scripted("fetchNoteList", done)) return;
  Core* core = m_core.get();
  const int32_t id = m_id;
  // Goes through the worker before sending, because the request needs the version read from the
  // store.
  WithNotes(core, id, [core, id, done = std::move(done)](NoteStore* store) {
    cirrola::NoteInfoListGetMsgReq req;
    std::string version;
    // Without a store the request still goes out, with the version left empty, and the caller
    // still gets its list.
    if (store) store->Version(&version);
    req.set_local_version(version);
    // One call brings one page. The completion's finish flag tells the caller whether to call
    // again, and the version kept with the page is where that next call starts.
    req.set_count(kNoteListPage);
    Send(core, 14030, kNote, req, KXOP_REQ(noteinfolistgetmsg), KXOP_RSP(noteinfolistgetmsg),
         OnWorker(core, [core, id, done](int32_t code, std::shared_ptr<cirrola::NoteInfoListGetMsgRsp> rsp) {
           if (code != 0) return done(nullptr, false, kxCirrolaDataFromNetwork, code);
           // Looked up again, since the answer runs as a later task than the one that was given
           // the outer |store|.
           if (NoteStore* store = Notes(core, id)) {
             // The notes and the version they bring the store to go in
             // together or not at all: a version is never kept without its
             // notes, which the next list would then not bring again.
             store->AllOrNothing([&] {
               // The service no longer knows the changes since our version:
               // what it sends now is the whole list.
               if (rsp->overflow_flag() && !store->Clear()) return false;
               // The store has to be cleared before this loop; clearing afterwards would drop the
               // notes just received. Notes marked as deleted are removed by Keep in the same
               // pass.
               for (const auto& note : rsp->items()) {
                 if (!Keep(store, note)) return false;
               }
               // Written last, and its result decides the batch. If the store is at version 7 and
               // one note of an answer for version 9 fails, it stays at 7 and the next call asks
               // from 7 again.
               return store->SetVersion(rsp->server_version());
             });
           }
           // The caller gets the items as they were sent, including those marked as deleted, which
           // the store has just forgotten.
           done(CopiesOf<cirrola::NoteItem>(rsp->items()), rsp->finish_flag(), kxCirrolaDataFromNetwork, 0);
         }));
  });
}

void kxCirrolaSDK::searchNoteFromDB(const std::string& text, uint32_t limit, kxNoteSearchDone done) {
  if (m_core->Scripted("searchNoteFromDB", done)) return;
  // Answers from the store alone, so only notes kept by earlier operations can be found. |text| is
  // copied because the task outlives this call.
  WithNotes(m_core.get(), m_id, [text, limit, done = std::move(done)](NoteStore* store) {
    auto notes = std::make_shared<kxNoteList>();
    // A store that cannot open and a search that fails look the same to the caller: a null list
    // with kxErrLocalStore.
    if (!store || !store->SearchTitles(text, limit, notes.get())) return done(nullptr, kxErrLocalStore);
    done(std::move(notes), 0);
  });
}

void kxCirrolaSDK::searchNoteContentFromDB(const std::string& text, const std::string& noteId, uint32_t offset,
                                           uint32_t limit, kxNoteContentSearchDone done) {
  if (m_core->Scripted("searchNoteContentFromDB", done)) return;
  WithNotes(m_core.get(), m_id, [text, noteId, offset, limit, done = std::move(done)](NoteStore* store) {
    auto hits = std::make_shared<std::list<std::shared_ptr<cirrola::kxNoteSearchResult>>>();
    // The note id, offset and limit go to the store as given; their meaning, also for an empty id,
    // is decided there.
    if (!store || !store->SearchContent(text, noteId, offset, limit, hits.get())) {
      return done(nullptr, kxErrLocalStore);
    }
    done(std::move(hits), 0);
  });
}

void kxCirrolaSDK::fetchNoteDetail(const std::string& noteId, bool fromRecycle, kxNoteDetailDone done) {
  if (m_core->Scripted("fetchNoteDetail", done)) return;
  cirrola::NoteDetailMsgReq req;
  req.set_note_id(noteId);
  // The flag is left unset, not sent as false, for an ordinary note.
  if (fromRecycle) req.set_is_from_recycle(true);
  Core* core = m_core.get();
  const int32_t id = m_id;
  Send(core, 14005, kNote, req, KXOP_REQ(notedetailmsg), KXOP_RSP(notedetailmsg),
       OnWorker(core, [core, id, fromRecycle, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteDetailMsgRsp> rsp) {
         if (code != 0) return done(nullptr, kxCirrolaDataFromNetwork, code);
         // Kept in a local because has_item and release_item as arguments of one call could be
         // evaluated in either order, and after the release the note would look absent.
         bool present = rsp->has_item();
         auto note = Taken(present, rsp->release_item());
         // A recycled note is not one of the user's notes.
         if (note && !fromRecycle) Keep(Notes(core, id), *note);
         // The note may be null with code 0, when the answer succeeded but carried none.
         done(std::move(note), kxCirrolaDataFromNetwork, 0);
       }));
}

void kxCirrolaSDK::fetchAllNoteDetailsFromNetwork(uint32_t limit, kxNoteCountDone done) {
  if (m_core->Scripted("fetchAllNoteDetailsFromNetwork", done)) return;
  Core* core = m_core.get();
  const int32_t id = m_id;
  // The ids come from the store, not from the service, so this brings details only for notes that
  // fetchNoteList or another operation has already kept.
  WithNotes(core, id, [core, id, limit, done = std::move(done)](NoteStore* store) {
    kxStringList ids;
    if (!store || !store->Ids(limit, &ids)) return done(0, kxErrLocalStore);
    auto run = std::make_shared<DetailRun>();
    run->core = core;
    run->id = id;
    // Copied from the list into a vector because the run steps through the ids by index across
    // several answers.
    run->ids.assign(ids.begin(), ids.end());
    run->done = done;
    FetchNextDetail(std::move(run));
  });
}

void kxCirrolaSDK::fetchFixedNoteInfo(uint64_t sinceVersion, kxFixedNoteInfoDone done) {
  if (m_core->Scripted("fetchFixedNoteInfo", done)) return;
  cirrola::NoteInfoListGetMsgReq req;
  // The version travels as text: 42 is sent as "42". It is the caller's version, not the one kept
  // in the store.
  req.set_local_version(std::to_string(sinceVersion));
  Send(m_core.get(), 14030, kNote, req, KXOP_REQ(noteinfolistgetmsg), KXOP_RSP(noteinfolistgetmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteInfoListGetMsgRsp> rsp) {
         if (code != 0) return done(std::string(), 0, code);
         uint64_t latest = 0;
         // The latest modification time among the items: 300, 900 and 500 give 900, and an empty
         // answer gives 0. The notes and the version are not kept, so the next fetchNoteList still
         // asks from the store's own version.
         for (const auto& note : rsp->items()) latest = std::max<uint64_t>(latest, note.note_basic_info().note_mtime());
         done(rsp->server_version(), latest, 0);
       });
}

void kxCirrolaSDK::starNote(const std::string& noteId, bool star, kxCodeDone done) {
  if (m_core->Scripted("starNote", done)) return;
  cirrola::NoteStarMsgReq req;
  req.set_note_id(noteId);
  req.set_star_flag(star ? 1 : 0);
  Core* core = m_core.get();
  const int32_t id = m_id;
  Send(core, 14009, kNote, req, KXOP_REQ(notestarmsg), KXOP_RSP(notestarmsg),
       OnWorker(core, [core, id, noteId, star, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteStarMsgRsp> rsp) {
         if (code != 0) return done(code);
         cirrola::NoteItem note;
         bool found = false;
         NoteStore* store = Notes(core, id);
         // Get reports a failed read by its result and a missing note by |found|, so both are
         // needed. Only a note already in the store is updated; it is read whole and put back so
         // that its other fields survive.
         if (store && store->Get(noteId, &note, &found) && found) {
           note.mutable_note_basic_info()->set_star_flag(star ? 1 : 0);
           note.mutable_note_basic_info()->set_star_time(rsp->star_time());
           store->Put(note);
         }
         // Reports the service's result: starring succeeds also for a note the store does not
         // hold.
         done(0);
       }));
}

void kxCirrolaSDK::fetchStarNoteList(kxMessageDone<cirrola::NoteStarListGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchStarNoteList", 14040, kNote, cirrola::NoteStarListGetMsgReq(),
              KXOP_REQ(notestarlistgetmsg), KXOP_RSP(notestarlistgetmsg), std::move(done));
}

void kxCirrolaSDK::fetchNoteGroupList(kxNoteGroupListDone done) {
  if (m_core->Scripted("fetchNoteGroupList", done)) return;
  AskGroups(m_core.get(), [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteGroupGetMsgRsp> rsp) {
    if (code != 0) return done(nullptr, kxCirrolaDataFromNetwork, code);
    done(CopiesOf<cirrola::NoteGroupItem>(rsp->group_items()), kxCirrolaDataFromNetwork, 0);
  });
}

void kxCirrolaSDK::fetchNoteGroupByNote(const std::string& noteId, kxMessageDone<cirrola::NoteGroupItem> done) {
  if (m_core->Scripted("fetchNoteGroupByNote", done)) return;
  Core* core = m_core.get();
  // Works in two steps: the store gives the note's group id, then the service's list gives the
  // group. The store is therefore only as current as the last operation that wrote the note.
  WithNotes(core, m_id, [core, noteId, done = std::move(done)](NoteStore* store) {
    cirrola::NoteItem note;
    bool found = false;
    if (!store || !store->Get(noteId, &note, &found)) return done(nullptr, kxErrLocalStore);
    // A note the store does not know is no error. The caller sees null with code 0, just as when
    // the group is missing from the service's list.
    if (!found) return done(nullptr, 0);
    const uint32_t groupId = note.note_basic_info().group_id();
    // Only the group id is carried into the answer; |note| is local to this task and gone by then.
    AskGroups(core, [groupId, done](int32_t code, std::shared_ptr<cirrola::NoteGroupGetMsgRsp> rsp) {
      if (code != 0) return done(nullptr, code);
      done(GroupOf(*rsp, groupId), 0);
    });
  });
}

void kxCirrolaSDK::fetchNoteGroup(uint32_t groupId, kxMessageDone<cirrola::NoteGroupItem> done) {
  if (m_core->Scripted("fetchNoteGroup", done)) return;
  AskGroups(m_core.get(),
            [groupId, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteGroupGetMsgRsp> rsp) {
              if (code != 0) return done(nullptr, code);
              // The whole group list is fetched even for one group, and an unknown id gives null
              // with code 0.
              done(GroupOf(*rsp, groupId), 0);
            });
}

void kxCirrolaSDK::addNoteGroup(const std::string& name, kxMessageDone<cirrola::NoteGroupItem> done) {
  if (m_core->Scripted("addNoteGroup", done)) return;
  cirrola::NoteGroupAddMsgReq req;
  req.set_group_name(name);
  Send(m_core.get(), 14012, kNote, req, KXOP_REQ(notegroupaddmsg), KXOP_RSP(notegroupaddmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteGroupAddMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         bool present = rsp->has_group_item();
         done(Taken(present, rsp->release_group_item()), 0);
       });
}

void kxCirrolaSDK::deleteNoteGroup(std::shared_ptr<cirrola::NoteGroupItem> group, kxCodeDone done) {
  cirrola::NoteGroupDelMsgReq req;
  // The id and name are read before anything is sent, so later changes to the shared |group| do
  // not affect the request. A null group leaves both fields unset.
  if (group) {
    req.set_group_id(group->group_id());
    req.set_group_name(group->group_name());
  }
  CodeOnly(m_core.get(), "deleteNoteGroup", 14013, kNote, req, KXOP_REQ(notegroupdelmsg), KXOP_RSP(notegroupdelmsg),
           std::move(done));
}

void kxCirrolaSDK::modifyNoteGroup(std::shared_ptr<cirrola::NoteGroupItem> group, const std::string& name,
                                   kxMessageDone<cirrola::NoteGroupItem> done) {
  if (m_core->Scripted("modifyNoteGroup", done)) return;
  cirrola::NoteGroupModMsgReq req;
  // The group's present name goes along as the source: renaming group 4 from "Work" to "Home"
  // sends id 4, source "Work" and destination "Home". The caller's |group| is not changed; the
  // completion gets the group from the answer.
  if (group) {
    req.set_group_id(group->group_id());
    req.set_src_group_name(group->group_name());
  }
  req.set_dst_group_name(name);
  Send(m_core.get(), 14014, kNote, req, KXOP_REQ(notegroupmodmsg), KXOP_RSP(notegroupmodmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteGroupModMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         bool present = rsp->has_group_item();
         done(Taken(present, rsp->release_group_item()), 0);
       });
}

void kxCirrolaSDK::moveNoteToGroup(kxStringListPtr noteIds, uint32_t groupId, kxNoteMoveDone done) {
  if (m_core->Scripted("moveNoteToGroup", done)) return;
  cirrola::MoveNoteToGroupMsgReq req;
  // A null list is treated like an empty one: the request goes out without ids.
  if (noteIds) {
    for (const auto& noteId : *noteIds) req.add_note_ids(noteId);
  }
  req.set_dst_group_id(groupId);
  Core* core = m_core.get();
  const int32_t id = m_id;
  Send(core, 14015, kNote, req, KXOP_REQ(movenotetogroupmsg), KXOP_RSP(movenotetogroupmsg),
       OnWorker(core, [core, id, groupId, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::MoveNoteToGroupMsgRsp> rsp) {
         if (code != 0) return done(nullptr, nullptr, code);
         if (NoteStore* store = Notes(core, id)) {
           store->AllOrNothing([&] {
             for (const auto& ret : rsp->ret_msg()) {
               // Declared inside the loop so that each result starts with an empty note and
               // |found| false, and nothing carries over from the note before.
               cirrola::NoteItem note;
               bool found = false;
               // Skips a note the service refused to move or the store cannot supply, and goes on
               // with the rest. A failed Put, by contrast, gives up the batch.
               if (ret.retcode() != 0 || !store->Get(ret.note_id(), &note, &found) || !found) continue;
               note.mutable_note_basic_info()->set_group_id(groupId);
               if (!store->Put(note)) return false;
             }
             return true;
           });
         }
         bool present = rsp->has_dst_group_item();
         auto group = Taken(present, rsp->release_dst_group_item());
         // Every per-note result is passed on, refused ones included, so code 0 here means that
         // the request was answered and not that each note was moved.
         done(CopiesOf<cirrola::RetMsg>(rsp->ret_msg()), std::move(group), 0);
       }));
}

void kxCirrolaSDK::fetchRecycleNoteList(uint32_t offset, uint32_t count, bool oldestFirst,
                                        kxRecycleNoteListDone done) {
  if (m_core->Scripted("fetchRecycleNoteList", done)) return;
  cirrola::NoteRecycleGetMsgReq req;
  req.set_offset(offset);
  req.set_count(count);
  req.set_order_type(oldestFirst ? 1 : 0);
  Send(m_core.get(), 14016, kNote, req, KXOP_REQ(noterecyclegetmsg), KXOP_RSP(noterecyclegetmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteRecycleGetMsgRsp> rsp) {
         if (code != 0) return done(nullptr, 0, false, code);
         // The notes go to the caller only and are not kept, so the searches do not find recycled
         // notes. |finish_flag| is a number here, hence the comparison with 0.
         done(CopiesOf<cirrola::NoteItem>(rsp->note_item_list()), rsp->total_count(), rsp->finish_flag() != 0, 0);
       });
}

void kxCirrolaSDK::restoreRecycleNoteList(kxStringListPtr noteIds, kxRecycleNoteOperDone done) {
  if (m_core->Scripted("restoreRecycleNoteList", done)) return;
  cirrola::NoteRecycleRestoreMsgReq req;
  if (noteIds) {
    for (const auto& noteId : *noteIds) req.add_note_ids(noteId);
  }
  Core* core = m_core.get();
  const int32_t id = m_id;
  Send(core, 14017, kNote, req, KXOP_REQ(noterecyclerestoremsg), KXOP_RSP(noterecyclerestoremsg),
       OnWorker(core, [core, id, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteRecycleRestoreMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         if (NoteStore* store = Notes(core, id)) {
           store->AllOrNothing([&] {
             for (const auto& r : rsp->rsp_item_list()) {
               // Only notes that were restored and came with their content go back into the store.
               // An item with another retcode or without a note is skipped, while a failed write
               // gives up the batch.
               if (r.retcode() == 0 && r.has_item() && !Keep(store, r.item())) return false;
             }
             return true;
           });
         }
         done(CopiesOf<cirrola::NoteRecycleBatchOperRspItem>(rsp->rsp_item_list()), 0);
       }));
}

void kxCirrolaSDK::clearRecycleNoteList(kxStringListPtr noteIds, kxNoteRecycleClearOption option,
                                        kxRecycleNoteOperDone done) {
  if (m_core->Scripted("clearRecycleNoteList", done)) return;
  cirrola::NoteRecycleClearMsgReq req;
  // The option is sent as its plain number. It goes out also when |noteIds| is null, and the
  // request then names no notes.
  req.set_option(static_cast<uint32_t>(option));
  if (noteIds) {
    for (const auto& noteId : *noteIds) req.add_note_ids(noteId);
  }
  // The store needs no change here, because deleteNote removes its notes from it and the recycle
  // bin's lists and details are not kept.
  Send(m_core.get(), 14018, kNote, req, KXOP_REQ(noterecycleclearmsg), KXOP_RSP(noterecycleclearmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::NoteRecycleClearMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         done(CopiesOf<cirrola::NoteRecycleBatchOperRspItem>(rsp->rsp_item_list()), 0);
       });
}
