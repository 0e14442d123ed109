// Feed, notice, record and activity operations: the recent feed and its
// days, details and files, notices and their counts, records, activities and
// their red dots, the explore red dot, advertisements and the user's feedback.
#include <memory>
#include <string>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"

using namespace kxops;  // NOLINT: the helpers of this file's family

// Passes the caller's request to PassThrough as it stands and gives the completion the whole
// answer message; deleteNoticeList sends the same command 254002 from a plain list of ids and
// reports a code. The name string goes along because this method makes no Scripted call of its
// own, unlike the ones built on Send. The KXOP_REQ and KXOP_RSP names belong to this message pair
// and have to change together with the types in the signature.
void kxCirrolaSDK::deleteNoticeItem(const cirrola::CirrolaDelNoticeItemMsgReq& req, kxMessageDone<cirrola::CirrolaDelNoticeItemMsgRsp> done) {
  PassThrough(m_core.get(), "deleteNoticeItem", 254002, kNotice, req, KXOP_REQ(cirroladelnoticeitemmsg), KXOP_RSP(cirroladelnoticeitemmsg), std::move(done));
}

// The record lists go to kNotice like the notices and differ by command: 254050 for records,
// 254051 for folder records, 254052 for record details. A method copied from one of them needs its
// own number, name string and both macro names.
void kxCirrolaSDK::fetchDirRecordList(const cirrola::CirrolaPageGetDirRecordListMsgReq& req, kxMessageDone<cirrola::CirrolaPageGetDirRecordListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchDirRecordList", 254051, kNotice, req, KXOP_REQ(cirrolapagegetdirrecordlistmsg), KXOP_RSP(cirrolapagegetdirrecordlistmsg), std::move(done));
}

// Nothing is filled in or defaulted here: every field of the request is the caller's to set, and
// the result code reaches the same completion as the message.
void kxCirrolaSDK::fetchFeedFileList(const cirrola::GetFeedFileListMsgReq& req, kxMessageDone<cirrola::GetFeedFileListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchFeedFileList", 27015, kFeed, req, KXOP_REQ(getfeedfilelistmsg), KXOP_RSP(getfeedfilelistmsg), std::move(done));
}

void kxCirrolaSDK::fetchNoticeList(const cirrola::CirrolaPageGetNoticeListMsgReq& req, kxMessageDone<cirrola::CirrolaPageGetNoticeListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchNoticeList", 254004, kNotice, req, KXOP_REQ(cirrolapagegetnoticelistmsg), KXOP_RSP(cirrolapagegetnoticelistmsg), std::move(done));
}

// Unlike fetchRecentFeedList, which sends 27001 and unpacks the items, this sends 27009 and leaves
// the answer message whole, so the caller reads the version and flags from it directly.
void kxCirrolaSDK::fetchRecentFeedListIncr(const cirrola::IncrGetRecentFeedListMsgReq& req, kxMessageDone<cirrola::IncrGetRecentFeedListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchRecentFeedListIncr", 27009, kFeed, req, KXOP_REQ(incrgetrecentfeedlistmsg), KXOP_RSP(incrgetrecentfeedlistmsg), std::move(done));
}

void kxCirrolaSDK::fetchRecordDetailList(const cirrola::CirrolaPageGetRecordDetailListMsgReq& req, kxMessageDone<cirrola::CirrolaPageGetRecordDetailListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchRecordDetailList", 254052, kNotice, req, KXOP_REQ(cirrolapagegetrecorddetaillistmsg), KXOP_RSP(cirrolapagegetrecorddetaillistmsg), std::move(done));
}

void kxCirrolaSDK::fetchRecordList(const cirrola::CirrolaPageGetRecordListMsgReq& req, kxMessageDone<cirrola::CirrolaPageGetRecordListMsgRsp> done) {
  PassThrough(m_core.get(), "fetchRecordList", 254050, kNotice, req, KXOP_REQ(cirrolapagegetrecordlistmsg), KXOP_RSP(cirrolapagegetrecordlistmsg), std::move(done));
}

