// Feed, notice, record and activity methods: one row per method.
#include <list>
#include <memory>
#include <string>

#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

// The types named here are used by the rows of FeedMethods, which follow the same order. A method
// added here has no effect for the script until it also has a row there.
DRIVE_OP(checkFeedList);
DRIVE_OP(cleanExploreRedDot);
// The row reads its list with SharedTextsRef, while deleteNoticeList uses PlainTextsRef and
// deleteRecentFeedList uses PlainTextsShared. These are three distinct readers, so keep each with
// its own method when copying a row.
DRIVE_OP(deleteFeedList);
DRIVE_OP(deleteItemInFeed);
DRIVE_OP(deleteNoticeItem);
DRIVE_OP(deleteNoticeList);
DRIVE_OP(deleteRecentFeedList);
DRIVE_OP(fetchActivity);
DRIVE_OP(fetchActivityDailySignedIn);
DRIVE_OP(fetchActivityRedDot);
DRIVE_OP(fetchAdrixAdsConfig);
DRIVE_OP(fetchDirRecordList);
DRIVE_OP(fetchFeedDayDetailList);
// Three flags and the data source come between the detail message and the code. The message goes
// through RLentMsg, not the RMsg used for single items in the other tables.
DRIVE_OP(fetchFeedDetail);
DRIVE_OP(fetchFeedFileList);
// The script's name for this one is fetchFeedListEx, so its row is written out: FEED_MSG_ROW would
// derive the script name from the Op name. Its first argument uses BoolAtCall where the
// neighbouring rows use Bool.
DRIVE_OP(fetchFeedList);
DRIVE_OP(fetchNoticeList);
// Takes a flag and a number and answers with a list, three flags and the data source.
// fetchRecentFeedListIncr, despite the similar name, takes a request message and returns a
// response message.
DRIVE_OP(fetchRecentFeedList);
DRIVE_OP(fetchRecentFeedListIncr);
// RDropBool holds the place of the third flag in the completion. Removing it from the result list
// would shift RDataFrom and Code against the values the SDK delivers.
DRIVE_OP(fetchRecentNoticeList);
DRIVE_OP(fetchRecordDetailList);
DRIVE_OP(fetchRecordList);
DRIVE_OP(fetchUnreadNoticeCount);
// Takes a string and a number and answers with a code, unlike processNoticeItem, which exchanges
// whole messages.
DRIVE_OP(processNotice);
DRIVE_OP(processNoticeItem);
DRIVE_OP(reportAdrixAdsStatus);
DRIVE_OP(setActivityRedDot);
DRIVE_OP(updateReadNotice);
// The text comes back through kxTextPtrDone and RTextPtr, a pair of its own. RText belongs with
// kxTextDone, so change both or neither.
DRIVE_OP(userFeedBack);

}  // namespace

