// Photo library operations: photos, faces, places and image search.
//
// Picture groups and picture details are lent to the completion: they live in
// the answer that brought them, which is emptied and released as soon as the
// completion returns. The place cache keeps the places handed to addPOICache
// shared with their givers and lends fetchAllPoiList a snapshot of its list.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"

using namespace kxops;  // NOLINT: the helpers of this file's family

namespace {

// The places of one instance, in the order they were first cached; a place
// with the poi_id of a cached one replaces it. Any thread.
class PlaceCache {
 public:
  // Null entries are skipped, so the stored list holds no null pointer, and byId relies on that.
  // For example, with a place of id "1" cached, adding ids "2", "1" and two places without an id
  // leaves four entries: the new "1" in the first position, then "2", then both places without an
  // id.
  void Add(const kxPlaceList& places) {
    // Held for the whole batch, so a concurrent Snapshot sees either none or all of the places of
    // one call.
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& place : places) {
      if (!place) continue;
      const std::string id = place->poi_id();
      // A place without an id is appended and never looked up. A lookup would match the first
      // cached place that has no id either, and unrelated places would overwrite one another.
      auto same = id.empty() ? places_.end() : byId(id);
      if (same != places_.end()) {
        *same = place;
      } else {
        // Appending may move the elements and invalidate iterators, which does no harm because
        // |same| is looked up afresh for each place.
        places_.push_back(place);
      }
    }
  }
  // Copies the list but not the places behind its pointers. The copy can be walked without the
  // lock while Add changes the original.
  kxPlaceList Snapshot() const {
    std::lock_guard<std::mutex> hold(lock_);
    return places_;
  }

 private:
  // The caller must hold lock_. The mutex is not recursive, so locking it here again would hang
  // Add. The scan is linear and takes the first match; since Add replaces instead of appending, a
  // non-empty id occurs at most once.
  kxPlaceList::iterator byId(const std::string& id) {
    for (auto it = places_.begin(); it != places_.end(); ++it) {
      if ((*it)->poi_id() == id) return it;
    }
    return places_.end();
  }

  // Mutable because Snapshot is const and still has to lock.
  mutable std::mutex lock_;
  kxPlaceList places_;  // guarded by lock_
};

// Instances live until the process ends, and so do their place caches.
PlaceCache* PlacesOf(int32_t id) {
  // Guards the map of caches, not the caches themselves; each cache has its own lock. Two
  // instances therefore contend here just for the lookup.
  static std::mutex lock;
  // The map is never deleted and nothing is erased from it. The raw pointer returned below thus
  // stays valid after the lock is released, even in a task that runs while the process shuts down.
  static auto* caches = new std::map<int32_t, std::unique_ptr<PlaceCache>>();
  std::lock_guard<std::mutex> hold(lock);
  // operator[] inserts an empty pointer for an id seen for the first time, and the next line fills
  // it under the same lock, so two threads cannot make two caches for one id.
  std::unique_ptr<PlaceCache>& cache = (*caches)[id];
  if (!cache) cache = std::make_unique<PlaceCache>();
  return cache.get();
}

}  // namespace

// ---- picture groups and pictures ----

void kxCirrolaSDK::fetchPicVideoInfo(kxPicVideoListDone done) {
  // This has to come before |done| is moved into the answer handler. When it returns true, nothing
  // is sent and |done| is left to Scripted.
  if (m_core->Scripted("fetchPicVideoInfo", done)) return;
  // The temporary request may die at the end of this statement, because EnvelopeWith copies it
  // into the envelope before Send returns.
  Send(m_core.get(), 26114, kLibGet, cirrola::LibPicVideoInfoListGetMsgReq(), KXOP_REQ(libpicvideoinfolistgetmsg),
       KXOP_RSP(libpicvideoinfolistgetmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::LibPicVideoInfoListGetMsgRsp> rsp) {
         // On failure the answer body is not touched, and the completion gets a null list with the
         // code.
         if (code != 0) return done(nullptr, code);
         auto list = std::make_shared<kxPicVideoList>();
         // Each item is copied out of the answer, so the completion may keep the list after the
         // answer is gone. This differs from fetchGroupList, which lends pointers.
         for (const auto& item : rsp->items()) list->push_back(std::make_shared<cirrola::PicVideoItem>(item));
         done(std::move(list), 0);
       });
}

