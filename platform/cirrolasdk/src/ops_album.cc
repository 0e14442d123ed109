// Shared album operations: albums, their files and folders, their feeds,
// comments and likes, and the album messages.
//
// The items handed in (folders, files, the album of an invitation) are read
// while the operation is called, on the caller's thread; only the request
// built from them travels on. Every answer reaches the completion as values
// of its own: messages copied out of, or released from, the answer.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_toolkit.h"
#include "ops_batch.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"

using namespace kxops;  // NOLINT: the helpers of this file's family

namespace {

// The file rename and the folder rename of the one modify command.
constexpr int32_t kModifyFile = 1;
// Both values go out as modify_type and tell the service whether to read dir_key or file_id, so
// they are part of the protocol and cannot be renumbered.
constexpr int32_t kModifyDir = 2;

// Names the album an operation applies to by two values, the owner's uin and the key of the
// album's root folder. Most requests in these operations carry this pair in their owner field, and
// callers pass in mutable_owner(), which creates the field when it is missing.
void SetOwner(cirrola::ShareDirOwner* owner, uint64_t uin, const std::string& rootKey) {
  owner->set_share_root_dir_uin(uin);
  owner->set_share_root_dir_key(rootKey);
}

// Makes a deep copy with its own lifetime, so that what a completion receives stays valid after
// the response is gone.
template <class M>
std::shared_ptr<M> CopyOf(const M& m) {
  return std::make_shared<M>(m);
}

// Copies a repeated field into a list of separately owned messages, in the same order. M has to be
// named by the caller, while Field is deduced. An empty field gives an empty list and not a null
// one, so in the completions below a null list marks a failure.
template <class M, class Field>
std::shared_ptr<std::list<std::shared_ptr<M>>> ListOf(const Field& repeated) {
  auto list = std::make_shared<std::list<std::shared_ptr<M>>>();
  for (const M& m : repeated) list->push_back(CopyOf(m));
  return list;
}

// A batch answered item by item succeeds only when every item did: the code
// of the first failed item, else 0.
template <class Rsp>
int32_t FirstItemFailure(const Rsp& rsp) {
  // Folders are checked before files, so a failed folder hides any failed file. With folder codes
  // 0, 0 and file codes 0, 7, 9 the result is 7; an empty answer gives 0.
  for (const auto& d : rsp.dir_list()) {
    if (d.retcode() != 0) return d.retcode();
  }
  for (const auto& f : rsp.file_list()) {
    if (f.retcode() != 0) return f.retcode();
  }
  return 0;
}

// Shared ending of the batch operations. The code of the whole request wins, and the response is
// opened only when that code is 0, because a failed request need not bring one. After that the
// items decide.
template <class Rsp>
void ItemsCode(int32_t code, const std::shared_ptr<Rsp>& rsp, const kxCodeDone& done) {
  if (code != 0) return done(code);
  done(FirstItemFailure(*rsp));
}

// Stops at the first album with a red dot; an empty list gives false.
bool AnyRedDot(const cirrola::ShareDirDirListMsgRsp& rsp) {
  for (const auto& d : rsp.dir_list()) {
    if (d.has_red_dot() != 0) return true;
  }
  return false;
}

// The server's version of the last album message page, per instance: a
// "load more" asks for the page after it.
class MessageVersions {
 public:
  // Looks the instance up with find, so asking does not create an entry. An instance that has had
  // no page yet gets an empty string. The result is a copy, which stays valid once the lock is
  // released.
  std::string Get(const kxCirrolaSDK* sdk) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = versions_.find(sdk);
    return it == versions_.end() ? std::string() : it->second;
  }
  // Replaces the version of this instance only. It is called from a completion while Get runs in
  // the calling method, which is why both take the lock.
  void Set(const kxCirrolaSDK* sdk, const std::string& version) {
    std::lock_guard<std::mutex> hold(lock_);
    versions_[sdk] = version;
  }

 private:
  std::mutex lock_;
  // The pointer is used purely as a key and is not dereferenced here.
  std::map<const kxCirrolaSDK*, std::string> versions_;  // guarded by lock_
};

MessageVersions& Versions() {
  // The static is initialized once even if several threads arrive together. Since it is never
  // destroyed, an answer that arrives while the process is shutting down still finds a usable map.
  static MessageVersions* versions = new MessageVersions();  // lives as long as the instances
  return *versions;
}

// The request naming one file of an album.
void FillFileReq(cirrola::ShareDirFileMsgReq* req, const std::string& fileId, const std::string& pdirKey,
                 uint64_t ownerUin, const std::string& rootKey) {
  req->set_file_id(fileId);
  // The file's parent folder goes into a field called dir_key here, whereas other file requests
  // call it pdir_key.
  req->set_dir_key(pdirKey);
  SetOwner(req->mutable_owner(), ownerUin, rootKey);
}

}  // namespace

// ---- albums ----