// The table is created on each call and returned by value. The row macro is defined and undefined
// inside the function, so its short name does not reach other code.
std::vector<DriveMethod> FeedMethods() {
  using namespace cirrola;  // NOLINT: message classes
// One base name yields both message classes: CirrolaPageGetRecordList gives
// CirrolaPageGetRecordListMsgReq for the argument and CirrolaPageGetRecordListMsgRsp for the
// answer. It fits only methods whose two classes share that base. fetchFeedDayDetailList takes two
// strings instead of a request, so its row is written in full.
#define FEED_MSG_ROW(method, base)                                                                      \
  {                                                                                                     \
#method, DriveHandler<Op_##method, Args<Msg<base##MsgReq>>, kxMessageDone<base##MsgRsp>, \
                          MsgResults<base##MsgRsp>>                                                    \
  }
  // Most names are derived by the macro or repeat the Op name, but the string is what counts for
  // the script. Renaming an Op type in a macro row therefore renames the script's method as well.
  return {
      {"checkFeedList", DriveHandler<Op_checkFeedList, Args<Str>, kxFlagCountDone, Results<RBool, RU32, Code>>},
      {"cleanExploreRedDot",
       DriveHandler<Op_cleanExploreRedDot, Args<Msg<RedDotSetMsgReq>>, kxCodeDone, Results<Code>>},
      {"deleteFeedList", DriveHandler<Op_deleteFeedList, Args<SharedTextsRef>, kxCodeDone, Results<Code>>},
      {"deleteItemInFeed", DriveHandler<Op_deleteItemInFeed, Args<Str, SharedTextsRef, SharedBytesRef>, kxCodeDone,
                                        Results<Code>>},
      FEED_MSG_ROW(deleteNoticeItem, CirrolaDelNoticeItem),
      {"deleteNoticeList", DriveHandler<Op_deleteNoticeList, Args<PlainTextsRef>, kxCodeDone, Results<Code>>},
      {"deleteRecentFeedList",
       DriveHandler<Op_deleteRecentFeedList, Args<PlainTextsShared>, kxCodeDone, Results<Code>>},
      {"fetchActivity", DriveHandler<Op_fetchActivity, Args<>, kxMessageDone<CirrolaActGetActivityMsgRsp>,
                                     MsgResults<CirrolaActGetActivityMsgRsp>>},
      {"fetchActivityDailySignedIn",
       DriveHandler<Op_fetchActivityDailySignedIn, Args<>, kxFlagDone, Results<RBool, Code>>},
      {"fetchActivityRedDot", DriveHandler<Op_fetchActivityRedDot, Args<>, kxFlagDone, Results<RBool, Code>>},
      {"fetchAdrixAdsConfig",
       DriveHandler<Op_fetchAdrixAdsConfig, Args<>, kxAdvListDone, Results<RList<AdrixAdvInfo>, Code>>},
      FEED_MSG_ROW(fetchDirRecordList, CirrolaPageGetDirRecordList),
      {"fetchFeedDayDetailList",
       DriveHandler<Op_fetchFeedDayDetailList, Args<Str, Str>, kxMessageDone<GetRecentFeedDayDetailMsgRsp>,
                    MsgResults<GetRecentFeedDayDetailMsgRsp>>},
      {"fetchFeedDetail", DriveHandler<Op_fetchFeedDetail, Args<Str, Bool, U32>, kxFeedDetailDone,
                                       Results<RLentMsg<RecentFeedDetail>, RBool, RBool, RBool, RDataFrom, Code>>},
      FEED_MSG_ROW(fetchFeedFileList, GetFeedFileList),
      {"fetchFeedListEx", DriveHandler<Op_fetchFeedList, Args<BoolAtCall, Str>,
                                       kxMessageDone<GetRecentFeedDayListMsgRsp>, MsgResults<GetRecentFeedDayListMsgRsp>>},
      FEED_MSG_ROW(fetchNoticeList, CirrolaPageGetNoticeList),
      {"fetchRecentFeedList", DriveHandler<Op_fetchRecentFeedList, Args<Bool, U32>, kxFeedListDone,
                                           Results<RList<RecentFeedItem>, RBool, RBool, RBool, RDataFrom, Code>>},
      FEED_MSG_ROW(fetchRecentFeedListIncr, IncrGetRecentFeedList),
      {"fetchRecentNoticeList", DriveHandler<Op_fetchRecentNoticeList, Args<Bool, U32>, kxNoticeListDone,
                                             Results<RList<NoticeItem>, RBool, RBool, RDropBool, RDataFrom, Code>>},
      FEED_MSG_ROW(fetchRecordDetailList, CirrolaPageGetRecordDetailList),
      FEED_MSG_ROW(fetchRecordList, CirrolaPageGetRecordList),
      FEED_MSG_ROW(fetchUnreadNoticeCount, CirrolaGetUnreadNoticeCount),
      {"processNotice", DriveHandler<Op_processNotice, Args<Str, U32>, kxCodeDone, Results<Code>>},
      FEED_MSG_ROW(processNoticeItem, CirrolaProcessNoticeItem),
      {"reportAdrixAdsStatus", DriveHandler<Op_reportAdrixAdsStatus, Args<I32>, kxCodeDone, Results<Code>>},
      {"setActivityRedDot", DriveHandler<Op_setActivityRedDot, Args<>, kxCodeDone, Results<Code>>},
      FEED_MSG_ROW(updateReadNotice, CirrolaReadNotice),
      {"userFeedBack", DriveHandler<Op_userFeedBack, Args<Str>, kxTextPtrDone, Results<RTextPtr, Code>>},
  };
#undef FEED_MSG_ROW
}

}  // namespace drive
}  // namespace cirrola