void kxCirrolaSDK::fetchGroupList(kxPicGroupListDone done) {
  if (m_core->Scripted("fetchGroupList", done)) return;
  Send(m_core.get(), 26121, kLibGet, cirrola::LibGetPicGroupMsgReq(), KXOP_REQ(libgetpicgroupmsg),
       KXOP_RSP(libgetpicgroupmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::LibGetPicGroupMsgRsp> rsp) {
         if (code != 0) return done(nullptr, kxCirrolaDataFromNetwork, code);
         // This list holds plain pointers into |rsp|. Keeping the shared list alive does not keep
         // the groups alive, so a completion copies whatever it needs later.
         auto lent = std::make_shared<kxLentPicGroupList>();
         // The loop variable must stay a reference: with a copy, &group would be the address of a
         // local that ends with each turn of the loop.
         for (const auto& group : rsp->groups()) lent->push_back(&group);
         // The completion has to run before the answer is cleared below, and it must finish with
         // the groups before it returns. Work it hands to another thread needs its own copies.
         done(std::move(lent), kxCirrolaDataFromNetwork, 0);
         // The groups were lent for the call only.
         rsp->Clear();
       });
}

void kxCirrolaSDK::fetchGroupImage(int64_t groupId, kxFileListDone done) {
  if (m_core->Scripted("fetchGroupImage", done)) return;
  cirrola::LibInfoListGetMsgReq req;
  req.set_group_id(static_cast<int32_t>(groupId));
  Send(m_core.get(), 26113, kLibGet, req, KXOP_REQ(libinfolistgetmsg), KXOP_RSP(libinfolistgetmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::LibInfoListGetMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         auto list = std::make_shared<kxFileList>();
         // Copies again, so these files belong to the completion and outlive the answer.
         for (const auto& f : rsp->fileitem_items()) list->push_back(std::make_shared<cirrola::FileItem>(f));
         done(std::move(list), 0);
       });
}

void kxCirrolaSDK::createGroup(const std::string& name, kxGroupCreatedDone done) {
  if (m_core->Scripted("createGroup", done)) return;
  cirrola::LibCreatePicGroupMsgReq req;
  req.set_group_name(name);
  Send(m_core.get(), 26122, kLibGet, req, KXOP_REQ(libcreatepicgroupmsg), KXOP_RSP(libcreatepicgroupmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::LibCreatePicGroupMsgRsp> rsp) {
         // A failed creation reports group id 0 and an empty name, so the code has to be looked at
         // before the id.
         if (code != 0) return done(0, std::string(), code);
         // The id and the name are those of the answer, not the |name| argument, so the completion
         // sees what the service recorded.
         done(rsp->group_id(), rsp->group_name(), 0);
       });
}

void kxCirrolaSDK::modifyGroup(int64_t groupId, const std::string& name, const std::string& newName,
                               kxCodeDone done) {
  // There is no Scripted call here because CodeOnly makes it. The request is filled in either way
  // and simply dropped when the answer is scripted.
  cirrola::LibModPicGroupMsgReq req;
  req.set_group_id(static_cast<int32_t>(groupId));
  req.set_src_group_name(name);
  req.set_dst_group_name(newName);
  CodeOnly(m_core.get(), "modifyGroup", 26123, kLibGet, req, KXOP_REQ(libmodpicgroupmsg),
           KXOP_RSP(libmodpicgroupmsg), std::move(done));
}