// An invitation names the album and its owner; the service confirms first
// that the album is there and the caller may see it.
void kxCirrolaSDK::inviteShareAlbum(std::shared_ptr<cirrola::DirItem> album, uint64_t ownerUin, kxTextDone done) {
  // The album is read only after the scripted check, and everything needed later is taken from it
  // before Send, so the lambda does not hold on to the item. A null album gives an empty key, and
  // the query is still sent.
  if (m_core->Scripted("inviteShareAlbum", done)) return;
  const std::string key = album ? album->dir_key() : std::string();
  cirrola::ShareDirDirJoinMsgReq req;
  req.set_dir_key(key);
  // This is the command that joinShareAlbum uses to join. The flag is what turns it into a mere
  // query, so without it the inviter's call would be an ordinary join request.
  req.set_only_query(true);
  // The album's own key serves as the root key as well, so the item passed in must be the album's
  // top folder and not a folder inside it.
  SetOwner(req.mutable_owner(), ownerUin, key);
  // The text is built in full on the client; the service only confirms it. The key is written in
  // hex because it is raw bytes that could break the query string, while the owner is plain
  // decimal: owner 42 ends the text with &owner=42.
  const std::string invitation =
      "cirrola://sharealbum/join?dir_key=" + kxToolkit::hex(key) + "&owner=" + std::to_string(ownerUin);
  Send(m_core.get(), 245203, kAlbum, req, KXOP_REQ(sharedirdirjoinmsg), KXOP_RSP(sharedirdirjoinmsg),
       [invitation, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirDirJoinMsgRsp>) {
         // Nothing from the response is used, so its parameter has no name. The text is released
         // only on code 0; otherwise the caller gets an empty string with the code.
         done(code == 0 ? invitation : std::string(), code);
       });
}

// Sends the caller's request as it is, so its only_query field decides whether this joins or just
// asks.
void kxCirrolaSDK::joinShareAlbum(const cirrola::ShareDirDirJoinMsgReq& req, kxCodeDone done) {
  CodeOnly(m_core.get(), "joinShareAlbum", 245203, kAlbum, req, KXOP_REQ(sharedirdirjoinmsg),
           KXOP_RSP(sharedirdirjoinmsg), std::move(done));
}

// The member who leaves is given by uin, separately from the album key. No owner pair is sent with
// this request.
void kxCirrolaSDK::leaveShareAlbum(const std::string& dirKey, uint64_t uin, kxCodeDone done) {
  cirrola::ShareDirDirLeaveMsgReq req;
  req.set_dir_key(dirKey);
  req.set_uin(uin);
  CodeOnly(m_core.get(), "leaveShareAlbum", 245204, kAlbum, req, KXOP_REQ(sharedirdirleavemsg),
           KXOP_RSP(sharedirdirleavemsg), std::move(done));
}

void kxCirrolaSDK::createShareAlbum(const cirrola::ShareDirDirCreateMsgReq& req,
                                    kxMessageDone<cirrola::ShareDirDirCreateMsgRsp> done) {
  PassThrough(m_core.get(), "createShareAlbum", 245200, kAlbum, req, KXOP_REQ(sharedirdircreatemsg),
              KXOP_RSP(sharedirdircreatemsg), std::move(done));
}

// Takes a ready request for the same command that modifyShareDirDir builds from folder items; a
// change to the command's handling concerns both.
void kxCirrolaSDK::modifyShareAlbum(const cirrola::ShareDirDirModifyMsgReq& req, kxCodeDone done) {
  CodeOnly(m_core.get(), "modifyShareAlbum", 245201, kAlbum, req, KXOP_REQ(sharedirdirmodifymsg),
           KXOP_RSP(sharedirdirmodifymsg), std::move(done));
}

void kxCirrolaSDK::deleteShareAlbum(const cirrola::ShareDirDirDeleteMsgReq& req, kxCodeDone done) {
  CodeOnly(m_core.get(), "deleteShareAlbum", 245202, kAlbum, req, KXOP_REQ(sharedirdirdeletemsg),
           KXOP_RSP(sharedirdirdeletemsg), std::move(done));
}

// Always asks for a refresh and sends no version, so no paging state is involved. The flag beside
// the list sums up the red dots of all albums, which spares the caller a second pass or a call to
// fetchShareAlbumRedDot.
void kxCirrolaSDK::fetchShareAlbumList(kxShareAlbumListFlagDone done) {
  if (m_core->Scripted("fetchShareAlbumList", done)) return;
  cirrola::ShareDirDirListMsgReq req;
  req.set_load_type(kxCirrolaDataLoadRefresh);
  Send(m_core.get(), 245205, kAlbum, req, KXOP_REQ(sharedirdirlistmsg), KXOP_RSP(sharedirdirlistmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirDirListMsgRsp> rsp) {
         if (code != 0) return done(nullptr, false, code);
         done(ListOf<cirrola::ShareDirDir>(rsp->dir_list()), AnyRedDot(*rsp), 0);
       });
}

// Sends the same request as fetchShareAlbumList and filters the answer here. With has_red_dot
// values 0, 1, 0 the completion gets a list of one album; if no album has a dot, the list is empty
// and the code is 0.
void kxCirrolaSDK::fetchShareAlbumRedDot(kxShareAlbumListDone done) {
  if (m_core->Scripted("fetchShareAlbumRedDot", done)) return;
  cirrola::ShareDirDirListMsgReq req;
  req.set_load_type(kxCirrolaDataLoadRefresh);
  Send(m_core.get(), 245205, kAlbum, req, KXOP_REQ(sharedirdirlistmsg), KXOP_RSP(sharedirdirlistmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirDirListMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         auto list = std::make_shared<kxShareAlbumList>();
         for (const auto& d : rsp->dir_list()) {
           if (d.has_red_dot() != 0) list->push_back(CopyOf(d));
         }
         done(std::move(list), 0);
       });
}

