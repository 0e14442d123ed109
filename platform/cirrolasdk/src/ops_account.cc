// Account, configuration and service operations: user information and
// configuration, cloud configuration, update check, clipboard, online
// documents, subtitles, the chat app's login ticket, reports and trial coupons.
#include <memory>
#include <string>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"

using namespace kxops;  // NOLINT: the helpers of this file's family

// Sends an empty request, since nothing in it names a user, and hands the whole answer on without
// opening it. A failure therefore takes the same path as a success: the completion gets whatever
// message came with the code and must look at the code before it uses the pointer.
void kxCirrolaSDK::fetchUserInfo(kxUserInfoDone done) {
  // A true result ends the operation here, before any request goes out. The completion must still
  // be intact for this call, so it is moved into the lambda only afterwards; the other methods
  // that call Send keep the same order.
  if (m_core->Scripted("fetchUserInfo", done)) return;
  Send(m_core.get(), 2201, kDiskGet, cirrola::DiskUserInfoGetMsgReq(), KXOP_REQ(diskuserinfogetmsg),
       KXOP_RSP(diskuserinfogetmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::DiskUserInfoGetMsgRsp> rsp) {
         // The source is reported as the network in each answer that comes through Send, failed
         // ones included.
         done(std::move(rsp), kxCirrolaDataFromNetwork, code);
       });
}

void kxCirrolaSDK::fetchUserConfig(const cirrola::DiskUserConfigGetMsgReq& req,
                                   kxMessageDone<cirrola::DiskUserConfigGetMsgRsp> done) {
  // The operation name goes to PassThrough along with the request, which is why this method has no
  // Scripted check of its own. The request and response accessors must belong to the same message
  // pair as the template type of the completion.
  PassThrough(m_core.get(), "fetchUserConfig", 2225, kDiskGet, req, KXOP_REQ(diskuserconfiggetmsg),
              KXOP_RSP(diskuserconfiggetmsg), std::move(done));
}

void kxCirrolaSDK::fetchCloudConfig(kxMessageDone<cirrola::DiskConfigGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchCloudConfig", 207000, kDiskConfig, cirrola::DiskConfigGetMsgReq(),
              KXOP_REQ(diskconfiggetmsg), KXOP_RSP(diskconfiggetmsg), std::move(done));
}

void kxCirrolaSDK::fetchCloudStorage(const cirrola::CloudConfigGetMsgReq& req,
                                     kxMessageDone<cirrola::CloudConfigGetMsgRsp> done) {
  PassThrough(m_core.get(), "fetchCloudStorage", 207001, kDiskConfig, req, KXOP_REQ(cloudconfiggetmsg),
              KXOP_RSP(cloudconfiggetmsg), std::move(done));
}

// Counterpart of fetchCloudStorage under the next command number. The completion receives the full
// response message and not just a code, so callers can read what the service answered to the
// change.
void kxCirrolaSDK::setCloudStorage(const cirrola::CloudConfigSetMsgReq& req,
                                   kxMessageDone<cirrola::CloudConfigSetMsgRsp> done) {
  PassThrough(m_core.get(), "setCloudStorage", 207002, kDiskConfig, req, KXOP_REQ(cloudconfigsetmsg),
              KXOP_RSP(cloudconfigsetmsg), std::move(done));
}

void kxCirrolaSDK::checkUpdate(bool autoUpdate, bool jailBreak, const std::string& devOs,
                               kxMessageDone<cirrola::AutoUpdateGetUpdateVersionRspMsg> done) {
  cirrola::AutoUpdateGetUpdateVersionReqMsg req;
  req.set_auto_update(autoUpdate);
  req.set_jail_break(jailBreak);
  req.set_dev_os(devOs);
  // The accessors are written out in place of KXOP_REQ and KXOP_RSP, because these body fields end
  // in reqmsg_body and rspmsg_body. The has_ and release_ accessors must name the same response
  // field: one tests for the answer, the other takes it out of the body.
  PassThrough(m_core.get(), "checkUpdate", 203002, "auto_update", req, &cirrola::ReqMsgBody::mutable_autoupdategetupdateversionreqmsg_body,
              &cirrola::RspMsgBody::has_autoupdategetupdateversionrspmsg_body,
              &cirrola::RspMsgBody::release_autoupdategetupdateversionrspmsg_body, std::move(done));
}

