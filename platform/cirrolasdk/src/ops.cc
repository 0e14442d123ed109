// The drive operations: each builds its request in the envelope, sends it
// through the instance's core and turns the answer into its completion's
// values where the answer arrives. Local-store operations read the store on
// the worker thread; what an answer writes there is queued before its
// completion is called and written after, in one transaction.
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "ops_batch.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"
#include "walk_book.h"

namespace {

using cirrola::ReqMsgBody;
using cirrola::RspMsgBody;

// The shared helpers of operations whose request and answer are one command's bodies.
#define KX_REQ KXOP_REQ
// Each ExchangeFor call names its answer body through this macro; KX_REQ appears only beside it in
// PassThrough calls. Both are undefined again at the end of the file, so neither name is usable
// below that point.
#define KX_RSP KXOP_RSP
using kxops::AddBatchItems;
using kxops::EnvelopeWith;
using kxops::PassThrough;
using kxops::SourceKeys;

// Counts the entries whose own retcode is 0. An answer can succeed as a whole while single items
// in it failed: retcodes 0, 5, 0 give 2. An empty list gives 0.
template <class Item>
uint32_t Succeeded(const google::protobuf::RepeatedPtrField<Item>& results) {
  uint32_t n = 0;
  for (const Item& r : results) n += r.retcode() == 0 ? 1 : 0;
  return n;
}

// Shared by copyDirFile and moveDirFile, whose request types offer the same setters; a template is
// needed because the two messages are otherwise unrelated types.
template <class Batch>
void FillBatch(Batch* req, const kxDirListPtr& dirs, const kxFileListPtr& files, const std::string& ppdirKey,
               const std::string& pdirKey) {
  std::string ppdir, pdir;
  // One source pair is worked out from the two lists and set once for the whole request, however
  // many items the batch holds. The target pair comes from the caller unchanged.
  SourceKeys(dirs, files, &ppdir, &pdir);
  req->set_src_ppdir_key(ppdir);
  req->set_src_pdir_key(pdir);
  req->set_dst_ppdir_key(ppdirKey);
  req->set_dst_pdir_key(pdirKey);
  AddBatchItems(req, dirs, files);
}

// Only the directory key is set; every other field of the request stays at its default. All
// listings in this file start from this envelope, so a field added here changes every one of them.
std::shared_ptr<cirrola::MsgBody> ListingEnvelope(const std::string& dirKey) {
  auto envelope = NewEnvelope();
  envelope->mutable_reqmsg_body()->mutable_diskdirfileinfolistmsgreq_body()->set_dir_key(dirKey);
  return envelope;
}

// Sent by List alone, so the directory fetches, the counts and the tree walk all use this one
// command.
constexpr int32_t kList = 2222;
using kxops::kDiskGet;
using kxops::kDiskManage;
using kxops::kDiskRecycle;
using kxops::kLibGet;

using ListingDone = std::function<void(int32_t, std::shared_ptr<cirrola::DiskDirFileInfoListMsgRsp>)>;

// Lists one directory and keeps what came in the local store. The store's
// writes read the answer while |done| may still be reading it: |done| never
// changes it.
void List(kxCirrolaSDK::Core* core, const std::string& dirKey, ListingDone done) {
  // A listing is one request and one answer. finish_flag is not looked at here; callers that care
  // about it pass it on from the answer.
  core->ExchangeFor<cirrola::DiskDirFileInfoListMsgRsp>(
      ListingEnvelope(dirKey), kList, kDiskGet, KX_RSP(diskdirfileinfolistmsg),
      [core, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileInfoListMsgRsp> rsp) {
        // On failure the answer is not touched, nothing is stored and |done| gets a null answer.
        // Callers therefore have to check the code before they dereference |rsp|.
        if (code != 0) return done(code, nullptr);
        // The two callbacks capture differently on purpose. The writes run later, so they hold
        // their own reference to the answer; the completion captures by reference and is valid
        // only while this handler is still running.
        core->StoreAnswer(
            [rsp](LocalStore* store) {
              for (const auto& d : rsp->diritem_items()) store->PutDir(d);
              for (const auto& f : rsp->fileitem_items()) store->PutFile(f);
              if (rsp->has_cur_dir_item()) store->PutDir(rsp->cur_dir_item());
            },
            [&] { done(0, rsp); });
      });
}

// Copies every entry instead of pointing into the answer. The caller may keep or change the copies
// without disturbing the store's writes, which still read the answer after the completion has been
// called.
kxDirListPtr DirsOf(const cirrola::DiskDirFileInfoListMsgRsp& rsp) {
  auto list = std::make_shared<kxDirList>();
  for (const auto& d : rsp.diritem_items()) list->push_back(std::make_shared<cirrola::DirItem>(d));
  return list;
}
// Copies for the same reason as DirsOf. An answer without files gives an empty list, not a null
// one.
kxFileListPtr FilesOf(const cirrola::DiskDirFileInfoListMsgRsp& rsp) {
  auto list = std::make_shared<kxFileList>();
  for (const auto& f : rsp.fileitem_items()) list->push_back(std::make_shared<cirrola::FileItem>(f));
  return list;
}

// Common body of the operations that answer a file query from the local store alone, without any
// request. |minimum| carries a size for fetchLargeFiles; the other two callers pass 0.
void StoreFiles(kxCirrolaSDK::Core* core, const char* op, LocalStore::FileQuery query, int64_t minimum,
                kxFileListDone done) {
  // Has to come before the capture below, which moves |done| away.
  if (core->Scripted(op, done)) return;
  core->WithStore([query, minimum, done = std::move(done)](LocalStore* store) {
    auto list = std::make_shared<kxFileList>();
    // A failed read reports a null list with kxErrLocalStore. A read that succeeds but finds
    // nothing reports an empty list with code 0, so callers can tell the two apart.
    if (!store->Files(query, minimum, list.get())) return done(nullptr, kxErrLocalStore);
    done(std::move(list), 0);
  });
}

}  // namespace