void kxCirrolaSDK::fetchUnreadNoticeCount(const cirrola::CirrolaGetUnreadNoticeCountMsgReq& req, kxMessageDone<cirrola::CirrolaGetUnreadNoticeCountMsgRsp> done) {
  PassThrough(m_core.get(), "fetchUnreadNoticeCount", 254005, kNotice, req, KXOP_REQ(cirrolagetunreadnoticecountmsg), KXOP_RSP(cirrolagetunreadnoticecountmsg), std::move(done));
}

// Shares command 254003 with processNotice, which builds the request from an id and a flag; use
// this one when the answer's body is needed or other fields must be set.
void kxCirrolaSDK::processNoticeItem(const cirrola::CirrolaProcessNoticeItemMsgReq& req, kxMessageDone<cirrola::CirrolaProcessNoticeItemMsgRsp> done) {
  PassThrough(m_core.get(), "processNoticeItem", 254003, kNotice, req, KXOP_REQ(cirrolaprocessnoticeitemmsg), KXOP_RSP(cirrolaprocessnoticeitemmsg), std::move(done));
}

void kxCirrolaSDK::updateReadNotice(const cirrola::CirrolaReadNoticeMsgReq& req, kxMessageDone<cirrola::CirrolaReadNoticeMsgRsp> done) {
  PassThrough(m_core.get(), "updateReadNotice", 254006, kNotice, req, KXOP_REQ(cirrolareadnoticemsg), KXOP_RSP(cirrolareadnoticemsg), std::move(done));
}

// Asks whether the feed has moved on from the caller's version without fetching it. The version is
// sent as given, and nothing is remembered between calls, so the caller keeps the version itself.
void kxCirrolaSDK::checkFeedList(const std::string& localVersion, kxFlagCountDone done) {
  if (m_core->Scripted("checkFeedList", done)) return;
  cirrola::CheckFeedListHasUpdateMsgReq req;
  req.set_local_version(localVersion);
  Send(m_core.get(), 27010, kFeed, req, KXOP_REQ(checkfeedlisthasupdatemsg), KXOP_RSP(checkfeedlisthasupdatemsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CheckFeedListHasUpdateMsgRsp> rsp) {
         // The code is tested before the answer is touched: on failure the flag and interval are
         // placeholders, and only the code tells a failure from a feed without changes.
         if (code != 0) return done(false, 0, code);
         // The server says "no update" and the completion takes "has update", hence the negation:
         // no_update true with check_interval 60 arrives as (false, 60, 0).
         done(!rsp->no_update(), rsp->check_interval(), 0);
       });
}

// Takes a ready request, but reports a code alone through CodeOnly. This red dot belongs to the
// kRedDot service; the activity one is set through kAct by setActivityRedDot.
void kxCirrolaSDK::cleanExploreRedDot(const cirrola::RedDotSetMsgReq& req, kxCodeDone done) {
  CodeOnly(m_core.get(), "cleanExploreRedDot", 248202, kRedDot, req, KXOP_REQ(reddotsetmsg), KXOP_RSP(reddotsetmsg),
           std::move(done));
}

// Same request and command 27070 as deleteRecentFeedList; they differ in the list type they accept
// and in the name string.
void kxCirrolaSDK::deleteFeedList(const kxSharedTextList& feedIds, kxCodeDone done) {
  cirrola::BatchDelRecentFeedItemMsgReq req;
  // A null entry is sent as an empty id and not skipped, so the request carries as many ids as the
  // list has entries.
  for (const auto& id : feedIds) req.add_feed_id_list(id ? *id : std::string());
  CodeOnly(m_core.get(), "deleteFeedList", 27070, kFeed, req, KXOP_REQ(batchdelrecentfeeditemmsg),
           KXOP_RSP(batchdelrecentfeeditemmsg), std::move(done));
}

// Removes files and folders from one feed item in a single request. Files go by id and folders by
// key, in two separate fields, so the two lists must not be swapped; either may be empty.
void kxCirrolaSDK::deleteItemInFeed(const std::string& feedId, const kxSharedTextList& fileIds,
                                    const kxSharedTextList& dirKeys, kxCodeDone done) {
  cirrola::DelDirFileInFeedItemMsgReq req;
  req.set_feed_id(feedId);
  for (const auto& id : fileIds) req.add_file_id_list(id ? *id : std::string());
  for (const auto& key : dirKeys) req.add_dir_key_list(key ? *key : std::string());
  CodeOnly(m_core.get(), "deleteItemInFeed", 27072, kFeed, req, KXOP_REQ(deldirfileinfeeditemmsg),
           KXOP_RSP(deldirfileinfeeditemmsg), std::move(done));
}

