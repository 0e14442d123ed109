// Share link operations: create, delete, list and count link shares, their
// passwords, a share's details, the share check of a set of items, the
// download check of one shared file and saving a share into the drive.
#include <memory>
#include <string>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"

using namespace kxops;  // NOLINT: the helpers of this file's family

// Turns share calls into numbered requests to kShare and gives the outcome to the caller's
// callback. Some methods fill the request from plain arguments, the others hand the caller's ready
// request to PassThrough. A method that calls Send itself first asks Scripted under its own name,
// and a true result ends the call with nothing sent. The request number and the request and
// response types must stay matched in each call. The download check here sends a list of one file
// and hands on answer and code unchanged, so its receiver has to look at the code itself.
void kxCirrolaSDK::checkDownloadShareFile(const std::string& shareKey, const cirrola::FileItem& file,
                                          const kxShareDownloadDone& done) {
  cirrola::CirrolaSharePartDownloadMsgReq req;
  req.set_share_key(shareKey);
  req.set_pdir_key(file.pdir_key());
  cirrola::CirrolaShareFileInfo* info = req.add_file_list();
  info->set_file_id(file.file_id());
  info->set_file_name(file.filename());
  info->set_file_size(file.file_size());
  info->set_pdir_key(file.pdir_key());
  kxShareDownloadDone copy = done;
  if (m_core->Scripted("checkDownloadShareFile", copy)) return;
  Send(m_core.get(), 12023, kShare, req, KXOP_REQ(cirrolasharepartdownloadmsg), KXOP_RSP(cirrolasharepartdownloadmsg),
       [copy](int32_t code, std::shared_ptr<cirrola::CirrolaSharePartDownloadMsgRsp> rsp) { copy(rsp, code); });
}

// The check of a set of items before sharing goes to the share service as a
// share request for them; its answer gives the link's short address, its
// password and its key.
void kxCirrolaSDK::checkShareFile(kxDirListPtr dirs, kxFileListPtr files, kxSharedTextListPtr notes, std::string& name,
                                  std::shared_ptr<cirrola::CirrolaShareAuthInfo> auth, kxThreeTextsDone done) {
  // Scripted has to see done before the lambda below moves it away, since a moved callback could
  // no longer be called from here.
  if (m_core->Scripted("checkShareFile", done)) return;
  cirrola::CirrolaShareAddV2MsgReq req;
  req.set_share_name(name);
  // Without auth the field stays unset in the request. CopyFrom makes a deep copy, so the caller's
  // object is not tied to the request.
  if (auth) req.mutable_cirrola_share_auth_info()->CopyFrom(*auth);
  if (notes) {
    // A null note is sent as an empty text instead of being dropped, so the notes keep their
    // number and positions: three notes with a null in the middle still give three entries.
    for (const auto& n : *notes) req.add_note_list(n ? *n : std::string());
  }
  if (dirs) {
    for (const auto& d : *dirs) {
      // Null directories are left out, unlike null notes: three entries with one null give two
      // items in the request. The same holds for files below.
      if (!d) continue;
      cirrola::ShareDirItem* item = req.add_dir_list();
      item->set_pdir_key(d->pdir_key());
      item->set_dir_key(d->dir_key());
    }
  }
  if (files) {
    for (const auto& f : *files) {
      if (!f) continue;
      cirrola::ShareFileItem* item = req.add_file_list();
      item->set_pdir_key(f->pdir_key());
      item->set_file_id(f->file_id());
    }
  }
  // This is the same number and message pair that addShareLink uses. The difference is that the
  // request is put together here and only three texts of the answer are returned.
  Send(m_core.get(), 12100, kShare, req, KXOP_REQ(cirrolashareaddv2msg), KXOP_RSP(cirrolashareaddv2msg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CirrolaShareAddV2MsgRsp> rsp) {
         // On a nonzero code the answer is not read at all. The caller gets three empty texts and
         // the code, so it must test the code before using them.
         if (code != 0) return done(std::string(), std::string(), std::string(), code);
         done(rsp->short_url(), rsp->share_pwd(), rsp->share_key(), 0);
       });
}

// The request names only the share and the target directory, with no list of single items. The
// callback is of the code-only kind, so the caller learns the result code and nothing else of the
// answer.
void kxCirrolaSDK::saveShareData(const std::string& shareKey, const std::string& pdirKey, kxCodeDone done) {
  cirrola::CirrolaShareSaveDataMsgReq req;
  req.set_share_key(shareKey);
  req.set_dst_pdir_key(pdirKey);
  CodeOnly(m_core.get(), "saveShareData", 12005, kShare, req, KXOP_REQ(cirrolasharesavedatamsg),
           KXOP_RSP(cirrolasharesavedatamsg), std::move(done));
}