// ---- File and directory operations ----

void kxCirrolaSDK::copyDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& ppdirKey,
                               const std::string& pdirKey, kxCountsFlagDone done) {
  // Asked before anything is built: when it returns true the operation ends here and no request
  // goes out. Every operation that builds its own request starts with this check, each under its
  // own name.
  if (m_core->Scripted("copyDirFile", done)) return;
  auto envelope = NewEnvelope();
  FillBatch(envelope->mutable_reqmsg_body()->mutable_diskdirfilebatchcopymsgreq_body(), dirs, files, ppdirKey,
            pdirKey);
  m_core->ExchangeFor<cirrola::DiskDirFileBatchCopyMsgRsp>(
      envelope, 2631, kDiskManage, KX_RSP(diskdirfilebatchcopymsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileBatchCopyMsgRsp> rsp) {
        if (code != 0) return done(0, 0, false, code);
        // Code 0 means the exchange worked, not that every item was copied. With three files of
        // which one has a non-zero retcode, the caller sees 2 files and code 0 and has to compare
        // with what it asked for. The flag is the answer's is_async_copy, handed on as it is.
        done(Succeeded(rsp->dir_list()), Succeeded(rsp->file_list()), rsp->is_async_copy(), 0);
      });
}

// Works like copyDirFile with the move request, and without a flag in its completion. The caller
// learns how many items succeeded, not which ones failed.
void kxCirrolaSDK::moveDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& ppdirKey,
                               const std::string& pdirKey, kxCountsDone done) {
  if (m_core->Scripted("moveDirFile", done)) return;
  auto envelope = NewEnvelope();
  FillBatch(envelope->mutable_reqmsg_body()->mutable_diskdirfilebatchmovemsgreq_body(), dirs, files, ppdirKey,
            pdirKey);
  m_core->ExchangeFor<cirrola::DiskDirFileBatchMoveMsgRsp>(
      envelope, 2618, kDiskManage, KX_RSP(diskdirfilebatchmovemsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileBatchMoveMsgRsp> rsp) {
        if (code != 0) return done(0, 0, code);
        done(Succeeded(rsp->dir_list()), Succeeded(rsp->file_list()), 0);
      });
}