void kxCirrolaSDK::setGroupCover(int64_t groupId, const std::string& fileId, const std::string& pdirKey,
                                 kxCodeDone done) {
  cirrola::LibSetCoverMsgReq req;
  req.set_group_id(static_cast<int32_t>(groupId));
  req.set_file_id(fileId);
  req.set_pdir_key(pdirKey);
  // The request type and its accessor carry different names here. CodeOnly deduces Req from both
  // arguments, so a request paired with another command's accessor does not compile.
  CodeOnly(m_core.get(), "setGroupCover", 26127, kLibGet, req, KXOP_REQ(libsetgroupcovermsg),
           KXOP_RSP(libsetgroupcovermsg), std::move(done));
}

void kxCirrolaSDK::movePicToGroup(cirrola::DiskPicGroupIDMoveMsgReq* req, kxCodeDone done) {
  // The SDK owns the request from here on.
  std::unique_ptr<cirrola::DiskPicGroupIDMoveMsgReq> owned(req);
  // A null request is replaced by an empty one, which is still sent, so |done| gets its answer by
  // the usual path.
  if (!owned) owned = std::make_unique<cirrola::DiskPicGroupIDMoveMsgReq>();
  // CodeOnly copies *owned into the envelope before it returns, so the request can be deleted at
  // the end of this method, also when the answer is scripted. The pointer must come from new, and
  // the caller must not use or delete it afterwards.
  CodeOnly(m_core.get(), "movePicToGroup", 2624, kDiskManage, *owned, KXOP_REQ(diskpicgroupidmovemsg),
           KXOP_RSP(diskpicgroupidmovemsg), std::move(done));
}

void kxCirrolaSDK::deleteGroup(int64_t groupId, const std::string& name, kxCodeDone done) {
  cirrola::DiskPicGroupDeleteReq req;
  req.set_group_id(static_cast<int32_t>(groupId));
  req.set_group_name(name);
  CodeOnly(m_core.get(), "deleteGroup", 26124, kLibGet, req, KXOP_REQ(diskpicgroupdelete),
           KXOP_RSP(diskpicgroupdelete), std::move(done));
}

void kxCirrolaSDK::groupSetTop(const cirrola::LibSetTopGroupMsgReq& req,
                               kxMessageDone<cirrola::LibSetTopGroupMsgRsp> done) {
  // PassThrough does not look at the code: the completion gets the body and the code as they
  // arrived and has to check the code before reading the body.
  PassThrough(m_core.get(), "groupSetTop", 26129, kLibGet, req, KXOP_REQ(libsettopgroupmsg),
              KXOP_RSP(libsettopgroupmsg), std::move(done));
}

void kxCirrolaSDK::getCirrolaAlbumInfo(const cirrola::LibGetCirrolaAlbumInfoMsgReq& req,
                                       kxMessageDone<cirrola::LibGetCirrolaAlbumInfoMsgRsp> done) {
  PassThrough(m_core.get(), "getCirrolaAlbumInfo", 26600, kLibGet, req, KXOP_REQ(libgetcirrolaalbuminfomsg),
              KXOP_RSP(libgetcirrolaalbuminfomsg), std::move(done));
}

void kxCirrolaSDK::fetchEXIF(const kxFileList& files, kxPictureDetailsDone done) {
  if (m_core->Scripted("fetchEXIF", done)) return;
  cirrola::FileDetailPictureMsgReq req;
  for (const auto& f : files) {
    // Null files are left out, so request positions can differ from those in |files|: a file, a
    // null and another file go out as two entries.
    if (f) *req.add_file_list() = *f;
  }
  Send(m_core.get(), 245810, kDetail, req, KXOP_REQ(filedetailpicturemsg), KXOP_RSP(filedetailpicturemsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::FileDetailPictureMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         auto lent = std::make_shared<kxLentPictureDetailList>();
         // As in fetchGroupList, these are addresses inside the answer, valid until |done|
         // returns.
         for (const auto& detail : rsp->picture_detail_list()) lent->push_back(&detail);
         done(std::move(lent), 0);
         // The details were lent for the call only.
         rsp->Clear();
       });
}

// ---- places ----