void kxCirrolaSDK::fetchShareAlbum(const std::string& dirKey, uint64_t ownerUin, const std::string& rootKey,
                                   kxShareAlbumFlagDone done) {
  if (m_core->Scripted("fetchShareAlbum", done)) return;
  cirrola::ShareDirDirMsgReq req;
  req.set_dir_key(dirKey);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  Send(m_core.get(), 245206, kAlbum, req, KXOP_REQ(sharedirdirmsg), KXOP_RSP(sharedirdirmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirDirMsgRsp> rsp) {
         if (code != 0) return done(nullptr, false, code);
         // A successful answer without an album is reported as null with code 0, so the pointer
         // has to be checked even on success.
         if (!rsp->has_dir()) return done(nullptr, false, 0);
         // The flag must be read before release_dir, which empties the field: afterwards dir()
         // would return the default message and the red dot would be lost. Reading it inside the
         // call would not do either, as the order in which arguments are evaluated is not fixed.
         const bool redDot = rsp->dir().has_red_dot() != 0;
         // The released message now belongs to the shared pointer, which avoids a copy.
         done(std::shared_ptr<cirrola::ShareDirDir>(rsp->release_dir()), redDot, 0);
       });
}

// Uses the command of fetchShareAlbum but sends only the folder key, without an owner, and returns
// just the folder item inside the album record.
void kxCirrolaSDK::fetchShareAlbumDir(const std::string& dirKey, kxShareAlbumDirFlagDone done) {
  if (m_core->Scripted("fetchShareAlbumDir", done)) return;
  cirrola::ShareDirDirMsgReq req;
  req.set_dir_key(dirKey);
  Send(m_core.get(), 245206, kAlbum, req, KXOP_REQ(sharedirdirmsg), KXOP_RSP(sharedirdirmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirDirMsgRsp> rsp) {
         if (code != 0) return done(nullptr, false, code);
         // Both levels have to be present. Without the second test, an album lacking a folder item
         // would be handed over as an empty folder instead of null.
         if (!rsp->has_dir() || !rsp->dir().has_dir_item()) return done(nullptr, false, 0);
         // The item is copied and not released, so the response stays whole and the red dot can be
         // read in the same call.
         done(CopyOf(rsp->dir().dir_item()), rsp->dir().has_red_dot() != 0, 0);
       });
}

void kxCirrolaSDK::fetchMimoFriendsList(kxMessageDone<cirrola::ShareDirFriendListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchMimoFriendsList", 245255, kAlbum, cirrola::ShareDirFriendListMsgReq(),
              KXOP_REQ(sharedirfriendlistmsg), KXOP_RSP(sharedirfriendlistmsg), std::move(done));
}

// Loads one page of album messages and keeps the paging position itself, so callers pass just the
// load type. For example, a refresh answered with version A stores A; the next "more" sends A and
// stores the B it gets back, and the one after that sends B. A refresh sends no version and starts
// the sequence again.
void kxCirrolaSDK::fetchShareAlbumMessageList(kxCirrolaDataLoadType loadType, kxShareAlbumMessagesDone done) {
  if (m_core->Scripted("fetchShareAlbumMessageList", done)) return;
  const bool more = loadType == kxCirrolaDataLoadMore;
  cirrola::ShareDirMessageListMsgReq req;
  req.set_load_type(loadType);
  // A "more" before any successful page sends an empty version.
  if (more) req.set_local_version(Versions().Get(this));
  Send(m_core.get(), 245250, kAlbum, req, KXOP_REQ(sharedirmessagelistmsg), KXOP_RSP(sharedirmessagelistmsg),
       [this, more, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirMessageListMsgRsp> rsp) {
         // A failed load leaves the stored version alone, so repeating the call asks for the same
         // page again.
         if (code != 0) return done(nullptr, false, false, code);
         // The version is stored before the completion runs, so a completion that asks for more
         // straight away already continues from this page. The instance pointer is captured only
         // to serve as the key.
         Versions().Set(this, rsp->server_version());
         // The last flag comes from the load type and not from the answer: true after anything but
         // "more", telling the caller to replace its list instead of adding to it.
         done(ListOf<cirrola::ShareDirMessage>(rsp->message_list()), rsp->finish_flag(), !more, 0);
       });
}

void kxCirrolaSDK::fetchShareAlbumUserGroupName(const cirrola::ShareDirUserInfoGetMsgReq& req,
                                                kxMessageDone<cirrola::ShareDirUserInfoGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchShareAlbumUserGroupName", 245257, kAlbum, req, KXOP_REQ(sharediruserinfogetmsg),
              KXOP_RSP(sharediruserinfogetmsg), std::move(done));
}

void kxCirrolaSDK::setShareAlbumUserGroupName(const cirrola::ShareDirUserInfoSetMsgReq& req, kxCodeDone done) {
  CodeOnly(m_core.get(), "setShareAlbumUserGroupName", 245256, kAlbum, req, KXOP_REQ(sharediruserinfosetmsg),
           KXOP_RSP(sharediruserinfosetmsg), std::move(done));
}