void kxCirrolaSDK::addClipBoard(cirrola::ClipBoardMsgInfo* info, kxClipBoardAddDone done) {
  // The SDK owns the message from here on.
  std::unique_ptr<cirrola::ClipBoardMsgInfo> owned(info);
  // Ownership is taken before this check so that the early return frees the message as well. The
  // caller must not touch or delete the pointer after the call, whichever path is taken.
  if (m_core->Scripted("addClipBoard", done)) return;
  cirrola::ClipBoardUploadMsgReq req;
  // The request gets a deep copy, because the owned message dies when this method returns. A null
  // pointer leaves msg_info unset and the request is still sent.
  if (owned) req.mutable_msg_info()->CopyFrom(*owned);
  Send(m_core.get(), 13001, kClipBoard, req, KXOP_REQ(clipboarduploadmsg), KXOP_RSP(clipboarduploadmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::ClipBoardUploadMsgRsp> rsp) {
         // The response is read only when the code is 0; on failure the time is reported as 0, so
         // the code, not the time, tells the two apart.
         done(code == 0 ? rsp->msg_ctime() : 0, code);
       });
}

void kxCirrolaSDK::fetchClipBoard(int64_t localVersion, kxMessageDone<cirrola::ClipBoardDownloadMsgRsp> done) {
  cirrola::ClipBoardDownloadMsgReq req;
  req.set_local_version(localVersion);
  PassThrough(m_core.get(), "fetchClipBoard", 13002, kClipBoard, req, KXOP_REQ(clipboarddownloadmsg),
              KXOP_RSP(clipboarddownloadmsg), std::move(done));
}

// Turns the service's DocItem into the FileItem that the completion expects. There are three
// outcomes: a null file with a nonzero code, a null file with code 0 when the answer carries no
// document, and a filled file with code 0. Callers have to check the pointer even on success.
void kxCirrolaSDK::createDocument(const cirrola::CirrolaDocNewExMsgReq& req, kxFileDone done) {
  if (m_core->Scripted("createDocument", done)) return;
  Send(m_core.get(), 217209, kDocView, req, KXOP_REQ(cirroladocnewexmsg), KXOP_RSP(cirroladocnewexmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CirrolaDocNewExMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         if (!rsp->has_doc_item()) return done(nullptr, 0);
         const cirrola::DocItem& doc = rsp->doc_item();
         auto file = std::make_shared<cirrola::FileItem>();
         file->set_file_id(doc.file_id());
         file->set_filename(doc.name());
         file->set_pdir_key(doc.pdir_key());
         file->set_ppdir_key(doc.ppdir_key());
         file->set_file_size(doc.size());
         // The two records name their times differently: otime becomes the creation time and etime
         // the modification time. Only the fields set here are filled; the rest of the FileItem
         // keeps its defaults.
         file->set_file_ctime(doc.otime());
         file->set_file_mtime(doc.etime());
         done(std::move(file), 0);
       });
}

// Only the parent key and the file id are taken from the item, so a FileItem with just those two
// set is enough to ask.
void kxCirrolaSDK::fetchNewOfficeFileInfo(const cirrola::FileItem& file, const std::string& appId,
                                          kxLentFileFlagCountDone done) {
  if (m_core->Scripted("fetchNewOfficeFileInfo", done)) return;
  cirrola::WopiGetUpdateInfoMsgReq req;
  req.set_pdir_key(file.pdir_key());
  req.set_file_id(file.file_id());
  req.set_cz_app_id(appId);
  Send(m_core.get(), 218047, kDocWopi, req, KXOP_REQ(wopigetupdateinfomsg), KXOP_RSP(wopigetupdateinfomsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::WopiGetUpdateInfoMsgRsp> rsp) {
         if (code != 0) return done(nullptr, false, 0, code);
         // The item stays the SDK's: it is lent for the completion's duration.
         done(rsp->has_file_item() ? &rsp->file_item() : nullptr, rsp->updated(), rsp->delay(), 0);
       });
}

void kxCirrolaSDK::fetchOfficeAuthCode(const std::string& clientId, kxTextPtrDone done) {
  if (m_core->Scripted("fetchOfficeAuthCode", done)) return;
  cirrola::WopiGrantAuthCodeMsgReq req;
  req.set_client_id(clientId);
  Send(m_core.get(), 218001, kDocWopi, req, KXOP_REQ(wopigrantauthcodemsg), KXOP_RSP(wopigrantauthcodemsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::WopiGrantAuthCodeMsgRsp> rsp) {
         if (code != 0) return done(nullptr, code);
         // Testing for presence keeps an unset code (null) apart from one that is set but empty.
         // The string belongs to the response and has to be copied if it is to outlive the
         // completion.
         done(rsp->has_auth_code() ? &rsp->auth_code() : nullptr, 0);
       });
}