// Builds the message that deleteNoticeItem takes ready made, and drops the answer's body in favour
// of the code. The entries are plain strings, so no null check is needed as in deleteFeedList.
void kxCirrolaSDK::deleteNoticeList(const std::list<std::string>& noticeIds, kxCodeDone done) {
  cirrola::CirrolaDelNoticeItemMsgReq req;
  for (const auto& id : noticeIds) req.add_notice_id_list(id);
  CodeOnly(m_core.get(), "deleteNoticeList", 254002, kNotice, req, KXOP_REQ(cirroladelnoticeitemmsg),
           KXOP_RSP(cirroladelnoticeitemmsg), std::move(done));
}

void kxCirrolaSDK::deleteRecentFeedList(std::shared_ptr<std::list<std::string>> feedIds, kxCodeDone done) {
  cirrola::BatchDelRecentFeedItemMsgReq req;
  // A null list is treated like an empty one: the request still goes on to CodeOnly, with no ids
  // in it.
  if (feedIds) {
    for (const auto& id : *feedIds) req.add_feed_id_list(id);
  }
  CodeOnly(m_core.get(), "deleteRecentFeedList", 27070, kFeed, req, KXOP_REQ(batchdelrecentfeeditemmsg),
           KXOP_RSP(batchdelrecentfeeditemmsg), std::move(done));
}

// The request has no fields to fill, so a default-constructed message is sent; the answer comes
// back whole.
void kxCirrolaSDK::fetchActivity(kxMessageDone<cirrola::CirrolaActGetActivityMsgRsp> done) {
  PassThrough(m_core.get(), "fetchActivity", 17001, kAct, cirrola::CirrolaActGetActivityMsgReq(),
              KXOP_REQ(cirrolaactgetactivitymsg), KXOP_RSP(cirrolaactgetactivitymsg), std::move(done));
}

// The Scripted check comes first because done is moved into the answer's lambda further down and
// could not be used after that.
void kxCirrolaSDK::fetchActivityDailySignedIn(kxFlagDone done) {
  if (m_core->Scripted("fetchActivityDailySignedIn", done)) return;
  Send(m_core.get(), 17005, kAct, cirrola::CirrolaCheckSignInMsgReq(), KXOP_REQ(cirrolachecksigninmsg),
       KXOP_RSP(cirrolachecksigninmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CirrolaCheckSignInMsgRsp> rsp) {
         // The && keeps the answer from being read when the code is not 0. A failure therefore
         // arrives as false too, and the caller must look at the code before taking false for "not
         // signed in".
         done(code == 0 && rsp->has_signed_in(), code);
       });
}

void kxCirrolaSDK::fetchActivityRedDot(kxFlagDone done) {
  if (m_core->Scripted("fetchActivityRedDot", done)) return;
  Send(m_core.get(), 17010, kAct, cirrola::CirrolaActGetRedDotMsgReq(), KXOP_REQ(cirrolaactgetreddotmsg),
       KXOP_RSP(cirrolaactgetreddotmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CirrolaActGetRedDotMsgRsp> rsp) {
         // As with the daily sign-in, the answer is read only when the code is 0, so false
         // together with a nonzero code says nothing about the red dot.
         done(code == 0 && rsp->has_act(), code);
       });
}