void kxCirrolaSDK::deleteDirFile(kxDirListPtr dirs, kxFileListPtr files, kxCountsDone done) {
  if (m_core->Scripted("deleteDirFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskdirfilebatchdeleteexmsgreq_body();
  // Unlike copy and move, this request gets no source or target pair of its own; the batch items
  // are all it carries.
  AddBatchItems(req, dirs, files);
  // The answer's handler needs the core to reach the local store. It captures this plain pointer,
  // not the SDK object.
  Core* core = m_core.get();
  m_core->ExchangeFor<cirrola::DiskDirFileBatchDeleteExMsgRsp>(
      envelope, 2509, "disk_delete", KX_RSP(diskdirfilebatchdeleteexmsg),
      [core, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileBatchDeleteExMsgRsp> rsp) {
        if (code != 0) return done(0, 0, code);
        // Only items the server reports as deleted leave the local store; an item with a non-zero
        // retcode stays there. For directory retcodes 0 and 7 the first is removed, the second is
        // kept, and the completion gets a directory count of 1.
        core->StoreAnswer(
            [rsp](LocalStore* store) {
              for (const auto& r : rsp->dir_list()) {
                if (r.retcode() == 0) store->RemoveDir(r.dir_key());
              }
              for (const auto& r : rsp->file_list()) {
                if (r.retcode() == 0) store->RemoveFile(r.file_id());
              }
            },
            [&] { done(Succeeded(rsp->dir_list()), Succeeded(rsp->file_list()), 0); });
      });
}

namespace {
// Fills one file's copy entry, for the list copy as well as for the single copy. The file's own
// pdir_key is the source, so files from different directories can share one batch.
void FillCopy(cirrola::DiskFileCopyMsgReq* req, const cirrola::FileItem& file, const std::string& pdirKey) {
  req->set_src_pdir_key(file.pdir_key());
  req->set_file_id(file.file_id());
  // Neither caller is given a value for this key, so it goes out empty.
  req->set_dst_ppdir_key(std::string());
  req->set_dst_pdir_key(pdirKey);
  req->set_src_filename(file.filename());
  // Source and target names are equal: the request asks for the copy under the file's present
  // name.
  req->set_dst_filename(file.filename());
}
}  // namespace

void kxCirrolaSDK::copyFileListToDir(kxFileListPtr files, const std::string& pdirKey, kxFileListDone done) {
  if (m_core->Scripted("copyFileListToDir", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfilebatchcopymsgreq_body();
  if (files) {
    for (const auto& f : *files) {
      // Null entries are skipped, so the request may hold fewer files than the caller's list. A
      // null or empty list still sends a request, with no files in it.
      if (f) FillCopy(req->add_file_list(), *f, pdirKey);
    }
  }
  m_core->ExchangeFor<cirrola::DiskFileBatchCopyMsgRsp>(
      envelope, 2604, kDiskManage, KX_RSP(diskfilebatchcopymsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskFileBatchCopyMsgRsp> rsp) {
        if (code != 0) return done(nullptr, code);
        auto list = std::make_shared<kxFileList>();
        // Builds one entry per result, in the answer's order, and keeps a null where a result
        // brought no file item. Dropping the nulls would shift later entries, so callers have to
        // test each pointer. The per-file retcode is not passed on.
        for (const auto& r : rsp->file_list()) {
          list->push_back(r.has_file_item() ? std::make_shared<cirrola::FileItem>(r.file_item()) : nullptr);
        }
        done(std::move(list), 0);
      });
}

void kxCirrolaSDK::copyFileToDir(std::shared_ptr<cirrola::FileItem> file, const std::string& pdirKey,
                                 kxFileDone done) {
  if (m_core->Scripted("copyFileToDir", done)) return;
  auto envelope = NewEnvelope();
  // With a null |file| the else branch still calls the mutable accessor, which creates the body.
  // The request then goes out with this command's body present but empty.
  if (file) FillCopy(envelope->mutable_reqmsg_body()->mutable_diskfilecopymsgreq_body(), *file, pdirKey);
  else envelope->mutable_reqmsg_body()->mutable_diskfilecopymsgreq_body();
  m_core->ExchangeFor<cirrola::DiskFileCopyMsgRsp>(
      envelope, 2603, kDiskManage, KX_RSP(diskfilecopymsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskFileCopyMsgRsp> rsp) {
        // The single copy reports its own result inside the answer, so a non-zero retcode is
        // raised to the operation's code: code 0 with retcode 5 ends as a null file and 5. The
        // code is tested first because |rsp| may only be read after a successful exchange.
        if (code == 0 && rsp->retcode() != 0) code = rsp->retcode();
        if (code != 0) return done(nullptr, code);
        // Success without a file item gives a null file with code 0, so a zero code alone does not
        // promise a file.
        done(rsp->has_file_item() ? std::make_shared<cirrola::FileItem>(rsp->file_item()) : nullptr, 0);
      });
}

void kxCirrolaSDK::createDir(const std::string& pdirKey, const std::string& name, kxDirDone done) {
  if (m_core->Scripted("createDir", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskdircreatemsgreq_body();
  req->set_ppdir_key(std::string());
  req->set_pdir_key(pdirKey);
  req->set_dir_name(name);
  m_core->ExchangeFor<cirrola::DiskDirCreateMsgRsp>(
      envelope, 2614, kDiskManage, KX_RSP(diskdircreatemsg),
      [pdirKey, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirCreateMsgRsp> rsp) {
        if (code != 0) return done(nullptr, code);
        // The answer is not a DirItem, so one is put together from its separate fields. Fields not
        // set below stay at their defaults.
        auto dir = std::make_shared<cirrola::DirItem>();
        dir->set_dir_key(rsp->dir_key());
        dir->set_dir_name(rsp->dir_name());
        dir->set_dir_ctime(static_cast<int64_t>(rsp->dir_ctime()));
        dir->set_dir_mtime(static_cast<int64_t>(rsp->dir_mtime()));
        // Falls back to the key the caller asked for when the answer names none; |pdirKey| is
        // captured for this alone.
        dir->set_pdir_key(rsp->has_pdir_key() ? rsp->pdir_key() : pdirKey);
        // Copied only when present, because calling the mutable accessor would by itself mark the
        // field as set on the new item.
        if (rsp->has_cirrola_team_dir_info()) *dir->mutable_cirrola_team_dir_info() = rsp->cirrola_team_dir_info();
        done(std::move(dir), 0);
      });
}

// Takes the request as the caller filled it and hands back the raw answer, where the other
// overload builds a DirItem. It goes by the name "createDirReqRsp", which keeps the two overloads
// apart in the scripted check.
void kxCirrolaSDK::createDir(const cirrola::DiskDirCreateMsgReq& req,
                             kxMessageDone<cirrola::DiskDirCreateMsgRsp> done) {
  PassThrough(m_core.get(), "createDirReqRsp", 2614, kDiskManage, req, KX_REQ(diskdircreatemsg),
              KX_RSP(diskdircreatemsg), std::move(done));
}

// A rename only: |before| supplies the keys and the old name, and of |after| nothing but the name
// is read. Other differences between the two items are not sent.
void kxCirrolaSDK::modifyDir(const cirrola::DirItem& before, const cirrola::DirItem& after, kxCodeDone done) {
  if (m_core->Scripted("modifyDir", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskdirattrmodifymsgreq_body();
  req->set_ppdir_key(before.ppdir_key());
  req->set_pdir_key(before.pdir_key());
  req->set_dir_key(before.dir_key());
  req->set_src_dir_name(before.dir_name());
  req->set_dst_dir_name(after.dir_name());
  m_core->ExchangeFor<cirrola::DiskDirAttrModifyMsgRsp>(
      envelope, 2615, kDiskManage, KX_RSP(diskdirattrmodifymsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirAttrModifyMsgRsp>) { done(code); });
}

void kxCirrolaSDK::modifyFile(std::shared_ptr<cirrola::FileItem> before, std::shared_ptr<cirrola::FileItem> after,
                              kxCodeDone done) {
  if (m_core->Scripted("modifyFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfilerenamemsgreq_body();
  // Stands in for a null |before|, so the keys and the old name go out empty instead of a null
  // pointer being read. |b| refers to one of the two objects without copying, so |none| has to
  // live as long as |b| is used.
  cirrola::FileItem none;
  const cirrola::FileItem& b = before ? *before : none;
  req->set_ppdir_key(b.ppdir_key());
  req->set_pdir_key(b.pdir_key());
  req->set_file_id(b.file_id());
  req->set_src_filename(b.filename());
  // A null |after| sends an empty new name; the request is still made.
  req->set_filename(after ? after->filename() : std::string());
  m_core->ExchangeFor<cirrola::DiskFileRenameMsgRsp>(
      envelope, 2605, kDiskManage, KX_RSP(diskfilerenamemsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskFileRenameMsgRsp>) { done(code); });
}

void kxCirrolaSDK::decompressFile(const cirrola::FileItem& archive, const cirrola::DirItem& target,
                                  const std::string& text, kxCodeTextDone done) {
  if (m_core->Scripted("decompressFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfiledecompressmsgreq_body();
  req->set_src_pdir_key(archive.pdir_key());
  req->set_src_file_id(archive.file_id());
  // The target directory is itself the place to unpack into, so its dir_key becomes the
  // destination's pdir_key and its pdir_key moves up to ppdir_key. Passing target.pdir_key() here
  // would unpack one level too high.
  req->set_dst_pdir_key(target.dir_key());
  req->set_dst_ppdir_key(target.pdir_key());
  m_core->ExchangeFor<cirrola::DiskFileDecompressMsgRsp>(
      envelope, 2626, kDiskManage, KX_RSP(diskfiledecompressmsg),
      [text, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskFileDecompressMsgRsp>) {
        // |text| is not part of the request. It is kept by the handler and returned to the caller
        // on success; on failure the caller gets an empty string.
        done(code, code == 0 ? text : std::string());
      });
}

void kxCirrolaSDK::queryDecompress(const cirrola::DiskFileDecompressQueryExMsgReq& req,
                                   kxMessageDone<cirrola::DiskFileDecompressQueryExMsgRsp> done) {
  PassThrough(m_core.get(), "queryDecompress", 2228, kDiskGet, req, KX_REQ(diskfiledecompressqueryexmsg),
              KX_RSP(diskfiledecompressqueryexmsg), std::move(done));
}

void kxCirrolaSDK::starFile(kxFileListPtr files, bool star, kxCodeDone done) {
  if (m_core->Scripted("starFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfilestarsetmsgreq_body();
  // One flag covers the whole request, so files to be starred and files to be unstarred need
  // separate calls.
  req->set_add_star(star);
  if (files) {
    for (const auto& f : *files) {
      // Null entries are left out. A null list gives a request with the flag and no files.
      if (!f) continue;
      auto* item = req->add_file();
      item->set_ppdir_key(f->ppdir_key());
      item->set_pdir_key(f->pdir_key());
      item->set_file_id(f->file_id());
      item->set_filename(f->filename());
    }
  }
  m_core->ExchangeFor<cirrola::DiskFileStarSetMsgRsp>(
      envelope, 2625, kDiskManage, KX_RSP(diskfilestarsetmsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskFileStarSetMsgRsp>) { done(code); });
}

// Takes the list by reference, so only its entries can be null, and those are skipped. |operation|
// goes into the request unchanged, and the completion gets just the code.
void kxCirrolaSDK::notifyUserOperate(int32_t operation, const kxFileList& files, kxCodeDone done) {
  if (m_core->Scripted("notifyUserOperate", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_useroperatenotifymsgreq_body();
  req->set_op_type(operation);
  for (const auto& f : files) {
    if (!f) continue;
    auto* item = req->add_file_list();
    item->set_ppdir_key(f->ppdir_key());
    item->set_pdir_key(f->pdir_key());
    item->set_file_id(f->file_id());
    item->set_filename(f->filename());
  }
  m_core->ExchangeFor<cirrola::UserOperateNotifyMsgRsp>(
      envelope, 27050, "recent_feed", KX_RSP(useroperatenotifymsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::UserOperateNotifyMsgRsp>) { done(code); });
}

// For the pass-through operations the number, the service, the request type and the two body
// macros have to belong to the same command. When adding one, change them together.
void kxCirrolaSDK::copyFromOtherCloud(const cirrola::DiskFileCopyFromOtherBidMsgReq& req,
                                      kxMessageDone<cirrola::DiskFileCopyFromOtherBidMsgRsp> done) {
  PassThrough(m_core.get(), "copyFromOtherCloud", 2609, kDiskManage, req, KX_REQ(diskfilecopyfromotherbidmsg),
              KX_RSP(diskfilecopyfromotherbidmsg), std::move(done));
}

void kxCirrolaSDK::copyToOtherCloud(const cirrola::DiskFileCopyToOtherBidMsgReq& req,
                                    kxMessageDone<cirrola::DiskFileCopyToOtherBidMsgRsp> done) {
  PassThrough(m_core.get(), "copyToOtherCloud", 2611, kDiskManage, req, KX_REQ(diskfilecopytootherbidmsg),
              KX_RSP(diskfilecopytootherbidmsg), std::move(done));
}

void kxCirrolaSDK::clearRecycleItem(const cirrola::DiskRecycleDirFileClearMsgReq& req,
                                    kxMessageDone<cirrola::DiskRecycleDirFileClearMsgRsp> done) {
  PassThrough(m_core.get(), "clearRecycleItem", 2710, kDiskRecycle, req, KX_REQ(diskrecycledirfileclearmsg),
              KX_RSP(diskrecycledirfileclearmsg), std::move(done));
}

void kxCirrolaSDK::restoreRecycleItem(const cirrola::DiskRecycleDirFileBatchRestoreMsgReq& req,
                                      kxMessageDone<cirrola::DiskRecycleDirFileBatchRestoreMsgRsp> done) {
  PassThrough(m_core.get(), "restoreRecycleItem", 2708, kDiskRecycle, req,
              KX_REQ(diskrecycledirfilebatchrestoremsg), KX_RSP(diskrecycledirfilebatchrestoremsg), std::move(done));
}

// ---- Listings ----

void kxCirrolaSDK::fetchDir(const std::string& dirKey, kxDirDone done) {
  if (m_core->Scripted("fetchDir", done)) return;
  List(m_core.get(), dirKey, [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileInfoListMsgRsp> rsp) {
    if (code != 0) return done(nullptr, code);
    // A listing that succeeds without a cur_dir_item gives a null directory with code 0.
    done(rsp->has_cur_dir_item() ? std::make_shared<cirrola::DirItem>(rsp->cur_dir_item()) : nullptr, 0);
  });
}

void kxCirrolaSDK::fetchDirFileList(const std::string& dirKey, kxDirFileListDone done) {
  if (m_core->Scripted("fetchDirFileList", done)) return;
  List(m_core.get(), dirKey, [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileInfoListMsgRsp> rsp) {
    if (code != 0) return done(nullptr, nullptr, false, kxCirrolaDataFromNetwork, code);
    // The origin is given as the network because List asks the server each time; the local store
    // is written by it but not read. The caller receives copies of the entries.
    done(DirsOf(*rsp), FilesOf(*rsp), rsp->finish_flag(), kxCirrolaDataFromNetwork, 0);
  });
}

void kxCirrolaSDK::fetchDirFileListFullFromNetwork(const std::string& dirKey, kxDirListFullDone done) {
  if (m_core->Scripted("fetchDirFileListFullFromNetwork", done)) return;
  List(m_core.get(), dirKey,
       [dirKey, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileInfoListMsgRsp> rsp) {
         kxDirListResult record;
         // On failure the caller gets the default record, without lists, together with the key it
         // asked for.
         if (code != 0) return done(record, dirKey, false, code);
         record.text = rsp->server_version();
         // finish_flag is reported twice, here and as the completion's third argument, and the two
         // have to agree.
         record.first = rsp->finish_flag();
         record.second = false;
         record.firstList = FilesOf(*rsp);
         record.firstDirList = DirsOf(*rsp);
         if (rsp->has_cur_dir_item()) record.dir = std::make_shared<cirrola::DirItem>(rsp->cur_dir_item());
         done(record, dirKey, rsp->finish_flag(), 0);
       });
}

namespace {
// One walk of a directory tree, one listing at a time; each answer asks for
// the next listing.
struct TreeWalk : std::enable_shared_from_this<TreeWalk> {
  // The book starts out with the root's key, so the first Next has a directory to list.
  TreeWalk(kxCirrolaSDK::Core* c, const std::string& r, kxDirListRecursiveDone d)
      : core(c), root(r), done(std::move(d)), book(r) {}
  kxCirrolaSDK::Core* core;
  std::string root;
  kxDirListRecursiveDone done;
  // Holds the walk's progress: Next takes the next key from it, each answer is added to it, and
  // its record becomes the final result. Only one listing is out at a time, so answers reach it
  // one after another.
  kxops::WalkBook book;

  // Lists one directory, then calls itself from the answer's handler until the book has no key
  // left or something fails. Each of those endings calls |done| and asks for nothing more, so the
  // completion is called once per walk.
  void Next() {
    std::string key;
    if (!book.Take(&key)) return done(root, book.record(), true, kxCirrolaDataFromNetwork, 0);
    // The pending handler owns the walk through this reference. Nothing else keeps it between two
    // listings, so capturing plain |this| would leave the handler with a destroyed object.
    auto self = shared_from_this();
    List(core, key, [self](int32_t code, std::shared_ptr<cirrola::DiskDirFileInfoListMsgRsp> rsp) {
      // The answer is added only after a successful exchange. Add returns a code of its own, and a
      // non-zero one stops the walk just like a failed request.
      if (code == 0) code = self->book.Add(*rsp);
      // A failure anywhere gives up the whole result: the caller gets an empty record, not the
      // part gathered so far. Listings that had already arrived were still handed to the local
      // store by List.
      if (code != 0) return self->done(self->root, kxDirListResult(), false, kxCirrolaDataFromNetwork, code);
      self->Next();
    });
  }
};
}  // namespace

void kxCirrolaSDK::fetchDirFileListRecursively(const std::string& dirKey, kxDirListRecursiveDone done) {
  if (m_core->Scripted("fetchDirFileListRecursively", done)) return;
  // The walk has to be created by make_shared because Next calls shared_from_this. This temporary
  // pointer is gone when the statement ends; from then on the pending handler holds the walk.
  std::make_shared<TreeWalk>(m_core.get(), dirKey, std::move(done))->Next();
}

void kxCirrolaSDK::fetchDirPathFromNetwork(const cirrola::LibDirPathGetMsgReq& req,
                                           kxMessageDone<cirrola::LibDirPathGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchDirPathFromNetwork", 26150, kLibGet, req, KX_REQ(libdirpathgetmsg),
              KX_RSP(libdirpathgetmsg), std::move(done));
}

void kxCirrolaSDK::fetchDirSubItemCount(const std::string& dirKey, kxCountDone done) {
  if (m_core->Scripted("fetchDirSubItemCount", done)) return;
  List(m_core.get(), dirKey, [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileInfoListMsgRsp> rsp) {
    if (code != 0) return done(0, code);
    // Counts the direct entries of the one answer, directories and files together: 2 directories
    // and 5 files give 7. Nothing below them is opened.
    done(static_cast<uint32_t>(rsp->diritem_items_size() + rsp->fileitem_items_size()), 0);
  });
}

// Takes the same listing as fetchDirSubItemCount but keeps the two counts apart and adds
// finish_flag. A failure reports false and zero counts, so the code has to be checked before a
// zero is taken for an empty directory.
void kxCirrolaSDK::subDirFileCounts(const std::string& dirKey, kxSubCountsDone done) {
  if (m_core->Scripted("subDirFileCounts", done)) return;
  List(m_core.get(), dirKey,
       [dirKey, done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskDirFileInfoListMsgRsp> rsp) {
         if (code != 0) return done(false, dirKey, 0, 0, code);
         done(rsp->finish_flag(), dirKey, static_cast<uint32_t>(rsp->diritem_items_size()),
              static_cast<uint32_t>(rsp->fileitem_items_size()), 0);
       });
}

// Gets the keys from a single command of its own instead of walking the tree, and keeps only
// dir_key of each entry. An answer without directories gives an empty list with code 0.
void kxCirrolaSDK::fetchAllSubDirkeyList(const std::string& dirKey, kxStringListDone done) {
  if (m_core->Scripted("fetchAllSubDirkeyList", done)) return;
  auto envelope = NewEnvelope();
  envelope->mutable_reqmsg_body()->mutable_libgetdirlistmsgreq_body()->set_dir_key(dirKey);
  m_core->ExchangeFor<cirrola::LibGetDirListMsgRsp>(
      envelope, 26253, kLibGet, KX_RSP(libgetdirlistmsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::LibGetDirListMsgRsp> rsp) {
        if (code != 0) return done(nullptr, code);
        auto keys = std::make_shared<kxStringList>();
        for (const auto& d : rsp->dir_list()) keys->push_back(d.dir_key());
        done(std::move(keys), 0);
      });
}

namespace {
void AddQueried(cirrola::DiskFileBatchQueryMsgReq* req, const cirrola::FileItem& f) {
  auto* item = req->add_file_list();
  item->set_file_id(f.file_id());
  item->set_filename(f.filename());
  item->set_pdir_key(f.pdir_key());
  item->set_ppdir_key(f.ppdir_key());
}
}  // namespace

void kxCirrolaSDK::fetchFile(const std::string& pdirKey, const std::string& fileId, kxFileDone done) {
  if (m_core->Scripted("fetchFile", done)) return;
  auto envelope = NewEnvelope();
  // Uses the batch query with a single entry holding only the id and pdir_key; the file's name is
  // not known here and stays unset.
  auto* item = envelope->mutable_reqmsg_body()->mutable_diskfilebatchquerymsgreq_body()->add_file_list();
  item->set_file_id(fileId);
  item->set_pdir_key(pdirKey);
  m_core->ExchangeFor<cirrola::DiskFileBatchQueryMsgRsp>(
      envelope, 2206, kDiskGet, KX_RSP(diskfilebatchquerymsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskFileBatchQueryMsgRsp> rsp) {
        if (code != 0) return done(nullptr, code);
        // One file was asked for, so only the first result is read. The size check comes first
        // because an empty list has no element 0; in that case the caller gets a null file with
        // code 0.
        done(rsp->file_list_size() ? std::make_shared<cirrola::FileItem>(rsp->file_list(0)) : nullptr, 0);
      });
}

void kxCirrolaSDK::fetchFileInfo(const kxFileList& files, kxMessageDone<cirrola::DiskFileBatchQueryMsgRsp> done) {
  if (m_core->Scripted("fetchFileInfo", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfilebatchquerymsgreq_body();
  for (const auto& f : files) {
    // Null entries are not asked about, so positions in the request can differ from those in
    // |files|.
    if (f) AddQueried(req, *f);
  }
  m_core->ExchangeFor<cirrola::DiskFileBatchQueryMsgRsp>(
      envelope, 2206, kDiskGet, KX_RSP(diskfilebatchquerymsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskFileBatchQueryMsgRsp> rsp) {
        // Hands the answer on whole, without a branch for failure. The caller checks the code
        // before it reads the message.
        done(std::move(rsp), code);
      });
}

void kxCirrolaSDK::fetchStarInfo(const kxFileList& files, kxLentFilesDone done) {
  if (m_core->Scripted("fetchStarInfo", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_libbatchquerygroupstarmsgreq_body();
  for (const auto& f : files) {
    if (!f) continue;
    auto* item = req->add_items();
    item->set_pdir_key(f->pdir_key());
    item->set_file_id(f->file_id());
    item->set_filename(f->filename());
  }
  m_core->ExchangeFor<cirrola::LibBatchQueryGroupStarMsgRsp>(
      envelope, 26251, kLibGet, KX_RSP(libbatchquerygroupstarmsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::LibBatchQueryGroupStarMsgRsp> rsp) {
        if (code != 0) return done(nullptr, code);
        // The items stay the SDK's: they live in |rsp| until this call returns.
        auto lent = std::make_shared<kxLentFileList>();
        // The loop variable has to be a reference: with a copy, each stored address would point at
        // a temporary that is gone after its round.
        for (const auto& f : rsp->fileitem_items()) lent->push_back(&f);
        done(lent, 0);
      });
}

void kxCirrolaSDK::fetchStarFileList(kxStarFileListDone done) {
  if (m_core->Scripted("fetchStarFileList", done)) return;
  // Starred files come from the local store, not from a request, so the result is only as fresh as
  // what earlier answers left there.
  m_core->WithStore([done = std::move(done)](LocalStore* store) {
    kxFileListResult record;
    auto starred = std::make_shared<kxFileList>();
    if (!store->Files(LocalStore::FileQuery::kStarred, 0, starred.get())) {
      // A failed read returns the untouched record with both flags false and still names the local
      // store as the origin.
      return done(record, false, false, kxCirrolaDataFromLocal, kxErrLocalStore);
    }
    // The query returns its files in one go, so the record's flag and the completion's second
    // argument are both true.
    record.first = true;
    record.firstList = std::move(starred);
    done(record, true, false, kxCirrolaDataFromLocal, 0);
  });
}

void kxCirrolaSDK::fetchRecycleList(const cirrola::DiskRecycleListMsgReq& req,
                                    kxMessageDone<cirrola::DiskRecycleListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchRecycleList", 2702, kDiskRecycle, req, KX_REQ(diskrecyclelistmsg),
              KX_RSP(diskrecyclelistmsg), std::move(done));
}

// The caller has nothing to supply, so a default request is sent; the body is still needed because
// PassThrough works on a request message.
void kxCirrolaSDK::fetchRecycleNum(kxMessageDone<cirrola::DiskRecycleOverdueDirFileNumGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchRecycleNum", 2709, kDiskRecycle, cirrola::DiskRecycleOverdueDirFileNumGetMsgReq(),
              KX_REQ(diskrecycleoverduedirfilenumgetmsg), KX_RSP(diskrecycleoverduedirfilenumgetmsg),
              std::move(done));
}

// The one store query here that hands a caller's value to the store: |minimumSize| is passed on
// unchanged, and how it is compared is up to LocalStore::Files.
void kxCirrolaSDK::fetchLargeFiles(int64_t minimumSize, kxFileListDone done) {
  StoreFiles(m_core.get(), "fetchLargeFiles", LocalStore::FileQuery::kLarge, minimumSize, std::move(done));
}

void kxCirrolaSDK::fetchDuplicateFile(kxFileListDone done) {
  StoreFiles(m_core.get(), "fetchDuplicateFile", LocalStore::FileQuery::kDuplicate, 0, std::move(done));
}

void kxCirrolaSDK::fetchAllZeroSizeFiles(kxFileListDone done) {
  StoreFiles(m_core.get(), "fetchAllZeroSizeFiles", LocalStore::FileQuery::kZeroSize, 0, std::move(done));
}

#undef KX_REQ
#undef KX_RSP