// ---- album files and folders ----

void kxCirrolaSDK::uploadShareAlbumFile(const cirrola::ShareDirFileUploadMsgReq& req,
                                        kxMessageDone<cirrola::ShareDirFileUploadMsgRsp> done) {
  // Only this request message is sent; no file content is read here. Whatever the service replies
  // goes to the caller in the full response.
  PassThrough(m_core.get(), "uploadShareAlbumFile", 245220, kAlbum, req, KXOP_REQ(sharedirfileuploadmsg),
              KXOP_RSP(sharedirfileuploadmsg), std::move(done));
}

void kxCirrolaSDK::downloadShareAlbumFile(const cirrola::ShareDirFileBatchDownloadMsgReq& req,
                                          kxMessageDone<cirrola::ShareDirFileBatchDownloadMsgRsp> done) {
  PassThrough(m_core.get(), "downloadShareAlbumFile", 245227, kAlbum, req, KXOP_REQ(sharedirfilebatchdownloadmsg),
              KXOP_RSP(sharedirfilebatchdownloadmsg), std::move(done));
}

void kxCirrolaSDK::previewShareAlbumFile(const cirrola::ShareDirFileAbsMsgReq& req,
                                         kxMessageDone<cirrola::ShareDirFileAbsMsgRsp> done) {
  PassThrough(m_core.get(), "previewShareAlbumFile", 245232, kAlbum, req, KXOP_REQ(sharedirfileabsmsg),
              KXOP_RSP(sharedirfileabsmsg), std::move(done));
}

// Lists one folder of an album. It always refreshes and sends no version, so the finish flag tells
// the caller whether the list is complete but this method offers no way to ask for the rest.
void kxCirrolaSDK::fetchShareAlbumFileList(const std::string& dirKey, uint64_t ownerUin, const std::string& rootKey,
                                           kxShareAlbumFilesDirsDone done) {
  if (m_core->Scripted("fetchShareAlbumFileList", done)) return;
  cirrola::ShareDirFileListMsgReq req;
  req.set_dir_key(dirKey);
  req.set_load_type(kxCirrolaDataLoadRefresh);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  Send(m_core.get(), 245222, kAlbum, req, KXOP_REQ(sharedirfilelistmsg), KXOP_RSP(sharedirfilelistmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirFileListMsgRsp> rsp) {
         if (code != 0) return done(nullptr, nullptr, false, code);
         // Files come before folders here, while fetchShareAlbumFeedFileList passes folders first;
         // take care when sharing completion code between the two.
         done(ListOf<cirrola::FileItem>(rsp->file_list()), ListOf<cirrola::DirItem>(rsp->dir_list()),
              rsp->finish_flag(), 0);
       });
}

void kxCirrolaSDK::fetchShareAlbumFile(const std::string& fileId, const std::string& pdirKey, uint64_t ownerUin,
                                       const std::string& rootKey, kxShareAlbumFileDone done) {
  if (m_core->Scripted("fetchShareAlbumFile", done)) return;
  cirrola::ShareDirFileMsgReq req;
  FillFileReq(&req, fileId, pdirKey, ownerUin, rootKey);
  Send(m_core.get(), 245223, kAlbum, req, KXOP_REQ(sharedirfilemsg), KXOP_RSP(sharedirfilemsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirFileMsgRsp> rsp) {
         if (code != 0) return done(nullptr, nullptr, false, code);
         // The file is copied, not released, because the completion also receives the whole
         // response and must still find the file in it.
         std::shared_ptr<cirrola::FileItem> file = rsp->has_file() ? CopyOf(rsp->file()) : nullptr;
         // Read before the response is moved into the call, since argument evaluation order is not
         // fixed and the pointer could already be empty.
         const bool finished = rsp->comment_finish_flag();
         done(std::move(file), std::move(rsp), finished, 0);
       });
}

void kxCirrolaSDK::fetchShareAlbumFileEXIF(const std::string& fileId, const std::string& pdirKey, uint64_t ownerUin,
                                           const std::string& rootKey,
                                           kxMessageDone<cirrola::ShareDirFileDetailMsgRsp> done) {
  cirrola::ShareDirFileDetailMsgReq req;
  // The command accepts several files, but this operation asks for one. The item belongs to the
  // request, so it must not be freed.
  cirrola::ShareDirSimpleFileItem* item = req.add_file_list();
  item->set_file_id(fileId);
  item->set_pdir_key(pdirKey);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  PassThrough(m_core.get(), "fetchShareAlbumFileEXIF", 245236, kAlbum, req, KXOP_REQ(sharedirfiledetailmsg),
              KXOP_RSP(sharedirfiledetailmsg), std::move(done));
}

// Sends the same request as fetchShareAlbumFile and keeps only the comments, so the file itself
// travels along unused. An empty list with code 0 means that there are no comments.
void kxCirrolaSDK::fetchShareAlbumFileComment(const std::string& fileId, const std::string& pdirKey,
                                              uint64_t ownerUin, const std::string& rootKey,
                                              kxShareAlbumCommentsDone done) {
  if (m_core->Scripted("fetchShareAlbumFileComment", done)) return;
  cirrola::ShareDirFileMsgReq req;
  FillFileReq(&req, fileId, pdirKey, ownerUin, rootKey);
  Send(m_core.get(), 245223, kAlbum, req, KXOP_REQ(sharedirfilemsg), KXOP_RSP(sharedirfilemsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirFileMsgRsp> rsp) {
         if (code != 0) return done(nullptr, false, code);
         done(ListOf<cirrola::ShareDirComment>(rsp->comment_list()), rsp->comment_finish_flag(), 0);
       });
}

