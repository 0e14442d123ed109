// The transfer checks: each asks the service for the answer with which an
// upload, download, preview, backup or cloud play begins; the answer's body
// reaches the completion as a shared message.
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "sdk_core.h"
#include "service_names.h"

namespace {

using cirrola::ReqMsgBody;
using cirrola::RspMsgBody;

// Each call fills an envelope with one command's request body and sends it through Core's typed
// exchange, which takes that command's body out of the answer. Before building anything, a call
// offers its completion to Scripted and returns if a scripted answer takes it. A non-zero code
// comes with a null message, so completions look at the code first. No file content moves here.
// KX_RSP supplies two arguments, the presence test and the release method: KX_RSP(diskpicbackup)
// gives has_diskpicbackuprsp_body and release_diskpicbackuprsp_body.
#define KX_RSP(name) &RspMsgBody::has_##name##rsp_body, &RspMsgBody::release_##name##rsp_body

using kxops::kUpload;
using kxops::kDownload;
using kxops::kBackup;
using kxops::kPlay;

// Sends |envelope| and hands the answer's body to |done| as (rsp, code).
template <class Rsp>
void Ask(kxCirrolaSDK::Core* core, std::shared_ptr<cirrola::MsgBody> envelope, int32_t command, const char* module,
         bool (RspMsgBody::*has)() const, Rsp* (RspMsgBody::*release)(), kxMessageDone<Rsp> done) {
  // ExchangeFor reports the code first, so the lambda swaps the order. The body has been released
  // from the answer before it gets here, so the completion may keep the message after the parsed
  // answer is gone.
  core->ExchangeFor<Rsp>(std::move(envelope), command, module, has, release,
                         [done = std::move(done)](int32_t code, std::shared_ptr<Rsp> rsp) { done(std::move(rsp), code); });
}

// The same, for completions that take the code first.
template <class Rsp>
kxMessageDone<Rsp> CodeFirst(kxCodeMessageDone<Rsp> done) {
  // Used with Ask, this swaps the arguments a second time: (code, rsp) from the exchange becomes
  // (rsp, code) in Ask and (code, rsp) again for the caller.
  return [done = std::move(done)](std::shared_ptr<Rsp> rsp, int32_t code) { done(code, std::move(rsp)); };
}

}  // namespace