void kxCirrolaSDK::fetchAdrixAdsConfig(kxAdvListDone done) {
  if (m_core->Scripted("fetchAdrixAdsConfig", done)) return;
  Send(m_core.get(), 249600, kAdrix, cirrola::AdrixAdvPullMsgReq(), KXOP_REQ(adrixadvpullmsg), KXOP_RSP(adrixadvpullmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::AdrixAdvPullMsgRsp> rsp) {
         // Failure gives a null list; success gives a list that may be empty but is not null, so a
         // caller can tell "no advertisements" from "no answer".
         if (code != 0) return done(nullptr, code);
         auto list = std::make_shared<std::list<std::shared_ptr<cirrola::AdrixAdvInfo>>>();
         // Each entry is copied into an object of its own, so the caller may keep the items after
         // the answer message is gone.
         for (const auto& a : rsp->adrix_adv_info_list()) list->push_back(std::make_shared<cirrola::AdrixAdvInfo>(a));
         done(std::move(list), 0);
       });
}

// Needs both the day's feed id and the version the caller holds for it; both are sent unchecked,
// and the answer is passed on whole. The version is not stored here.
void kxCirrolaSDK::fetchFeedDayDetailList(const std::string& localVersion, const std::string& dayFeedId,
                                          kxMessageDone<cirrola::GetRecentFeedDayDetailMsgRsp> done) {
  cirrola::GetRecentFeedDayDetailMsgReq req;
  req.set_local_version(localVersion);
  req.set_day_feed_id(dayFeedId);
  PassThrough(m_core.get(), "fetchFeedDayDetailList", 27005, kFeed, req, KXOP_REQ(getrecentfeeddaydetailmsg),
              KXOP_RSP(getrecentfeeddaydetailmsg), std::move(done));
}

// Fetches one feed item in parts: the caller passes more as false for the first request and true
// for a following one, and finish_flag in the answer tells when to stop. Nothing here asks for the
// next part by itself, unlike the recursive category list.
void kxCirrolaSDK::fetchFeedDetail(const std::string& feedId, bool more, uint32_t count, kxFeedDetailDone done) {
  if (m_core->Scripted("fetchFeedDetail", done)) return;
  cirrola::PageGetRecentFeedDetailMsgReq req;
  req.set_feed_id(feedId);
  req.set_load_type(more ? 1 : 0);
  req.set_count(count);
  Send(m_core.get(), 27002, kFeed, req, KXOP_REQ(pagegetrecentfeeddetailmsg), KXOP_RSP(pagegetrecentfeeddetailmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::PageGetRecentFeedDetailMsgRsp> rsp) {
         // Returns before the answer is read. The three flags passed as false have no meaning on
         // this path; the code alone does.
         if (code != 0) return done(nullptr, false, false, false, kxCirrolaDataFromNetwork, code);
         // The detail stays the SDK's: lent for the completion's duration.
         done(rsp->has_feed_info() ? &rsp->feed_info() : nullptr, rsp->no_update(), rsp->finish_flag(), false,
              kxCirrolaDataFromNetwork, 0);
       });
}

// Passes on the day list whole, without the unpacking done in fetchRecentFeedList. The version
// goes out in both cases, whether more is set or not.
void kxCirrolaSDK::fetchFeedList(bool more, const std::string& localVersion,
                                 kxMessageDone<cirrola::GetRecentFeedDayListMsgRsp> done) {
  cirrola::GetRecentFeedDayListMsgReq req;
  req.set_local_version(localVersion);
  req.set_load_type(more ? 1 : 0);
  PassThrough(m_core.get(), "fetchFeedList", 27004, kFeed, req, KXOP_REQ(getrecentfeeddaylistmsg),
              KXOP_RSP(getrecentfeeddaylistmsg), std::move(done));
}

void kxCirrolaSDK::fetchRecentFeedList(bool more, uint32_t count, kxFeedListDone done) {
  if (m_core->Scripted("fetchRecentFeedList", done)) return;
  cirrola::PageGetRecentFeedListMsgReq req;
  // Here load_type is 0 or 1, while the recent share list uses 1 and 2 for its own field of that
  // name, so the values must not be carried over between them.
  req.set_load_type(more ? 1 : 0);
  req.set_count(count);
  Send(m_core.get(), 27001, kFeed, req, KXOP_REQ(pagegetrecentfeedlistmsg), KXOP_RSP(pagegetrecentfeedlistmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::PageGetRecentFeedListMsgRsp> rsp) {
         if (code != 0) return done(nullptr, false, false, false, kxCirrolaDataFromNetwork, code);
         auto list = std::make_shared<std::list<std::shared_ptr<cirrola::RecentFeedItem>>>();
         // The items are copied out one by one, in the server's order, so they stay valid once the
         // completion returns; the detail in fetchFeedDetail is lent and does not.
         for (const auto& f : rsp->feed_list()) list->push_back(std::make_shared<cirrola::RecentFeedItem>(f));
         done(std::move(list), rsp->no_update(), rsp->finish_flag(), false, kxCirrolaDataFromNetwork, 0);
       });
}