void kxCirrolaSDK::addShareAlbumFileComment(const std::string& fileId, const std::string& pdirKey,
                                            uint64_t ownerUin, const std::string& comment,
                                            const std::string& replyCommentId, uint64_t replyUin,
                                            const std::string& replyNickname, kxTextDone done) {
  if (m_core->Scripted("addShareAlbumFileComment", done)) return;
  cirrola::ShareDirFileAddCommentMsgReq req;
  req.set_file_id(fileId);
  req.set_pdir_key(pdirKey);
  req.set_owner_uin(ownerUin);
  req.set_comment(comment);
  // mutable_reply creates the reply field as soon as it is called, so it must not be touched for a
  // plain comment. With an empty comment id, the reply uin and nickname are ignored whatever they
  // hold.
  if (!replyCommentId.empty()) {
    req.mutable_reply()->set_comment_id(replyCommentId);
    req.mutable_reply()->mutable_reply_user()->set_uin(replyUin);
    req.mutable_reply()->mutable_reply_user()->set_nickname(replyNickname);
  }
  Send(m_core.get(), 245224, kAlbum, req, KXOP_REQ(sharedirfileaddcommentmsg), KXOP_RSP(sharedirfileaddcommentmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirFileAddCommentMsgRsp> rsp) {
         // The id given to the new comment is what deleteShareAlbumFileComment needs later. On
         // failure it is an empty string.
         done(code == 0 ? rsp->comment_id() : std::string(), code);
       });
}

void kxCirrolaSDK::deleteShareAlbumFileComment(const std::string& fileId, const std::string& dirKey,
                                               uint64_t ownerUin, const std::string& commentId, kxCodeDone done) {
  cirrola::ShareDirFileDeleteCommentMsgReq req;
  req.set_file_id(fileId);
  req.set_dir_key(dirKey);
  // This request names the album by the owner's uin alone and has its own field for it, so
  // SetOwner does not apply.
  req.set_album_owner_uin(ownerUin);
  req.set_comment_id(commentId);
  CodeOnly(m_core.get(), "deleteShareAlbumFileComment", 245225, kAlbum, req, KXOP_REQ(sharedirfiledeletecommentmsg),
           KXOP_RSP(sharedirfiledeletecommentmsg), std::move(done));
}

// One command serves both directions: the flag is sent either way, true to like and false to take
// the like back.
void kxCirrolaSDK::likeShareAlbumFile(const std::string& fileId, const std::string& pdirKey, uint64_t ownerUin,
                                      bool like, kxCodeDone done) {
  cirrola::ShareDirFileLikeMsgReq req;
  req.set_file_id(fileId);
  req.set_pdir_key(pdirKey);
  req.set_owner_uin(ownerUin);
  req.set_like(like);
  CodeOnly(m_core.get(), "likeShareAlbumFile", 245226, kAlbum, req, KXOP_REQ(sharedirfilelikemsg),
           KXOP_RSP(sharedirfilelikemsg), std::move(done));
}

// The counts are of the folders and files deleted: all of the batch, or none.
void kxCirrolaSDK::deleteShareAlbumDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& pdirKey,
                                           uint64_t ownerUin, const std::string& rootKey, kxCountsDone done) {
  if (m_core->Scripted("deleteShareAlbumDirFile", done)) return;
  cirrola::ShareDirDirFileBatchDeleteMsgReq req;
  std::string ppdir, pdir;
  // Of the two keys obtained here only the grandparent key goes into the request. The parent
  // folder is the one the caller names in pdirKey.
  SourceKeys(dirs, files, &ppdir, &pdir);
  req.set_ppdir_key(ppdir);
  req.set_pdir_key(pdirKey);
  uint32_t dirCount = 0, fileCount = 0;
  if (dirs) {
    for (const auto& d : *dirs) {
      // Null entries are neither sent nor counted. Two folders of which one is null, plus three
      // files, are reported as 1 and 3 on success.
      if (!d) continue;
      req.add_dir_list()->CopyFrom(*d);
      ++dirCount;
    }
  }
  if (files) {
    for (const auto& f : *files) {
      if (!f) continue;
      req.add_file_list()->CopyFrom(*f);
      ++fileCount;
    }
  }
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  // The counts are captured by value because they describe the request; the answer is used only
  // for its code, and a failure reports 0 and 0.
  Send(m_core.get(), 245221, kAlbum, req, KXOP_REQ(sharedirdirfilebatchdeletemsg),
       KXOP_RSP(sharedirdirfilebatchdeletemsg),
       [dirCount, fileCount, done = std::move(done)](int32_t code,
                                                     std::shared_ptr<cirrola::ShareDirDirFileBatchDeleteMsgRsp>) {
         if (code != 0) return done(0, 0, code);
         done(dirCount, fileCount, 0);
       });
}