void kxCirrolaSDK::fetchPOI(const cirrola::GetPoiInfoByLongLatMsgReq& req,
                            kxMessageDone<cirrola::GetPoiInfoByLongLatMsgRsp> done) {
  PassThrough(m_core.get(), "fetchPOI", 243600, kPoi, req, KXOP_REQ(getpoiinfobylonglatmsg),
              KXOP_RSP(getpoiinfobylonglatmsg), std::move(done));
}

void kxCirrolaSDK::searchPOI(const std::string& word, kxMessageDone<cirrola::PoiSearchByWordMsgRsp> done) {
  cirrola::PoiSearchByWordMsgReq req;
  req.set_key_word(word);
  PassThrough(m_core.get(), "searchPOI", 243602, kPoi, req, KXOP_REQ(poisearchbywordmsg),
              KXOP_RSP(poisearchbywordmsg), std::move(done));
}

void kxCirrolaSDK::modifyPOI(const cirrola::LibBatchModEventIDMsgReq& req, kxCodeDone done) {
  CodeOnly(m_core.get(), "modifyPOI", 26500, kLibGet, req, KXOP_REQ(libbatchmodeventidmsg),
           KXOP_RSP(libbatchmodeventidmsg), std::move(done));
}

// Works at once on the calling thread, sends nothing and reports nothing. A fetchAllPoiList called
// afterwards on the same instance includes these places.
void kxCirrolaSDK::addPOICache(const kxPlaceList& places) { PlacesOf(m_id)->Add(places); }

void kxCirrolaSDK::fetchAllPoiList(kxPlaceListDone done) {
  if (m_core->Scripted("fetchAllPoiList", done)) return;
  // Looked up on the calling thread and captured as a plain pointer, which is enough because
  // caches are never destroyed.
  PlaceCache* cache = PlacesOf(m_id);
  m_core->Post([cache, done = std::move(done)] {
    // A snapshot, lent for the call only; the lock is not held meanwhile.
    const kxPlaceList places = cache->Snapshot();
    // The code is 0 even for an empty cache. As Snapshot has already released the lock, the
    // completion may call addPOICache without blocking itself.
    done(places, 0);
  });
}

// ---- tags and image search ----

void kxCirrolaSDK::fetchTagList(kxMessageDone<cirrola::GetTagListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchTagList", 243403, kTag, cirrola::GetTagListMsgReq(), KXOP_REQ(gettaglistmsg),
              KXOP_RSP(gettaglistmsg), std::move(done));
}

void kxCirrolaSDK::searchImageByFeature(const std::string& word, int32_t searchType,
                                        kxMessageDone<cirrola::SearchMsgRsp> done) {
  // Asked before the search type is checked, so a scripted answer wins even over an invalid type.
  // For valid types PassThrough asks once more.
  if (m_core->Scripted("searchImageByFeature", done)) return;
  // Keeps the cast further down to values the enum names. A rejected type is reported through
  // Post, not by calling |done| from inside this method.
  if (!cirrola::SearchType_IsValid(searchType)) {
    // A kind of search the service does not know: nothing is sent.
    m_core->Post([done = std::move(done)] { done(nullptr, kxErrBadRequest); });
    return;
  }
  cirrola::SearchMsgReq req;
  req.set_query_word(word);
  req.set_search_type(static_cast<cirrola::SearchType>(searchType));
  PassThrough(m_core.get(), "searchImageByFeature", 243430, kTag, req, KXOP_REQ(searchmsg), KXOP_RSP(searchmsg),
              std::move(done));
}

void kxCirrolaSDK::getSearchKey(const cirrola::GetSearchKeyMsgReq& req,
                                kxMessageDone<cirrola::GetSearchKeyMsgRsp> done) {
  PassThrough(m_core.get(), "getSearchKey", 247320, kSearch, req, KXOP_REQ(getsearchkeymsg),
              KXOP_RSP(getsearchkeymsg), std::move(done));
}