// Describes the file by its folder keys, name, hashes and size, with no file id, since it asks
// about a new upload. What to do about an existing file travels as the record's file_exist_option.
void kxCirrolaSDK::checkUploadFile(const cirrola::FileItem& file,
                                   kxCodeMessageDone<cirrola::DiskFileUploadMsgRsp> done) {
  // Scripted copies the completion, so it is still whole for the move further down. The copy sits
  // in a std::any under its exact type, and a scripted answer must cast to that type: code first
  // here, message first in checkPreviewFile.
  if (m_core->Scripted("checkUploadFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfileuploadmsgreq_body();
  req->set_ppdir_key(file.ppdir_key());
  req->set_pdir_key(file.pdir_key());
  req->set_filename(file.filename());
  req->set_file_sha(file.file_sha());
  req->set_file_md5(file.file_md5());
  // The size must be zero or more: the cast would turn -1 into 18446744073709551615.
  req->set_file_size(static_cast<uint64_t>(file.file_size()));
  req->set_file_attr_mtime(file.file_attr_mtime());
  req->set_file_exist_option(file.file_exist_option());
  // Copied only when present, so that the request keeps "no batch" distinct from a batch id
  // holding the default value.
  if (file.has_batch_id()) req->set_batch_id(file.batch_id());
  Ask<cirrola::DiskFileUploadMsgRsp>(m_core.get(), envelope, 2301, kUpload, KX_RSP(diskfileuploadmsg),
                                     CodeFirst(std::move(done)));
}

// Unlike checkUploadFile, this names an existing file by its id and sends no exist option,
// modification time or batch id.
void kxCirrolaSDK::checkReUploadFile(const cirrola::FileItem& file,
                                     kxCodeMessageDone<cirrola::DiskFileOverWriteMsgRsp> done) {
  if (m_core->Scripted("checkReUploadFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfileoverwritemsgreq_body();
  req->set_ppdir_key(file.ppdir_key());
  req->set_pdir_key(file.pdir_key());
  req->set_file_id(file.file_id());
  req->set_file_sha(file.file_sha());
  req->set_file_md5(file.file_md5());
  req->set_file_size(static_cast<uint64_t>(file.file_size()));
  // The version comes from the caller's record, so the record must be as current as the copy it
  // means to replace.
  req->set_cover_version(file.file_version());
  req->set_filename(file.filename());
  Ask<cirrola::DiskFileOverWriteMsgRsp>(m_core.get(), envelope, 2303, kUpload, KX_RSP(diskfileoverwritemsg),
                                        CodeFirst(std::move(done)));
}

// Sends the batch command with a list of one file. Code 0 means only that the answer held the
// expected body; anything the body says about the file itself is left for the completion to read.
void kxCirrolaSDK::checkDownloadFile(uint32_t downloadType, const cirrola::FileItem& file,
                                     kxCodeMessageDone<cirrola::DiskFileBatchDownloadMsgRsp> done) {
  if (m_core->Scripted("checkDownloadFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfilebatchdownloadmsgreq_body();
  req->set_download_type(downloadType);
  // The request owns the added item; the pointer is only for filling it in.
  auto* item = req->add_file_list();
  item->set_file_id(file.file_id());
  item->set_filename(file.filename());
  item->set_pdir_key(file.pdir_key());
  item->set_ppdir_key(file.ppdir_key());
  Ask<cirrola::DiskFileBatchDownloadMsgRsp>(m_core.get(), envelope, 2402, kDownload, KX_RSP(diskfilebatchdownloadmsg),
                                            CodeFirst(std::move(done)));
}

void kxCirrolaSDK::checkPackageDownloadFiles(const cirrola::DiskFilePackageDownloadMsgReq& req,
                                             kxMessageDone<cirrola::DiskFilePackageDownloadMsgRsp> done) {
  if (m_core->Scripted("checkPackageDownloadFiles", done)) return;
  auto envelope = NewEnvelope();
  // The whole request is copied, so the caller's object need not outlive the call. If required
  // fields are unset, Exchange sends nothing and the completion gets kxErrBadRequest.
  envelope->mutable_reqmsg_body()->mutable_diskfilepackagedownloadmsgreq_body()->CopyFrom(req);
  Ask<cirrola::DiskFilePackageDownloadMsgRsp>(m_core.get(), envelope, 2403, kDownload,
                                              KX_RSP(diskfilepackagedownloadmsg), std::move(done));
}

void kxCirrolaSDK::checkPreviewFile(const cirrola::FileItem& file,
                                    kxMessageDone<cirrola::DiskFileDocDownloadAbsMsgRsp> done) {
  if (m_core->Scripted("checkPreviewFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskfiledocdownloadabsmsgreq_body();
  req->set_pdir_key(file.pdir_key());
  req->set_file_id(file.file_id());
  // Preview goes to the download service: Exchange builds the name "cirrola.disk_download.2414"
  // from these two arguments.
  Ask<cirrola::DiskFileDocDownloadAbsMsgRsp>(m_core.get(), envelope, 2414, kDownload,
                                             KX_RSP(diskfiledocdownloadabsmsg), std::move(done));
}

// Sends no folder key, unlike checkUploadFile; the backup folder is read and set by separate
// commands, in getBackupTargetDir and setBackupTargetDir.
void kxCirrolaSDK::checkBackupFile(const cirrola::FileItem& file, bool autoCreateUser, bool autoFlag,
                                   kxMessageDone<cirrola::DiskPicBackupRsp> done) {
  if (m_core->Scripted("checkBackupFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskpicbackupreq_body();
  req->set_filename(file.filename());
  req->set_file_sha(file.file_sha());
  req->set_file_md5(file.file_md5());
  req->set_file_size(static_cast<uint64_t>(file.file_size()));
  req->set_file_exist_option(file.file_exist_option());
  req->set_auto_create_user(autoCreateUser);
  req->set_auto_flag(autoFlag);
  Ask<cirrola::DiskPicBackupRsp>(m_core.get(), envelope, 2803, kBackup, KX_RSP(diskpicbackup), std::move(done));
}

void kxCirrolaSDK::checkCloudPlayFile(const cirrola::FileItem& file, int64_t owner,
                                      kxMessageDone<cirrola::CloudPlayApplyMsgRsp> done) {
  if (m_core->Scripted("checkCloudPlayFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_cloudplayapplymsgreq_body();
  req->set_pdir_key(file.pdir_key());
  req->set_file_id(file.file_id());
  req->set_file_owner(static_cast<uint64_t>(owner));
  // Set for every request; callers have no argument to turn it off.
  req->set_get_origin_play_info(true);
  Ask<cirrola::CloudPlayApplyMsgRsp>(m_core.get(), envelope, 246800, kPlay, KX_RSP(cloudplayapplymsg),
                                     std::move(done));
}

void kxCirrolaSDK::cancelUploadingFile(const kxTempFileList& files, kxCodeDone done) {
  if (m_core->Scripted("cancelUploadingFile", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_disktempfilebatchdeletemsgreq_body();
  // The list is only lent for this call: its items are copied into the request.
  for (const auto& f : files) {
    // Null entries are skipped. An empty list, or one of nulls only, still goes on to the exchange
    // with no items.
    if (f) req->add_file_list()->CopyFrom(*f);
  }
  // Calls ExchangeFor directly because the completion wants only the code. The answer's body is
  // still required: without it, code 0 becomes kxErrBadAnswer.
  m_core->ExchangeFor<cirrola::DiskTempFileBatchDeleteMsgRsp>(
      envelope, 2508, kUpload, KX_RSP(disktempfilebatchdeletemsg),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskTempFileBatchDeleteMsgRsp>) { done(code); });
}

void kxCirrolaSDK::getBackupTargetDir(kxDirTextDone done) {
  if (m_core->Scripted("getBackupTargetDir", done)) return;
  auto envelope = NewEnvelope();
  // The command has no fields to fill, but this call marks its body as present in the request.
  envelope->mutable_reqmsg_body()->mutable_diskpicbackupdirgetreq_body();
  m_core->ExchangeFor<cirrola::DiskPicBackupDirGetRsp>(
      envelope, 2807, kBackup, KX_RSP(diskpicbackupdirget),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskPicBackupDirGetRsp> rsp) {
        // The message is null on failure, so this return must come before any read of it.
        if (code != 0) return done(nullptr, std::string(), code);
        // The item is copied because it belongs to the answer. Success can still bring a null
        // folder, so callers check the pointer as well as the code.
        done(rsp->has_item() ? std::make_shared<cirrola::DirItem>(rsp->item()) : nullptr, rsp->dir_path(), 0);
      });
}

void kxCirrolaSDK::setBackupTargetDir(const std::string& pdirKey, const std::string& dirKey, kxTextDone done) {
  if (m_core->Scripted("setBackupTargetDir", done)) return;
  auto envelope = NewEnvelope();
  auto* req = envelope->mutable_reqmsg_body()->mutable_diskpicbackupdirsetreq_body();
  req->set_pdir_key(pdirKey);
  req->set_dir_key(dirKey);
  m_core->ExchangeFor<cirrola::DiskPicBackupDirSetRsp>(
      envelope, 2806, kBackup, KX_RSP(diskpicbackupdirset),
      [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskPicBackupDirSetRsp> rsp) {
        if (code != 0) return done(std::string(), code);
        // Hands back the path the service reports, not one built from the keys passed in.
        done(rsp->dir_path(), 0);
      });
}

#undef KX_RSP