void kxCirrolaSDK::moveShareAlbumDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& dstPpdirKey,
                                         const std::string& dstPdirKey, uint64_t ownerUin,
                                         const std::string& rootKey, kxCodeDone done) {
  if (m_core->Scripted("moveShareAlbumDirFile", done)) return;
  cirrola::ShareDirDirFileBatchMoveMsgReq req;
  std::string ppdir, pdir;
  // The request has room for a single source folder, taken from the items themselves, so the items
  // of one call are expected to share the same parent. The copy operations below rest on the same
  // rule.
  SourceKeys(dirs, files, &ppdir, &pdir);
  req.set_src_ppdir_key(ppdir);
  req.set_src_pdir_key(pdir);
  AddBatchItems(&req, dirs, files, true);
  req.set_dst_ppdir_key(dstPpdirKey);
  req.set_dst_pdir_key(dstPdirKey);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  Send(m_core.get(), 245229, kAlbum, req, KXOP_REQ(sharedirdirfilebatchmovemsg), KXOP_RSP(sharedirdirfilebatchmovemsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirDirFileBatchMoveMsgRsp> rsp) {
         // The service answers for each item separately, so a nonzero code can stand for one
         // failed item while others were moved. Callers should reload the folders instead of
         // assuming that nothing changed.
         ItemsCode(code, rsp, done);
       });
}

namespace {

// One rename in an album: a folder (|dirKey| set) or a file.
void SendModify(kxCirrolaSDK::Core* core, const char* op, cirrola::ShareDirFileModifyMsgReq req, uint64_t ownerUin,
                const std::string& rootKey, kxCodeDone done) {
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  CodeOnly(core, op, 245228, kAlbum, req, KXOP_REQ(sharedirfilemodifymsg), KXOP_RSP(sharedirfilemodifymsg),
           std::move(done));
}

}  // namespace

// The item before the change tells the service which folder is meant; from the one after it, only
// the name is read. A different parent in the second item is therefore ignored: moving is the work
// of moveShareAlbumDirFile. A null item leaves its fields unset, and the request is still sent.
void kxCirrolaSDK::modifyShareAlbumDir(std::shared_ptr<cirrola::DirItem> before,
                                       std::shared_ptr<cirrola::DirItem> after, uint64_t ownerUin,
                                       const std::string& rootKey, kxCodeDone done) {
  cirrola::ShareDirFileModifyMsgReq req;
  req.set_modify_type(kModifyDir);
  if (before) {
    req.set_ppdir_key(before->ppdir_key());
    req.set_pdir_key(before->pdir_key());
    // Has to go with kModifyDir: the folder is identified by dir_key, where the file rename sets
    // file_id.
    req.set_dir_key(before->dir_key());
    req.set_src_filename(before->dir_name());
  }
  if (after) req.set_dst_filename(after->dir_name());
  SendModify(m_core.get(), "modifyShareAlbumDir", std::move(req), ownerUin, rootKey, std::move(done));
}

// Works like modifyShareAlbumDir, with the file's id and filename in place of the folder's key and
// name. Again only the new name is taken from the second item.
void kxCirrolaSDK::modifyShareAlbumFile(std::shared_ptr<cirrola::FileItem> before,
                                        std::shared_ptr<cirrola::FileItem> after, uint64_t ownerUin,
                                        const std::string& rootKey, kxCodeDone done) {
  cirrola::ShareDirFileModifyMsgReq req;
  req.set_modify_type(kModifyFile);
  if (before) {
    req.set_ppdir_key(before->ppdir_key());
    req.set_pdir_key(before->pdir_key());
    req.set_file_id(before->file_id());
    req.set_src_filename(before->filename());
  }
  if (after) req.set_dst_filename(after->filename());
  SendModify(m_core.get(), "modifyShareAlbumFile", std::move(req), ownerUin, rootKey, std::move(done));
}

// The album's own folder: its name is the album's name.
void kxCirrolaSDK::modifyShareDirDir(std::shared_ptr<cirrola::DirItem> before, std::shared_ptr<cirrola::DirItem> after,
                                     uint64_t ownerUin, const std::string& rootKey, kxCodeDone done) {
  // This is the album command, not the rename used for folders inside an album. It needs neither a
  // modify type nor the old name, because the folder key alone identifies the album.
  cirrola::ShareDirDirModifyMsgReq req;
  if (before) {
    req.set_dir_key(before->dir_key());
    req.set_pdir_key(before->pdir_key());
  }
  if (after) req.set_dir_name(after->dir_name());
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  CodeOnly(m_core.get(), "modifyShareDirDir", 245201, kAlbum, req, KXOP_REQ(sharedirdirmodifymsg),
           KXOP_RSP(sharedirdirmodifymsg), std::move(done));
}

