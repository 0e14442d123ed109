// Photo library methods: picture groups, pictures, places, tags, image search,
// faces and the album summary: one row per method, with the synchronous
// addPOICache beside the table.
#include <list>
#include <memory>

#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

// Each DRIVE_OP line supplies the Op_ type of that name, which a row of PhotoMethods passes to
// DriveHandler, so a new row needs its line here or the table does not compile. addPOICache has
// none because its row points at a plain handler.
DRIVE_OP(fetchPicVideoInfo);
DRIVE_OP(fetchGroupList);
DRIVE_OP(fetchGroupImage);
DRIVE_OP(createGroup);
DRIVE_OP(modifyGroup);
DRIVE_OP(setGroupCover);
DRIVE_OP(movePicToGroup);
DRIVE_OP(deleteGroup);
DRIVE_OP(fetchPOI);
DRIVE_OP(fetchAllPoiList);
DRIVE_OP(fetchEXIF);
DRIVE_OP(searchPOI);
DRIVE_OP(getSearchKey);
DRIVE_OP(getSearchPhotoResult);
DRIVE_OP(modifyPOI);
DRIVE_OP(fetchTagList);
DRIVE_OP(searchImageByFeature);
DRIVE_OP(getFaceGroup);
DRIVE_OP(modifyFaceGroup);
DRIVE_OP(getFaceFileList);
DRIVE_OP(moveFaceFileList);
DRIVE_OP(deleteFaceFileList);
DRIVE_OP(moveFaceGroup);
DRIVE_OP(setFaceGroupCover);
DRIVE_OP(setFaceGroupflag);
DRIVE_OP(getCirrolaAlbumInfo);
DRIVE_OP(groupSetTop);

// A list the SDK lends for the completion's call only: its references are
// copied before the completion returns; the messages stay shared.
template <class M>
struct RLentRefs {
  using List = std::list<std::shared_ptr<M>>;
  using Kept = std::shared_ptr<List>;
  // The new list holds its own shared pointers: three lent places give three more references and
  // no copied message, so a later change to a message shows through both lists. An empty lent list
  // gives an empty list, not a null pointer.
  static Kept Keep(const List& lent) { return std::make_shared<List>(lent); }
  // The whole list becomes one value in |out|, so in fetchAllPoiList the script gets the array
  // first and the code after it.
  static void Append(Values& out, const Kept& v) { out.push_back(WrapList<M>(v)); }
};

// addPOICache(places, fn): hands the places to the SDK's place cache
// synchronously; |fn| is examined but never called.
void AddPOICache(const Info& info) {
  Frame frame(info);
  Array<cirrola::AddrMsg>::Value places;
  // When Read returns false the call ends here: the function argument is not examined and the SDK
  // is not reached.
  if (!Array<cirrola::AddrMsg>::Read(frame, 0, &places)) return;
  // Called only for its examination of the second argument. The result is not tested, so the SDK
  // call below follows whatever it is, and it is released on return.
  CallbackPtr unused = ReadFunction(frame, 1);
  SdkOf(info)->addPOICache(*places);
}

}  // namespace