void kxCirrolaSDK::fetchShareLinkCount(kxThreeCountsDone done) {
  if (m_core->Scripted("fetchShareLinkCount", done)) return;
  cirrola::CirrolaShareListMsgReq req;
  // The flag is what sets this request apart from a normal listing, as fetchShareLinkList sends
  // the same number 12008 with whatever the caller filled in.
  req.set_get_count_only(true);
  Send(m_core.get(), 12008, kShare, req, KXOP_REQ(cirrolasharelistmsg), KXOP_RSP(cirrolasharelistmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CirrolaShareListMsgRsp> rsp) {
         if (code != 0) return done(0, 0, 0, code);
         // The counts are told apart by position alone: total, private, then expired. A failure
         // gives 0, 0, 0 with a nonzero code, while a user without links gets the same zeros with
         // code 0.
         done(static_cast<uint32_t>(rsp->total()), static_cast<uint32_t>(rsp->private_num()),
              static_cast<uint32_t>(rsp->expired_time_link_count()), 0);
       });
}

// The caller fills the whole request, and the callback gets the typed answer message instead of
// the three texts that checkShareFile picks out.
void kxCirrolaSDK::addShareLink(const cirrola::CirrolaShareAddV2MsgReq& req,
                                kxMessageDone<cirrola::CirrolaShareAddV2MsgRsp> done) {
  PassThrough(m_core.get(), "addShareLink", 12100, kShare, req, KXOP_REQ(cirrolashareaddv2msg),
              KXOP_RSP(cirrolashareaddv2msg), std::move(done));
}

void kxCirrolaSDK::deleteShareLink(const cirrola::CirrolaShareDeleteMsgReq& req,
                                   kxMessageDone<cirrola::CirrolaShareDeleteMsgRsp> done) {
  PassThrough(m_core.get(), "deleteShareLink", 12007, kShare, req, KXOP_REQ(cirrolasharedeletemsg),
              KXOP_RSP(cirrolasharedeletemsg), std::move(done));
}

void kxCirrolaSDK::fetchShareLinkList(const cirrola::CirrolaShareListMsgReq& req,
                                      kxMessageDone<cirrola::CirrolaShareListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchShareLinkList", 12008, kShare, req, KXOP_REQ(cirrolasharelistmsg),
              KXOP_RSP(cirrolasharelistmsg), std::move(done));
}

// The three password calls differ in number and message type, 12012 to create, 12013 to modify and
// 12014 to delete, so these must be changed together.
void kxCirrolaSDK::addSharePassword(const cirrola::CirrolaSharePwdCreateMsgReq& req,
                                    kxMessageDone<cirrola::CirrolaSharePwdCreateMsgRsp> done) {
  PassThrough(m_core.get(), "addSharePassword", 12012, kShare, req, KXOP_REQ(cirrolasharepwdcreatemsg),
              KXOP_RSP(cirrolasharepwdcreatemsg), std::move(done));
}

void kxCirrolaSDK::modifySharePassword(const cirrola::CirrolaSharePwdModifyMsgReq& req,
                                       kxMessageDone<cirrola::CirrolaSharePwdModifyMsgRsp> done) {
  PassThrough(m_core.get(), "modifySharePassword", 12013, kShare, req, KXOP_REQ(cirrolasharepwdmodifymsg),
              KXOP_RSP(cirrolasharepwdmodifymsg), std::move(done));
}

void kxCirrolaSDK::deleteSharePassword(const cirrola::CirrolaSharePwdDeleteMsgReq& req,
                                       kxMessageDone<cirrola::CirrolaSharePwdDeleteMsgRsp> done) {
  PassThrough(m_core.get(), "deleteSharePassword", 12014, kShare, req, KXOP_REQ(cirrolasharepwddeletemsg),
              KXOP_RSP(cirrolasharepwddeletemsg), std::move(done));
}

// The details are asked for with the renewal message pair, so the callback must accept
// CirrolaShareRenewalMsgRsp. The password is put in without any check here.
void kxCirrolaSDK::fetchShareLinkInfo(const std::string& shareKey, const std::string& password,
                                      kxMessageDone<cirrola::CirrolaShareRenewalMsgRsp> done) {
  cirrola::CirrolaShareRenewalMsgReq req;
  req.set_share_key(shareKey);
  req.set_pass_word(password);
  PassThrough(m_core.get(), "fetchShareLinkInfo", 12035, kShare, req, KXOP_REQ(cirrolasharerenewalmsg),
              KXOP_RSP(cirrolasharerenewalmsg), std::move(done));
}