// Copies out of an album, so the album is the source: the owner's uin is sent as src_owner_uin and
// again in the owner pair. The destination keys name a folder outside the album.
void kxCirrolaSDK::copyShareAlbumDirFileToCirrola(kxDirListPtr dirs, kxFileListPtr files,
                                                  const std::string& dstPpdirKey, const std::string& dstPdirKey,
                                                  uint64_t ownerUin, const std::string& rootKey, kxCodeDone done) {
  if (m_core->Scripted("copyShareAlbumDirFileToCirrola", done)) return;
  cirrola::ShareDirDirFileCopyToCirrolaMsgReq req;
  std::string ppdir, pdir;
  SourceKeys(dirs, files, &ppdir, &pdir);
  req.set_src_ppdir_key(ppdir);
  req.set_src_pdir_key(pdir);
  req.set_src_owner_uin(ownerUin);
  AddBatchItems(&req, dirs, files, true);
  req.set_dst_ppdir_key(dstPpdirKey);
  req.set_dst_pdir_key(dstPdirKey);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  Send(m_core.get(), 245231, kAlbum, req, KXOP_REQ(sharedirdirfilecopytocirrolamsg),
       KXOP_RSP(sharedirdirfilecopytocirrolamsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirDirFileCopyToCirrolaMsgRsp> rsp) {
         // As with a move, one failed item makes the whole call report its code, even if other
         // items were copied.
         ItemsCode(code, rsp, done);
       });
}

// The reverse of the copy above: the album is the destination, so the same ownerUin goes into
// dst_owner_uin. Passing the uin of the source's owner would point the request at the wrong album.
void kxCirrolaSDK::copyShareAlbumDirFileFromCirrola(kxDirListPtr dirs, kxFileListPtr files,
                                                    const std::string& dstPpdirKey, const std::string& dstPdirKey,
                                                    uint64_t ownerUin, const std::string& rootKey,
                                                    const std::string& batchId, const std::string& batchDesc,
                                                    kxCodeDone done) {
  if (m_core->Scripted("copyShareAlbumDirFileFromCirrola", done)) return;
  cirrola::ShareDirDirFileCopyFromCirrolaMsgReq req;
  std::string ppdir, pdir;
  SourceKeys(dirs, files, &ppdir, &pdir);
  req.set_src_ppdir_key(ppdir);
  req.set_src_pdir_key(pdir);
  AddBatchItems(&req, dirs, files, true);
  req.set_dst_ppdir_key(dstPpdirKey);
  req.set_dst_pdir_key(dstPdirKey);
  req.set_dst_owner_uin(ownerUin);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  // The batch info is set on every call, so empty strings are sent as a present but empty record.
  req.mutable_batch_info()->set_batch_id(batchId);
  req.mutable_batch_info()->set_batch_desc(batchDesc);
  Send(m_core.get(), 245230, kAlbum, req, KXOP_REQ(sharedirdirfilecopyfromcirrolamsg),
       KXOP_RSP(sharedirdirfilecopyfromcirrolamsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirDirFileCopyFromCirrolaMsgRsp> rsp) {
         ItemsCode(code, rsp, done);
       });
}

// ---- album feeds ----

void kxCirrolaSDK::fetchShareAlbumFeedList(kxCirrolaDataLoadType loadType, const std::string& localVersion,
                                           const std::string& dirKey, uint64_t feedOwnerUin,
                                           const std::string& rootKey, uint64_t ownerUin,
                                           kxMessageDone<cirrola::ShareDirFeedListMsgRsp> done) {
  // Two uins are involved: feedOwnerUin restricts or names the feed's owner in its own field,
  // while ownerUin belongs to the album. Swapping them compiles without a warning. Unlike the
  // album messages, the version is kept by the caller and passed in each time.
  cirrola::ShareDirFeedListMsgReq req;
  req.set_dir_key(dirKey);
  req.set_local_version(localVersion);
  req.set_load_type(loadType);
  req.set_feed_owner_uin(feedOwnerUin);
  req.set_support_pages(true);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  PassThrough(m_core.get(), "fetchShareAlbumFeedList", 245240, kAlbum, req, KXOP_REQ(sharedirfeedlistmsg),
              KXOP_RSP(sharedirfeedlistmsg), std::move(done));
}

void kxCirrolaSDK::fetchShareAlbumFeed(const std::string& feedId, kxShareAlbumFeedDone done) {
  if (m_core->Scripted("fetchShareAlbumFeed", done)) return;
  cirrola::ShareDirFeedMsgReq req;
  req.set_feed_id(feedId);
  Send(m_core.get(), 245241, kAlbum, req, KXOP_REQ(sharedirfeedmsg), KXOP_RSP(sharedirfeedmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirFeedMsgRsp> rsp) {
         if (code != 0) return done(nullptr, nullptr, false, code);
         // Copied so that the response passed beside it stays complete, as in fetchShareAlbumFile.
         std::shared_ptr<cirrola::ShareDirFeed> feed = rsp->has_feed() ? CopyOf(rsp->feed()) : nullptr;
         // If the answer has no feed, feed() returns the default message, so this reads false
         // instead of failing. It has to come before the response is moved.
         const bool finished = rsp->feed().comment_finish_flag();
         done(std::move(feed), std::move(rsp), finished, 0);
       });
}

void kxCirrolaSDK::fetchShareAlbumFeedFileList(const std::string& feedId, const std::string& localVersion,
                                               kxShareAlbumFeedFilesDone done) {
  if (m_core->Scripted("fetchShareAlbumFeedFileList", done)) return;
  cirrola::ShareDirFeedFilelistMsgReq req;
  req.set_feed_id(feedId);
  req.set_local_version(localVersion);
  Send(m_core.get(), 245247, kAlbum, req, KXOP_REQ(sharedirfeedfilelistmsg), KXOP_RSP(sharedirfeedfilelistmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirFeedFilelistMsgRsp> rsp) {
         // Declared ahead of the check so that the failure path can pass an empty version too.
         std::string version;
         if (code != 0) return done(nullptr, nullptr, version, false, code);
         // The caller sends this back as localVersion to continue the list; nothing is remembered
         // here between calls.
         version = rsp->server_version();
         done(ListOf<cirrola::DirItem>(rsp->dir_list()), ListOf<cirrola::FileItem>(rsp->file_list()), version,
              rsp->finish_flag(), 0);
       });
}