// Builds the table anew on each call. A handler row lists the operation, the readers in the order
// of the script's arguments, the SDK's completion type and the converters in the order of the
// completion's values. For createGroup that is one text in, then a number, a text and the code
// out.
std::vector<DriveMethod> PhotoMethods() {
  using namespace cirrola;  // NOLINT: message classes
// For methods that take one request message and answer with one message. The method name is used
// twice, as the script's name and after Op_, so fetchPOI gives "fetchPOI" and Op_fetchPOI, and its
// spelling must match the DRIVE_OP line exactly, as with the small f in setFaceGroupflag.
#define PHOTO_MSG_ROW(method, req, rsp) \
  { #method, DriveHandler<Op_##method, Args<Msg<req>>, kxMessageDone<rsp>, MsgResults<rsp>> }
  // Rows that differ from the macro's shape are written out: modifyPOI takes a request message but
  // reports only a code, and searchPOI answers with a message but takes a text.
  return {
      {"fetchPicVideoInfo",
       DriveHandler<Op_fetchPicVideoInfo, Args<>, kxPicVideoListDone, Results<RList<PicVideoItem>, Code>>},
      {"fetchGroupList", DriveHandler<Op_fetchGroupList, Args<>, kxPicGroupListDone,
                                      Results<RLentList<LibPicGroupItem>, RDataFrom, Code>>},
      {"fetchGroupImage",
       DriveHandler<Op_fetchGroupImage, Args<I64>, kxFileListDone, Results<RList<FileItem>, Code>>},
      {"createGroup", DriveHandler<Op_createGroup, Args<Str>, kxGroupCreatedDone, Results<RI32, RText, Code>>},
      {"modifyGroup", DriveHandler<Op_modifyGroup, Args<I64, Str, Str>, kxCodeDone, Results<Code>>},
      {"setGroupCover", DriveHandler<Op_setGroupCover, Args<I64, Str, Hex>, kxCodeDone, Results<Code>>},
      {"movePicToGroup",
       DriveHandler<Op_movePicToGroup, Args<HandedMsg<DiskPicGroupIDMoveMsgReq>>, kxCodeDone, Results<Code>>},
      {"deleteGroup", DriveHandler<Op_deleteGroup, Args<I64, Str>, kxCodeDone, Results<Code>>},
      PHOTO_MSG_ROW(fetchPOI, GetPoiInfoByLongLatMsgReq, GetPoiInfoByLongLatMsgRsp),
      {"fetchAllPoiList",
       DriveHandler<Op_fetchAllPoiList, Args<>, kxPlaceListDone, Results<RLentRefs<AddrMsg>, Code>>},
      {"addPOICache", AddPOICache},
      {"fetchEXIF", DriveHandler<Op_fetchEXIF, Args<ArrayRef<FileItem>>, kxPictureDetailsDone,
                                 Results<RLentList<PictureDetailItem>, Code>>},
      {"searchPOI",
       DriveHandler<Op_searchPOI, Args<Str>, kxMessageDone<PoiSearchByWordMsgRsp>, MsgResults<PoiSearchByWordMsgRsp>>},
      PHOTO_MSG_ROW(getSearchKey, GetSearchKeyMsgReq, GetSearchKeyMsgRsp),
      PHOTO_MSG_ROW(getSearchPhotoResult, GetSearchResultMsgReq, GetSearchResultMsgRsp),
      {"modifyPOI", DriveHandler<Op_modifyPOI, Args<Msg<LibBatchModEventIDMsgReq>>, kxCodeDone, Results<Code>>},
      {"fetchTagList",
       DriveHandler<Op_fetchTagList, Args<>, kxMessageDone<GetTagListMsgRsp>, MsgResults<GetTagListMsgRsp>>},
      {"searchImageByFeature", DriveHandler<Op_searchImageByFeature, Args<Str, I32>, kxMessageDone<SearchMsgRsp>,
                                            MsgResults<SearchMsgRsp>>},
      {"getFaceGroup",
       DriveHandler<Op_getFaceGroup, Args<>, kxMessageDone<FaceGroupGetMsgRsp>, MsgResults<FaceGroupGetMsgRsp>>},
      PHOTO_MSG_ROW(modifyFaceGroup, FaceGroupModifyMsgReq, FaceGroupModifyMsgRsp),
      PHOTO_MSG_ROW(getFaceFileList, FaceListGetMsgReq, FaceListGetMsgRsp),
      PHOTO_MSG_ROW(moveFaceFileList, FaceBatchMoveMsgReq, FaceBatchMoveMsgRsp),
      PHOTO_MSG_ROW(deleteFaceFileList, FaceBatchDeleteMsgReq, FaceBatchDeleteMsgRsp),
      PHOTO_MSG_ROW(moveFaceGroup, FaceGroupMoveMsgReq, FaceGroupMoveMsgRsp),
      PHOTO_MSG_ROW(setFaceGroupCover, FaceGroupCoverSetMsgReq, FaceGroupCoverSetMsgRsp),
      PHOTO_MSG_ROW(setFaceGroupflag, FaceGroupFlagSetMsgReq, FaceGroupFlagSetMsgRsp),
      PHOTO_MSG_ROW(getCirrolaAlbumInfo, LibGetCirrolaAlbumInfoMsgReq, LibGetCirrolaAlbumInfoMsgRsp),
      PHOTO_MSG_ROW(groupSetTop, LibSetTopGroupMsgReq, LibSetTopGroupMsgRsp),
  };
#undef PHOTO_MSG_ROW
}

}  // namespace drive
}  // namespace cirrola