void kxCirrolaSDK::getSearchPhotoResult(const cirrola::GetSearchResultMsgReq& req,
                                        kxMessageDone<cirrola::GetSearchResultMsgRsp> done) {
  PassThrough(m_core.get(), "getSearchPhotoResult", 247321, kSearch, req, KXOP_REQ(getsearchresultmsg),
              KXOP_RSP(getsearchresultmsg), std::move(done));
}

// ---- faces ----

void kxCirrolaSDK::getFaceGroup(kxMessageDone<cirrola::FaceGroupGetMsgRsp> done) {
  // The request has no fields to fill, so an empty message selects the command.
  PassThrough(m_core.get(), "getFaceGroup", 248600, kFace, cirrola::FaceGroupGetMsgReq(), KXOP_REQ(facegroupgetmsg),
              KXOP_RSP(facegroupgetmsg), std::move(done));
}

void kxCirrolaSDK::modifyFaceGroup(const cirrola::FaceGroupModifyMsgReq& req,
                                   kxMessageDone<cirrola::FaceGroupModifyMsgRsp> done) {
  PassThrough(m_core.get(), "modifyFaceGroup", 248601, kFace, req, KXOP_REQ(facegroupmodifymsg),
              KXOP_RSP(facegroupmodifymsg), std::move(done));
}

void kxCirrolaSDK::getFaceFileList(const cirrola::FaceListGetMsgReq& req,
                                   kxMessageDone<cirrola::FaceListGetMsgRsp> done) {
  PassThrough(m_core.get(), "getFaceFileList", 248603, kFace, req, KXOP_REQ(facelistgetmsg),
              KXOP_RSP(facelistgetmsg), std::move(done));
}

void kxCirrolaSDK::moveFaceFileList(const cirrola::FaceBatchMoveMsgReq& req,
                                    kxMessageDone<cirrola::FaceBatchMoveMsgRsp> done) {
  // |req| is needed just for the duration of this call, since it is copied before PassThrough
  // returns.
  PassThrough(m_core.get(), "moveFaceFileList", 248604, kFace, req, KXOP_REQ(facebatchmovemsg),
              KXOP_RSP(facebatchmovemsg), std::move(done));
}

void kxCirrolaSDK::deleteFaceFileList(const cirrola::FaceBatchDeleteMsgReq& req,
                                      kxMessageDone<cirrola::FaceBatchDeleteMsgRsp> done) {
  // Nothing about faces is cached here. A list fetched earlier with getFaceFileList does not
  // change after a move or deletion, so the caller fetches it again or adjusts its own copy.
  PassThrough(m_core.get(), "deleteFaceFileList", 248605, kFace, req, KXOP_REQ(facebatchdeletemsg),
              KXOP_RSP(facebatchdeletemsg), std::move(done));
}

void kxCirrolaSDK::moveFaceGroup(const cirrola::FaceGroupMoveMsgReq& req,
                                 kxMessageDone<cirrola::FaceGroupMoveMsgRsp> done) {
  PassThrough(m_core.get(), "moveFaceGroup", 248606, kFace, req, KXOP_REQ(facegroupmovemsg),
              KXOP_RSP(facegroupmovemsg), std::move(done));
}

void kxCirrolaSDK::setFaceGroupCover(const cirrola::FaceGroupCoverSetMsgReq& req,
                                     kxMessageDone<cirrola::FaceGroupCoverSetMsgRsp> done) {
  PassThrough(m_core.get(), "setFaceGroupCover", 248607, kFace, req, KXOP_REQ(facegroupcoversetmsg),
              KXOP_RSP(facegroupcoversetmsg), std::move(done));
}

void kxCirrolaSDK::setFaceGroupflag(const cirrola::FaceGroupFlagSetMsgReq& req,
                                    kxMessageDone<cirrola::FaceGroupFlagSetMsgRsp> done) {
  PassThrough(m_core.get(), "setFaceGroupflag", 248608, kFace, req, KXOP_REQ(facegroupflagsetmsg),
              KXOP_RSP(facegroupflagsetmsg), std::move(done));
}