void kxCirrolaSDK::fetchRecentNoticeList(bool more, uint32_t count, kxNoticeListDone done) {
  if (m_core->Scripted("fetchRecentNoticeList", done)) return;
  cirrola::CirrolaIncrGetNoticeListMsgReq req;
  req.set_load_type(more ? 1 : 0);
  req.set_count(count);
  Send(m_core.get(), 254001, kNotice, req, KXOP_REQ(cirrolaincrgetnoticelistmsg), KXOP_RSP(cirrolaincrgetnoticelistmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CirrolaIncrGetNoticeListMsgRsp> rsp) {
         if (code != 0) return done(nullptr, false, false, false, kxCirrolaDataFromNetwork, code);
         auto list = std::make_shared<std::list<std::shared_ptr<cirrola::NoticeItem>>>();
         for (const auto& n : rsp->notice_list()) list->push_back(std::make_shared<cirrola::NoticeItem>(n));
         // The first flag after the list is overflow_flag, where the feed list passes no_update in
         // that place, so one completion's handling cannot be reused for the other.
         done(std::move(list), rsp->overflow_flag(), rsp->finish_flag(), false, kxCirrolaDataFromNetwork, 0);
       });
}

// Sends the given flag value without checking its range; the cast is there because the message
// field is signed.
void kxCirrolaSDK::processNotice(const std::string& noticeId, uint32_t readFlag, kxCodeDone done) {
  cirrola::CirrolaProcessNoticeItemMsgReq req;
  req.set_notice_id(noticeId);
  req.set_read_flag(static_cast<int32_t>(readFlag));
  CodeOnly(m_core.get(), "processNotice", 254003, kNotice, req, KXOP_REQ(cirrolaprocessnoticeitemmsg),
           KXOP_RSP(cirrolaprocessnoticeitemmsg), std::move(done));
}

void kxCirrolaSDK::reportAdrixAdsStatus(int32_t advId, kxCodeDone done) {
  cirrola::AdrixAdvFeedBackMsgReq req;
  req.set_adv_id(advId);
  CodeOnly(m_core.get(), "reportAdrixAdsStatus", 249601, kAdrix, req, KXOP_REQ(adrixadvfeedbackmsg),
           KXOP_RSP(adrixadvfeedbackmsg), std::move(done));
}

// Sends an empty request, so there is nothing to choose here: the code reported is the whole
// result.
void kxCirrolaSDK::setActivityRedDot(kxCodeDone done) {
  CodeOnly(m_core.get(), "setActivityRedDot", 17011, kAct, cirrola::CirrolaActSetRedDotMsgReq(),
           KXOP_REQ(cirrolaactsetreddotmsg), KXOP_RSP(cirrolaactsetreddotmsg), std::move(done));
}

void kxCirrolaSDK::userFeedBack(const std::string& feedback, kxTextPtrDone done) {
  if (m_core->Scripted("userFeedBack", done)) return;
  cirrola::CirrolaActFeedBackMsgReq req;
  req.set_feedback(feedback);
  Send(m_core.get(), 17003, kAct, req, KXOP_REQ(cirrolaactfeedbackmsg), KXOP_RSP(cirrolaactfeedbackmsg),
       [done = std::move(done)](int32_t code, std::shared_ptr<cirrola::CirrolaActFeedBackMsgRsp> rsp) {
         // A null text comes with a failure as well as with an answer that has no message, so the
         // caller has to test the code and not the pointer.
         if (code != 0) return done(nullptr, code);
         // The pointer leads into the answer message, which lives as long as this call; a receiver
         // that needs the text later must copy it.
         done(rsp->has_err_msg() ? &rsp->err_msg() : nullptr, 0);
       });
}