void kxCirrolaSDK::fetchSubtitleDetail(const cirrola::SubtitleIndexInfo& index,
                                       kxMessageDone<cirrola::SubtitleGetMsgRsp> done) {
  cirrola::SubtitleGetMsgReq req;
  // The request holds a list of indexes, but this operation puts in exactly one, so the answer
  // concerns a single subtitle.
  req.add_subtitle_index_info_list()->CopyFrom(index);
  PassThrough(m_core.get(), "fetchSubtitleDetail", 246110, kSubtitle, req, KXOP_REQ(subtitlegetmsg),
              KXOP_RSP(subtitlegetmsg), std::move(done));
}

// The search goes by the video's id, name, hash and parent key together. Fields that are empty in
// the item are sent empty; nothing is checked here.
void kxCirrolaSDK::searchSubtitle(const cirrola::FileItem& video, kxMessageDone<cirrola::SubtitleSearchMsgRsp> done) {
  cirrola::SubtitleSearchMsgReq req;
  req.set_file_id(video.file_id());
  req.set_filename(video.filename());
  req.set_file_sha(video.file_sha());
  req.set_pdir_key(video.pdir_key());
  PassThrough(m_core.get(), "searchSubtitle", 246100, kSubtitle, req, KXOP_REQ(subtitlesearchmsg),
              KXOP_RSP(subtitlesearchmsg), std::move(done));
}

void kxCirrolaSDK::fetchTkLoginTicket(const std::string& openId, uint64_t uin, kxTicketDone done) {
  if (m_core->Scripted("fetchTkLoginTicket", done)) return;
  cirrola::TkLoginTicketGetMsgReq req;
  req.set_openid(openId);
  req.set_uin(uin);
  Send(m_core.get(), 243102, kTicket, req, KXOP_REQ(tkloginticketgetmsg), KXOP_RSP(tkloginticketgetmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::TkLoginTicketGetMsgRsp> rsp) {
         if (code != 0) return done(nullptr, 0, code);
         // The ticket is lent from the response, as the auth code is in fetchOfficeAuthCode. The
         // key type is passed even when the ticket is null, so it means nothing without first
         // checking the pointer.
         done(rsp->has_ticket() ? &rsp->ticket() : nullptr, rsp->key_type(), 0);
       });
}

// CodeOnly takes a completion that receives just the result code, so nothing from the response
// body gets to the caller. The two reports below work the same way.
void kxCirrolaSDK::iapFaileReport(const cirrola::PayRedeemReportMsgReq& req, kxCodeDone done) {
  CodeOnly(m_core.get(), "iapFaileReport", 248700, kPayReport, req, KXOP_REQ(payredeemreportmsg),
           KXOP_RSP(payredeemreportmsg), std::move(done));
}

void kxCirrolaSDK::reportLocalFunctionAction(const cirrola::CirrolaActLocalFunctionReportMsgReq& req,
                                             kxCodeDone done) {
  CodeOnly(m_core.get(), "reportLocalFunctionAction", 17080, kAct, req,
           KXOP_REQ(cirrolaactlocalfunctionreportmsg), KXOP_RSP(cirrolaactlocalfunctionreportmsg), std::move(done));
}

void kxCirrolaSDK::statisticsReport(const cirrola::QuillProxyClientReq& req, kxCodeDone done) {
  // This message pair ends in clientreq and clientrsp, so its accessors are spelled out as in
  // checkUpdate; all three must stay on the same pair.
  CodeOnly(m_core.get(), "statisticsReport", 15012, kQuill, req, &cirrola::ReqMsgBody::mutable_quillproxyclientreq_body,
           &cirrola::RspMsgBody::has_quillproxyclientrsp_body, &cirrola::RspMsgBody::release_quillproxyclientrsp_body,
           std::move(done));
}

void kxCirrolaSDK::useTrialCoupon(const std::string& businessId, const cirrola::FileItem& file, kxCodeDone done) {
  cirrola::CirrolaTrialCouponUseMsgReq req;
  req.set_business_id(businessId);
  // The count is fixed, so one call asks for one use of the coupon, tied to the copied file item.
  req.set_use_num(1);
  req.mutable_file_item()->CopyFrom(file);
  CodeOnly(m_core.get(), "useTrialCoupon", 245520, kCoupon, req, KXOP_REQ(cirrolatrialcouponusemsg),
           KXOP_RSP(cirrolatrialcouponusemsg), std::move(done));
}