void kxCirrolaSDK::deleteShareAlbumFeed(const std::string& feedId, uint64_t ownerUin, const std::string& rootKey,
                                        kxCodeDone done) {
  cirrola::ShareDirFeedDeleteMsgReq req;
  req.set_feed_id(feedId);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  CodeOnly(m_core.get(), "deleteShareAlbumFeed", 245246, kAlbum, req, KXOP_REQ(sharedirfeeddeletemsg),
           KXOP_RSP(sharedirfeeddeletemsg), std::move(done));
}

// The feed id stands for all of the feed's content, so no items are listed and only the
// destination's parent key is given. The result is one code for the whole feed, without the item
// check of the batch copies.
void kxCirrolaSDK::copyShareAlbumFeedToCirrola(const std::string& feedId, const std::string& dstPdirKey,
                                               uint64_t ownerUin, const std::string& rootKey, kxCodeDone done) {
  cirrola::ShareDirFeedCopyToCirrolaMsgReq req;
  req.set_feed_id(feedId);
  req.set_dst_pdir_key(dstPdirKey);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  CodeOnly(m_core.get(), "copyShareAlbumFeedToCirrola", 245248, kAlbum, req, KXOP_REQ(sharedirfeedcopytocirrolamsg),
           KXOP_RSP(sharedirfeedcopytocirrolamsg), std::move(done));
}

void kxCirrolaSDK::fetchShareAlbumFeedComment(const std::string& feedId, kxShareAlbumCommentsDone done) {
  if (m_core->Scripted("fetchShareAlbumFeedComment", done)) return;
  cirrola::ShareDirFeedMsgReq req;
  req.set_feed_id(feedId);
  Send(m_core.get(), 245241, kAlbum, req, KXOP_REQ(sharedirfeedmsg), KXOP_RSP(sharedirfeedmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirFeedMsgRsp> rsp) {
         if (code != 0) return done(nullptr, false, code);
         // Reads through feed() without a presence test: a missing feed gives an empty list and
         // false, with code 0. The request is that of fetchShareAlbumFeed, of which only the
         // comments are kept.
         done(ListOf<cirrola::ShareDirComment>(rsp->feed().comment_list()), rsp->feed().comment_finish_flag(), 0);
       });
}

void kxCirrolaSDK::addShareAlbumFeedComment(const std::string& feedId, const std::string& comment,
                                            const std::string& replyCommentId, uint64_t replyUin,
                                            const std::string& replyNickname, uint64_t ownerUin,
                                            const std::string& rootKey, kxTextDone done) {
  if (m_core->Scripted("addShareAlbumFeedComment", done)) return;
  cirrola::ShareDirFeedAddCommentMsgReq req;
  req.set_feed_id(feedId);
  req.set_comment(comment);
  // Same rule as for file comments: the reply exists only when a comment id is given, since the
  // first mutable_reply call would already mark it as present.
  if (!replyCommentId.empty()) {
    req.mutable_reply()->set_comment_id(replyCommentId);
    req.mutable_reply()->mutable_reply_user()->set_uin(replyUin);
    req.mutable_reply()->mutable_reply_user()->set_nickname(replyNickname);
  }
  // Feed comments carry the full owner pair, uin and root key, where file comments send just the
  // owner's uin.
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  Send(m_core.get(), 245242, kAlbum, req, KXOP_REQ(sharedirfeedaddcommentmsg), KXOP_RSP(sharedirfeedaddcommentmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ShareDirFeedAddCommentMsgRsp> rsp) {
         done(code == 0 ? rsp->comment_id() : std::string(), code);
       });
}

void kxCirrolaSDK::deleteShareAlbumFeedComment(const std::string& feedId, const std::string& commentId,
                                               uint64_t ownerUin, const std::string& rootKey, kxCodeDone done) {
  cirrola::ShareDirFeedDeleteCommentMsgReq req;
  req.set_feed_id(feedId);
  req.set_comment_id(commentId);
  SetOwner(req.mutable_owner(), ownerUin, rootKey);
  CodeOnly(m_core.get(), "deleteShareAlbumFeedComment", 245243, kAlbum, req, KXOP_REQ(sharedirfeeddeletecommentmsg),
           KXOP_RSP(sharedirfeeddeletecommentmsg), std::move(done));
}

// The feed id is enough here; no owner is sent, unlike when a feed is deleted or its comments are
// changed.
void kxCirrolaSDK::likeShareAlbumFeed(const std::string& feedId, bool like, kxCodeDone done) {
  cirrola::ShareDirFeedLikeMsgReq req;
  req.set_feed_id(feedId);
  req.set_like(like);
  CodeOnly(m_core.get(), "likeShareAlbumFeed", 245244, kAlbum, req, KXOP_REQ(sharedirfeedlikemsg),
           KXOP_RSP(sharedirfeedlikemsg), std::move(done));
}
