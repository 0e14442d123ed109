// kxCirrolaSDK: one cloud-drive SDK instance per integer id, reached through
// kxMultiton. Each drive operation copies its arguments, builds its request
// inside the envelope (MsgBody/ReqMsgBody with the ExtReqHead), sends it
// through the registered context under a three-part command name, reads the
// answer's body of the same command and calls its completion exactly once,
// on the thread that received the answer. Listings also fill a small local
// store (SQLite) from which the local-store operations read; an answer's
// writes there are queued before its completion runs, so a later call of the
// same instance sees them.
//
// Thread ownership: operations and the synchronous calls from any thread; a
// request goes out from the thread that calls the operation (local-store
// readers first read on the worker thread and send from there). A
// completion never runs on the stack of the operation's caller: it runs on
// the thread that received the server's answer (the context's transfer
// thread), or on the instance's worker thread for local-store operations,
// scripted answers and failures found before anything was sent.
#ifndef CIRROLASDK_KX_CIRROLA_SDK_H_
#define CIRROLASDK_KX_CIRROLA_SDK_H_

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <list>
#include <memory>
#include <string>

#include "cirrolasdk/kx_context.h"
#include "cirrolasdk/kx_multiton.h"
#include "cirrolasdk/kx_records.h"

class kxCirrolaSDK;
using kxCirrolaSDKRegistry = kxMultiton<kxCirrolaSDK, int32_t>;

// Completions, named by their parameter lists (the code is an int32).
using kxCodeDone = std::function<void(int32_t)>;
using kxCountsDone = std::function<void(uint32_t, uint32_t, int32_t)>;
using kxCountsFlagDone = std::function<void(uint32_t, uint32_t, bool, int32_t)>;
using kxFileListDone = std::function<void(kxFileListPtr, int32_t)>;
using kxFileDone = std::function<void(std::shared_ptr<cirrola::FileItem>, int32_t)>;
using kxDirDone = std::function<void(std::shared_ptr<cirrola::DirItem>, int32_t)>;
using kxCodeTextDone = std::function<void(int32_t, const std::string&)>;
using kxCountDone = std::function<void(uint32_t, int32_t)>;
using kxSubCountsDone = std::function<void(bool, const std::string&, uint32_t, uint32_t, int32_t)>;
using kxStringListDone = std::function<void(kxStringListPtr, int32_t)>;
using kxLentFilesDone = std::function<void(std::shared_ptr<kxLentFileList>, int32_t)>;
using kxDirFileListDone =
    std::function<void(kxDirListPtr, kxFileListPtr, bool, kxCirrolaDataFrom, int32_t)>;
using kxDirListFullDone = std::function<void(const kxDirListResult&, const std::string&, bool, int32_t)>;
using kxDirListRecursiveDone =
    std::function<void(const std::string&, const kxDirListResult&, bool, kxCirrolaDataFrom, int32_t)>;
using kxStarFileListDone =
    std::function<void(const kxFileListResult&, bool, bool, kxCirrolaDataFrom, int32_t)>;
template <class Rsp>
using kxMessageDone = std::function<void(std::shared_ptr<Rsp>, int32_t)>;
// The code first, then the answer message.
template <class Rsp>
using kxCodeMessageDone = std::function<void(int32_t, std::shared_ptr<Rsp>)>;
using kxDirTextDone = std::function<void(std::shared_ptr<cirrola::DirItem>, const std::string&, int32_t)>;
using kxTextDone = std::function<void(const std::string&, int32_t)>;
using kxTempFileList = std::list<std::shared_ptr<cirrola::DiskTempFileItem>>;
using kxKeySet = std::set<std::string>;
using kxKeySetDone = std::function<void(const kxKeySet&, int32_t)>;
using kxKeyMap = std::map<std::string, kxStringListPtr>;
using kxKeyMapDone = std::function<void(std::shared_ptr<kxKeyMap>, bool, int32_t)>;
using kxDirsFilesDone = std::function<void(kxDirListPtr, kxFileListPtr, int32_t)>;
using kxDirListDone = std::function<void(kxDirListPtr, int32_t)>;
// Account and service operations.
using kxUserInfoDone = std::function<void(std::shared_ptr<cirrola::DiskUserInfoGetMsgRsp>, kxCirrolaDataFrom, int32_t)>;
using kxClipBoardAddDone = std::function<void(int64_t, int32_t)>;
using kxLentFileFlagCountDone = std::function<void(const cirrola::FileItem*, bool, uint32_t, int32_t)>;
using kxTextPtrDone = std::function<void(const std::string*, int32_t)>;
using kxTicketDone = std::function<void(const std::string*, int32_t, int32_t)>;
// Share link operations.
using kxSharedTextListPtr = std::shared_ptr<std::list<std::shared_ptr<std::string>>>;
using kxShareDownloadDone = std::function<void(const std::shared_ptr<cirrola::CirrolaSharePartDownloadMsgRsp>&, int32_t)>;
using kxThreeTextsDone = std::function<void(const std::string&, const std::string&, const std::string&, int32_t)>;
using kxThreeCountsDone = std::function<void(uint32_t, uint32_t, uint32_t, int32_t)>;
// Feed, notice, record and activity operations.
using kxSharedTextList = std::list<std::shared_ptr<std::string>>;
using kxFlagDone = std::function<void(bool, int32_t)>;
using kxFlagCountDone = std::function<void(bool, uint32_t, int32_t)>;
using kxAdvListDone = std::function<void(std::shared_ptr<std::list<std::shared_ptr<cirrola::AdrixAdvInfo>>>, int32_t)>;
using kxFeedDetailDone =
    std::function<void(const cirrola::RecentFeedDetail*, bool, bool, bool, kxCirrolaDataFrom, int32_t)>;
using kxFeedListDone = std::function<void(std::shared_ptr<std::list<std::shared_ptr<cirrola::RecentFeedItem>>>, bool,
                                          bool, bool, kxCirrolaDataFrom, int32_t)>;
using kxNoticeListDone = std::function<void(std::shared_ptr<std::list<std::shared_ptr<cirrola::NoticeItem>>>, bool,
                                            bool, bool, kxCirrolaDataFrom, int32_t)>;
// Team operations.
using kxTeamList = std::list<std::shared_ptr<cirrola::UserTeamData>>;
using kxTeamListDone = std::function<void(std::shared_ptr<kxTeamList>, kxCirrolaDataFrom, bool, int32_t)>;
// Shared album operations.
// How a list is loaded: afresh from its start, or the page after the last one.
enum kxCirrolaDataLoadType : int32_t {
  kxCirrolaDataLoadRefresh = 0,
  kxCirrolaDataLoadMore = 1,
};
using kxShareAlbumList = std::list<std::shared_ptr<cirrola::ShareDirDir>>;
using kxShareAlbumListFlagDone = std::function<void(std::shared_ptr<kxShareAlbumList>, bool, int32_t)>;
using kxShareAlbumListDone = std::function<void(std::shared_ptr<kxShareAlbumList>, int32_t)>;
using kxShareAlbumFlagDone = std::function<void(std::shared_ptr<cirrola::ShareDirDir>, bool, int32_t)>;
using kxShareAlbumDirFlagDone = std::function<void(std::shared_ptr<cirrola::DirItem>, bool, int32_t)>;
using kxShareAlbumMessageList = std::list<std::shared_ptr<cirrola::ShareDirMessage>>;
using kxShareAlbumMessagesDone =
    std::function<void(std::shared_ptr<kxShareAlbumMessageList>, bool, bool, int32_t)>;
using kxShareAlbumFilesDirsDone = std::function<void(kxFileListPtr, kxDirListPtr, bool, int32_t)>;
using kxShareAlbumFileDone = std::function<void(std::shared_ptr<cirrola::FileItem>,
                                                std::shared_ptr<cirrola::ShareDirFileMsgRsp>, bool, int32_t)>;
using kxShareAlbumCommentList = std::list<std::shared_ptr<cirrola::ShareDirComment>>;
using kxShareAlbumCommentsDone = std::function<void(std::shared_ptr<kxShareAlbumCommentList>, bool, int32_t)>;
using kxShareAlbumFeedDone = std::function<void(std::shared_ptr<cirrola::ShareDirFeed>,
                                                std::shared_ptr<cirrola::ShareDirFeedMsgRsp>, bool, int32_t)>;
using kxShareAlbumFeedFilesDone = std::function<void(kxDirListPtr, kxFileListPtr, std::string&, bool, int32_t)>;

// Safe box operations.
// A safe box listing: its directories, files, whether it is complete, where
// it came from, the code and the answer's safe-box token.
using kxSafeBoxListDone =
    std::function<void(kxDirListPtr, kxFileListPtr, bool, kxCirrolaDataFrom, int32_t, const std::string&)>;
// Two counts, the code and the answer's safe-box token.
using kxSafeBoxCountsDone = std::function<void(uint32_t, uint32_t, int32_t, const std::string&)>;
// A directory, the code and the answer's safe-box token.
using kxSafeBoxDirDone = std::function<void(std::shared_ptr<cirrola::DirItem>, int32_t, const std::string&)>;
using kxPasswordVerifyDone = std::function<void(const std::string&, const std::string&, int32_t)>;

// Photo library operations.
using kxPicVideoList = std::list<std::shared_ptr<cirrola::PicVideoItem>>;
using kxPicVideoListDone = std::function<void(std::shared_ptr<kxPicVideoList>, int32_t)>;
// Picture groups the SDK lends for the duration of the completion call only.
using kxLentPicGroupList = std::list<const cirrola::LibPicGroupItem*>;
using kxPicGroupListDone = std::function<void(std::shared_ptr<kxLentPicGroupList>, kxCirrolaDataFrom, int32_t)>;
// The new group's id and name, then the code.
using kxGroupCreatedDone = std::function<void(int32_t, const std::string&, int32_t)>;
// The place cache: places shared with whoever handed them in.
using kxPlaceList = std::list<std::shared_ptr<cirrola::AddrMsg>>;
// The list is the SDK's, valid during the completion call only.
using kxPlaceListDone = std::function<void(const kxPlaceList&, int32_t)>;
// Picture details the SDK lends for the duration of the completion call only.
using kxLentPictureDetailList = std::list<const cirrola::PictureDetailItem*>;
using kxPictureDetailsDone = std::function<void(std::shared_ptr<kxLentPictureDetailList>, int32_t)>;

// Note operations.
using kxNoteList = std::list<std::shared_ptr<cirrola::NoteItem>>;
using kxNoteListPtr = std::shared_ptr<kxNoteList>;
using kxNoteGroupListPtr = std::shared_ptr<std::list<std::shared_ptr<cirrola::NoteGroupItem>>>;
using kxNoteRetListPtr = std::shared_ptr<std::list<std::shared_ptr<cirrola::RetMsg>>>;
using kxNoteRecycleItemListPtr = std::shared_ptr<std::list<std::shared_ptr<cirrola::NoteRecycleBatchOperRspItem>>>;
namespace cirrola {
// One hit of a search through the stored notes' content.
struct kxNoteSearchResult {
  std::string noteId;
  std::string title;
  uint64_t mtime = 0;    // the note's modification time
  std::string summary;
  std::string field;     // where the text was found: "title", "summary", "markdown", "html", "article", "speech"
  std::string snippet;   // the found text with some context around it (whole UTF-8 characters)
};
}  // namespace cirrola
using kxNoteSearchListPtr = std::shared_ptr<std::list<std::shared_ptr<cirrola::kxNoteSearchResult>>>;
// Which recycled notes clearRecycleNoteList clears.
enum kxNoteRecycleClearOption : int32_t {
  kxNoteRecycleClearListed = 0,  // the listed notes
  kxNoteRecycleClearAll = 1,     // every note in the recycle bin
};
using kxNoteListDone = std::function<void(kxNoteListPtr, bool, kxCirrolaDataFrom, int32_t)>;
using kxNoteSearchDone = std::function<void(kxNoteListPtr, int32_t)>;
using kxNoteContentSearchDone = std::function<void(kxNoteSearchListPtr, int32_t)>;
using kxNoteDetailDone = std::function<void(std::shared_ptr<cirrola::NoteItem>, kxCirrolaDataFrom, int32_t)>;
using kxNoteCountDone = std::function<void(int32_t, int32_t)>;
using kxFixedNoteInfoDone = std::function<void(std::string, uint64_t, int32_t)>;
using kxNoteGroupListDone = std::function<void(kxNoteGroupListPtr, kxCirrolaDataFrom, int32_t)>;
using kxNoteMoveDone = std::function<void(kxNoteRetListPtr, std::shared_ptr<cirrola::NoteGroupItem>, int32_t)>;
using kxRecycleNoteListDone = std::function<void(kxNoteListPtr, uint32_t, bool, int32_t)>;
using kxRecycleNoteOperDone = std::function<void(kxNoteRecycleItemListPtr, int32_t)>;

// Category file lists and the recent share list.
// A page of a category's file list: the record (text: the server's version,
// first: listing complete, second: clear everything cached before, first list:
// items to insert or replace, second list: items to remove), whether this is
// the request's first answer, whether the listing is complete, the source and
// the code.
using kxCategoryFileListDone =
    std::function<void(const kxFileListResult&, bool, bool, kxCirrolaDataFrom, int32_t)>;
using kxShareItemList = std::list<std::shared_ptr<cirrola::CirrolaShareListItem>>;
using kxShareItemListPtr = std::shared_ptr<kxShareItemList>;
// The changed recent shares (del_flag set: removed), whether this is the
// request's first answer, whether the list is complete, whether everything
// cached before must be cleared, the source and the code.
using kxRecentShareListDone =
    std::function<void(kxShareItemListPtr, bool, bool, bool, kxCirrolaDataFrom, int32_t)>;

// Test switch: scripted completions that reach edge cases the server cannot.
// |fire| gets the operation's completion (a std::function of the types above,
// inside the std::any) and runs on the worker thread in place of the request.
using kxScriptedAnswer = std::function<void(const std::any& completion)>;

class kxCirrolaSDK {
 public:
  kxCirrolaSDK(const kxCirrolaSDK&) = delete;
  kxCirrolaSDK& operator=(const kxCirrolaSDK&) = delete;

  int32_t id() const { return m_id; }

  // Synchronous calls.
  void reset();                   // answers everything in flight with kxErrClosed
  void presetLocalServices();     // opens the local store
  void setCurrentTeam(uint64_t team);
  uint64_t currentTeam() const;
  void doorClose();               // operations started while closed fail with kxErrClosed
  void doorOpen();
  bool isDoorClose() const;
  std::shared_ptr<kxCirrolaSDKContext> getContext() const;
  void registerContext(std::shared_ptr<kxCirrolaSDKContext> context);
  static void registerGlobalContext(std::shared_ptr<kxCirrolaSDKGlobalContext> context);
  static std::shared_ptr<kxCirrolaSDKGlobalContext> getGlobalContext();

  // The next call of operation |name| (its method name) is answered by |fire|.
  void scriptNextAnswer(const std::string& name, kxScriptedAnswer fire);

  // File and directory operations.
  void copyDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& ppdirKey,
                   const std::string& pdirKey, kxCountsFlagDone done);
  void moveDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& ppdirKey,
                   const std::string& pdirKey, kxCountsDone done);
  void deleteDirFile(kxDirListPtr dirs, kxFileListPtr files, kxCountsDone done);
  void copyFileListToDir(kxFileListPtr files, const std::string& pdirKey, kxFileListDone done);
  void copyFileToDir(std::shared_ptr<cirrola::FileItem> file, const std::string& pdirKey, kxFileDone done);
  void createDir(const std::string& pdirKey, const std::string& name, kxDirDone done);
  void createDir(const cirrola::DiskDirCreateMsgReq& req, kxMessageDone<cirrola::DiskDirCreateMsgRsp> done);
  void modifyDir(const cirrola::DirItem& before, const cirrola::DirItem& after, kxCodeDone done);
  void modifyFile(std::shared_ptr<cirrola::FileItem> before, std::shared_ptr<cirrola::FileItem> after,
                  kxCodeDone done);
  void decompressFile(const cirrola::FileItem& archive, const cirrola::DirItem& target,
                      const std::string& text, kxCodeTextDone done);
  void queryDecompress(const cirrola::DiskFileDecompressQueryExMsgReq& req,
                       kxMessageDone<cirrola::DiskFileDecompressQueryExMsgRsp> done);
  void starFile(kxFileListPtr files, bool star, kxCodeDone done);
  void notifyUserOperate(int32_t operation, const kxFileList& files, kxCodeDone done);
  void copyFromOtherCloud(const cirrola::DiskFileCopyFromOtherBidMsgReq& req,
                          kxMessageDone<cirrola::DiskFileCopyFromOtherBidMsgRsp> done);
  void copyToOtherCloud(const cirrola::DiskFileCopyToOtherBidMsgReq& req,
                        kxMessageDone<cirrola::DiskFileCopyToOtherBidMsgRsp> done);
  void clearRecycleItem(const cirrola::DiskRecycleDirFileClearMsgReq& req,
                        kxMessageDone<cirrola::DiskRecycleDirFileClearMsgRsp> done);
  void restoreRecycleItem(const cirrola::DiskRecycleDirFileBatchRestoreMsgReq& req,
                          kxMessageDone<cirrola::DiskRecycleDirFileBatchRestoreMsgRsp> done);

  // Directory and file listings.
  void fetchDir(const std::string& dirKey, kxDirDone done);
  void fetchDirFileList(const std::string& dirKey, kxDirFileListDone done);
  void fetchDirFileListFullFromNetwork(const std::string& dirKey, kxDirListFullDone done);
  void fetchDirFileListRecursively(const std::string& dirKey, kxDirListRecursiveDone done);
  void fetchDirPathFromNetwork(const cirrola::LibDirPathGetMsgReq& req,
                               kxMessageDone<cirrola::LibDirPathGetMsgRsp> done);
  void fetchDirSubItemCount(const std::string& dirKey, kxCountDone done);
  void subDirFileCounts(const std::string& dirKey, kxSubCountsDone done);
  void fetchAllSubDirkeyList(const std::string& dirKey, kxStringListDone done);
  void fetchFile(const std::string& pdirKey, const std::string& fileId, kxFileDone done);
  void fetchFileInfo(const kxFileList& files, kxMessageDone<cirrola::DiskFileBatchQueryMsgRsp> done);
  void fetchStarInfo(const kxFileList& files, kxLentFilesDone done);
  void fetchStarFileList(kxStarFileListDone done);
  void fetchRecycleList(const cirrola::DiskRecycleListMsgReq& req,
                        kxMessageDone<cirrola::DiskRecycleListMsgRsp> done);
  void fetchRecycleNum(kxMessageDone<cirrola::DiskRecycleOverdueDirFileNumGetMsgRsp> done);
  void fetchLargeFiles(int64_t minimumSize, kxFileListDone done);
  void fetchDuplicateFile(kxFileListDone done);
  void fetchAllZeroSizeFiles(kxFileListDone done);

  // Transfer checks: the service's answer with which a transfer begins.
  void checkUploadFile(const cirrola::FileItem& file, kxCodeMessageDone<cirrola::DiskFileUploadMsgRsp> done);
  void checkReUploadFile(const cirrola::FileItem& file, kxCodeMessageDone<cirrola::DiskFileOverWriteMsgRsp> done);
  void checkDownloadFile(uint32_t downloadType, const cirrola::FileItem& file,
                         kxCodeMessageDone<cirrola::DiskFileBatchDownloadMsgRsp> done);
  void checkPackageDownloadFiles(const cirrola::DiskFilePackageDownloadMsgReq& req,
                                 kxMessageDone<cirrola::DiskFilePackageDownloadMsgRsp> done);
  void checkPreviewFile(const cirrola::FileItem& file, kxMessageDone<cirrola::DiskFileDocDownloadAbsMsgRsp> done);
  void checkBackupFile(const cirrola::FileItem& file, bool autoCreateUser, bool autoFlag,
                       kxMessageDone<cirrola::DiskPicBackupRsp> done);
  void checkCloudPlayFile(const cirrola::FileItem& file, int64_t owner,
                          kxMessageDone<cirrola::CloudPlayApplyMsgRsp> done);
  void cancelUploadingFile(const kxTempFileList& files, kxCodeDone done);
  void getBackupTargetDir(kxDirTextDone done);
  void setBackupTargetDir(const std::string& pdirKey, const std::string& dirKey, kxTextDone done);

  // The local database of directories and files, and searches.
  void checkDatabaseAndReportStatus(kxCodeDone done);
  void deletePendingDirkey(const std::string& dirKey);  // synchronous
  void fetchPendingDirkeyList(kxKeySetDone done);
  void fetchDirListFromDatabaseRecusively2(kxStringListPtr dirKeys, kxKeyMapDone done);
  void fetchDirFileListFromDBByPage(const std::string& dirKey, uint32_t page, uint32_t pageSize,
                                    kxDirsFilesDone done);
  void fetchDirsFromDBByPage(uint32_t page, kxDirListDone done);
  void fetchFileListFromDBByPage(uint32_t page, kxFileListDone done);
  void fetchFileInfoFromDB(kxFileListPtr files, kxFileListDone done);
  void updateFileListToDatbase(kxFileListPtr files, kxCodeDone done);
  void updateCirrolaDirToDB(std::shared_ptr<cirrola::DirItem> dir, kxCodeDone done);
  void updateCirrolaFileToDB(std::shared_ptr<cirrola::FileItem> file, kxCodeDone done);
  void searchDirFromDB(const std::string& text, uint32_t limit, kxDirListDone done);
  void searchFileFromDB(const std::string& text, uint32_t limit, kxFileListDone done);
  void searchOCRContentFromDB(const std::string& text, const std::string& suffix, uint32_t limit,
                              kxFileListDone done);
  void fileSearchbyKeyWord(const std::string& keyWord, std::string& context, int32_t type, int32_t location,
                           int32_t suffix, kxMessageDone<cirrola::FileSearchbyKeyWordMsgRsp> done);
  void fileSearchbyKeyBatch(const cirrola::FileSearchbyKeyWordBatchMsgReq& req,
                            kxMessageDone<cirrola::FileSearchbyKeyWordBatchMsgRsp> done);
  void searchTips(const cirrola::FileSearchTipsListMsgReq& req,
                  kxMessageDone<cirrola::FileSearchTipsListMsgRsp> done);
  // Account, configuration and service operations.
  void fetchUserInfo(kxUserInfoDone done);
  void fetchUserConfig(const cirrola::DiskUserConfigGetMsgReq& req, kxMessageDone<cirrola::DiskUserConfigGetMsgRsp> done);
  void fetchCloudConfig(kxMessageDone<cirrola::DiskConfigGetMsgRsp> done);
  void fetchCloudStorage(const cirrola::CloudConfigGetMsgReq& req, kxMessageDone<cirrola::CloudConfigGetMsgRsp> done);
  void setCloudStorage(const cirrola::CloudConfigSetMsgReq& req, kxMessageDone<cirrola::CloudConfigSetMsgRsp> done);
  void checkUpdate(bool autoUpdate, bool jailBreak, const std::string& devOs,
                   kxMessageDone<cirrola::AutoUpdateGetUpdateVersionRspMsg> done);
  void addClipBoard(cirrola::ClipBoardMsgInfo* info, kxClipBoardAddDone done);  // takes |info| over
  void fetchClipBoard(int64_t localVersion, kxMessageDone<cirrola::ClipBoardDownloadMsgRsp> done);
  void createDocument(const cirrola::CirrolaDocNewExMsgReq& req, kxFileDone done);
  void fetchNewOfficeFileInfo(const cirrola::FileItem& file, const std::string& appId, kxLentFileFlagCountDone done);
  void fetchOfficeAuthCode(const std::string& clientId, kxTextPtrDone done);
  void fetchSubtitleDetail(const cirrola::SubtitleIndexInfo& index, kxMessageDone<cirrola::SubtitleGetMsgRsp> done);
  void searchSubtitle(const cirrola::FileItem& video, kxMessageDone<cirrola::SubtitleSearchMsgRsp> done);
  void fetchTkLoginTicket(const std::string& openId, uint64_t uin, kxTicketDone done);
  void iapFaileReport(const cirrola::PayRedeemReportMsgReq& req, kxCodeDone done);
  void reportLocalFunctionAction(const cirrola::CirrolaActLocalFunctionReportMsgReq& req, kxCodeDone done);
  void statisticsReport(const cirrola::QuillProxyClientReq& req, kxCodeDone done);
  void useTrialCoupon(const std::string& businessId, const cirrola::FileItem& file, kxCodeDone done);

  // Share link operations.
  void checkDownloadShareFile(const std::string& shareKey, const cirrola::FileItem& file,
                              const kxShareDownloadDone& done);
  void checkShareFile(kxDirListPtr dirs, kxFileListPtr files, kxSharedTextListPtr notes, std::string& name,
                      std::shared_ptr<cirrola::CirrolaShareAuthInfo> auth, kxThreeTextsDone done);
  void saveShareData(const std::string& shareKey, const std::string& pdirKey, kxCodeDone done);
  void fetchShareLinkCount(kxThreeCountsDone done);
  void addShareLink(const cirrola::CirrolaShareAddV2MsgReq& req, kxMessageDone<cirrola::CirrolaShareAddV2MsgRsp> done);
  void deleteShareLink(const cirrola::CirrolaShareDeleteMsgReq& req,
                       kxMessageDone<cirrola::CirrolaShareDeleteMsgRsp> done);
  void fetchShareLinkList(const cirrola::CirrolaShareListMsgReq& req,
                          kxMessageDone<cirrola::CirrolaShareListMsgRsp> done);
  void addSharePassword(const cirrola::CirrolaSharePwdCreateMsgReq& req,
                        kxMessageDone<cirrola::CirrolaSharePwdCreateMsgRsp> done);
  void modifySharePassword(const cirrola::CirrolaSharePwdModifyMsgReq& req,
                           kxMessageDone<cirrola::CirrolaSharePwdModifyMsgRsp> done);
  void deleteSharePassword(const cirrola::CirrolaSharePwdDeleteMsgReq& req,
                           kxMessageDone<cirrola::CirrolaSharePwdDeleteMsgRsp> done);
  void fetchShareLinkInfo(const std::string& shareKey, const std::string& password,
                          kxMessageDone<cirrola::CirrolaShareRenewalMsgRsp> done);

  // Team operations.
  void getTeamList(bool needDir, kxTeamListDone done);
  void addTeamGroup(const cirrola::CirrolaTeamMemberGroupAddMsgReq& req, kxMessageDone<cirrola::CirrolaTeamMemberGroupAddMsgRsp> done);
  void addTeamUser(const cirrola::CirrolaTeamUserAddMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserAddMsgRsp> done);
  void addTeamUserInvitation(const cirrola::CirrolaTeamUserInviteMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserInviteMsgRsp> done);
  void deleteTeamGroup(const cirrola::CirrolaTeamMemberGroupDelMsgReq& req, kxMessageDone<cirrola::CirrolaTeamMemberGroupDelMsgRsp> done);
  void deleteTeamUser(const cirrola::CirrolaTeamUserBatchDeleteMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserBatchDeleteMsgRsp> done);
  void fetchTeamData(const cirrola::CirrolaTeamTeamDataGetMsgReq& req, kxMessageDone<cirrola::CirrolaTeamTeamDataGetMsgRsp> done);
  void fetchTeamDirListBasicInfo(const cirrola::CirrolaTeamDirBasicInfoBatchGetMsgReq& req, kxMessageDone<cirrola::CirrolaTeamDirBasicInfoBatchGetMsgRsp> done);
  void fetchTeamDirUserList(const cirrola::CirrolaTeamDirUserListMsgReq& req, kxMessageDone<cirrola::CirrolaTeamDirUserListMsgRsp> done);
  void fetchTeamPayBillList(const cirrola::CirrolaTeamPayGetPayBillListMsgReq& req, kxMessageDone<cirrola::CirrolaTeamPayGetPayBillListMsgRsp> done);
  void fetchTeamUserAndGroupList(const cirrola::CirrolaTeamUserAndGroupGetMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserAndGroupGetMsgRsp> done);
  void modifyTeam(const cirrola::CirrolaTeamModifyTeamMsgReq& req, kxMessageDone<cirrola::CirrolaTeamModifyTeamMsgRsp> done);
  void modifyTeamGroup(const cirrola::CirrolaTeamGroupModifyMsgReq& req, kxMessageDone<cirrola::CirrolaTeamGroupModifyMsgRsp> done);
  void modifyTeamUser(const cirrola::CirrolaTeamUserModifyMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserModifyMsgRsp> done);
  void modifyTeamUserInvitation(const cirrola::CirrolaTeamUserInviteModifyMsgReq& req, kxMessageDone<cirrola::CirrolaTeamUserInviteModifyMsgRsp> done);
  void operateTeamDirUser(const cirrola::CirrolaTeamDirUserBatchOpMsgReq& req, kxMessageDone<cirrola::CirrolaTeamDirUserBatchOpMsgRsp> done);
  void operateTeamGroupMember(const cirrola::CirrolaTeamGroupMemberOpMsgReq& req, kxMessageDone<cirrola::CirrolaTeamGroupMemberOpMsgRsp> done);

  // Feed, notice, record and activity operations.
  void deleteNoticeItem(const cirrola::CirrolaDelNoticeItemMsgReq& req, kxMessageDone<cirrola::CirrolaDelNoticeItemMsgRsp> done);
  void fetchDirRecordList(const cirrola::CirrolaPageGetDirRecordListMsgReq& req, kxMessageDone<cirrola::CirrolaPageGetDirRecordListMsgRsp> done);
  void fetchFeedFileList(const cirrola::GetFeedFileListMsgReq& req, kxMessageDone<cirrola::GetFeedFileListMsgRsp> done);
  void fetchNoticeList(const cirrola::CirrolaPageGetNoticeListMsgReq& req, kxMessageDone<cirrola::CirrolaPageGetNoticeListMsgRsp> done);
  void fetchRecentFeedListIncr(const cirrola::IncrGetRecentFeedListMsgReq& req, kxMessageDone<cirrola::IncrGetRecentFeedListMsgRsp> done);
  void fetchRecordDetailList(const cirrola::CirrolaPageGetRecordDetailListMsgReq& req, kxMessageDone<cirrola::CirrolaPageGetRecordDetailListMsgRsp> done);
  void fetchRecordList(const cirrola::CirrolaPageGetRecordListMsgReq& req, kxMessageDone<cirrola::CirrolaPageGetRecordListMsgRsp> done);
  void fetchUnreadNoticeCount(const cirrola::CirrolaGetUnreadNoticeCountMsgReq& req, kxMessageDone<cirrola::CirrolaGetUnreadNoticeCountMsgRsp> done);
  void processNoticeItem(const cirrola::CirrolaProcessNoticeItemMsgReq& req, kxMessageDone<cirrola::CirrolaProcessNoticeItemMsgRsp> done);
  void updateReadNotice(const cirrola::CirrolaReadNoticeMsgReq& req, kxMessageDone<cirrola::CirrolaReadNoticeMsgRsp> done);
  void checkFeedList(const std::string& localVersion, kxFlagCountDone done);
  void cleanExploreRedDot(const cirrola::RedDotSetMsgReq& req, kxCodeDone done);
  void deleteFeedList(const kxSharedTextList& feedIds, kxCodeDone done);
  void deleteItemInFeed(const std::string& feedId, const kxSharedTextList& fileIds, const kxSharedTextList& dirKeys,
                        kxCodeDone done);
  void deleteNoticeList(const std::list<std::string>& noticeIds, kxCodeDone done);
  void deleteRecentFeedList(std::shared_ptr<std::list<std::string>> feedIds, kxCodeDone done);
  void fetchActivity(kxMessageDone<cirrola::CirrolaActGetActivityMsgRsp> done);
  void fetchActivityDailySignedIn(kxFlagDone done);
  void fetchActivityRedDot(kxFlagDone done);
  void fetchAdrixAdsConfig(kxAdvListDone done);
  void fetchFeedDayDetailList(const std::string& localVersion, const std::string& dayFeedId,
                              kxMessageDone<cirrola::GetRecentFeedDayDetailMsgRsp> done);
  void fetchFeedDetail(const std::string& feedId, bool more, uint32_t count, kxFeedDetailDone done);
  void fetchFeedList(bool more, const std::string& localVersion, kxMessageDone<cirrola::GetRecentFeedDayListMsgRsp> done);
  void fetchRecentFeedList(bool more, uint32_t count, kxFeedListDone done);
  void fetchRecentNoticeList(bool more, uint32_t count, kxNoticeListDone done);
  void processNotice(const std::string& noticeId, uint32_t readFlag, kxCodeDone done);
  void reportAdrixAdsStatus(int32_t advId, kxCodeDone done);
  void setActivityRedDot(kxCodeDone done);
  void userFeedBack(const std::string& feedback, kxTextPtrDone done);

  // Shared album operations.
  // Albums: |ownerUin| and |rootKey| name the album's owner and root folder.
  void inviteShareAlbum(std::shared_ptr<cirrola::DirItem> album, uint64_t ownerUin, kxTextDone done);
  void joinShareAlbum(const cirrola::ShareDirDirJoinMsgReq& req, kxCodeDone done);
  void leaveShareAlbum(const std::string& dirKey, uint64_t uin, kxCodeDone done);
  void createShareAlbum(const cirrola::ShareDirDirCreateMsgReq& req,
                        kxMessageDone<cirrola::ShareDirDirCreateMsgRsp> done);
  void modifyShareAlbum(const cirrola::ShareDirDirModifyMsgReq& req, kxCodeDone done);
  void deleteShareAlbum(const cirrola::ShareDirDirDeleteMsgReq& req, kxCodeDone done);
  void fetchShareAlbumList(kxShareAlbumListFlagDone done);  // flag: some album has a red dot
  void fetchShareAlbumRedDot(kxShareAlbumListDone done);
  void fetchShareAlbum(const std::string& dirKey, uint64_t ownerUin, const std::string& rootKey,
                       kxShareAlbumFlagDone done);  // flag: the album has a red dot
  void fetchShareAlbumDir(const std::string& dirKey, kxShareAlbumDirFlagDone done);
  void fetchMimoFriendsList(kxMessageDone<cirrola::ShareDirFriendListMsgRsp> done);
  // Flags: the list is complete; earlier pages are to be dropped (a refresh).
  void fetchShareAlbumMessageList(kxCirrolaDataLoadType loadType, kxShareAlbumMessagesDone done);
  void fetchShareAlbumUserGroupName(const cirrola::ShareDirUserInfoGetMsgReq& req,
                                    kxMessageDone<cirrola::ShareDirUserInfoGetMsgRsp> done);
  void setShareAlbumUserGroupName(const cirrola::ShareDirUserInfoSetMsgReq& req, kxCodeDone done);
  // Album files and folders. The batch and modify operations read their items during the call.
  void uploadShareAlbumFile(const cirrola::ShareDirFileUploadMsgReq& req,
                            kxMessageDone<cirrola::ShareDirFileUploadMsgRsp> done);
  void downloadShareAlbumFile(const cirrola::ShareDirFileBatchDownloadMsgReq& req,
                              kxMessageDone<cirrola::ShareDirFileBatchDownloadMsgRsp> done);
  void previewShareAlbumFile(const cirrola::ShareDirFileAbsMsgReq& req,
                             kxMessageDone<cirrola::ShareDirFileAbsMsgRsp> done);
  void fetchShareAlbumFileList(const std::string& dirKey, uint64_t ownerUin, const std::string& rootKey,
                               kxShareAlbumFilesDirsDone done);  // flag: the listing is complete
  void fetchShareAlbumFile(const std::string& fileId, const std::string& pdirKey, uint64_t ownerUin,
                           const std::string& rootKey, kxShareAlbumFileDone done);
  void fetchShareAlbumFileEXIF(const std::string& fileId, const std::string& pdirKey, uint64_t ownerUin,
                               const std::string& rootKey, kxMessageDone<cirrola::ShareDirFileDetailMsgRsp> done);
  void fetchShareAlbumFileComment(const std::string& fileId, const std::string& pdirKey, uint64_t ownerUin,
                                  const std::string& rootKey, kxShareAlbumCommentsDone done);
  void addShareAlbumFileComment(const std::string& fileId, const std::string& pdirKey, uint64_t ownerUin,
                                const std::string& comment, const std::string& replyCommentId, uint64_t replyUin,
                                const std::string& replyNickname, kxTextDone done);  // text: the comment id
  void deleteShareAlbumFileComment(const std::string& fileId, const std::string& dirKey, uint64_t ownerUin,
                                   const std::string& commentId, kxCodeDone done);
  void likeShareAlbumFile(const std::string& fileId, const std::string& pdirKey, uint64_t ownerUin, bool like,
                          kxCodeDone done);
  void deleteShareAlbumDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& pdirKey,
                               uint64_t ownerUin, const std::string& rootKey, kxCountsDone done);
  void moveShareAlbumDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& dstPpdirKey,
                             const std::string& dstPdirKey, uint64_t ownerUin, const std::string& rootKey,
                             kxCodeDone done);
  void modifyShareAlbumDir(std::shared_ptr<cirrola::DirItem> before, std::shared_ptr<cirrola::DirItem> after,
                           uint64_t ownerUin, const std::string& rootKey, kxCodeDone done);
  void modifyShareAlbumFile(std::shared_ptr<cirrola::FileItem> before, std::shared_ptr<cirrola::FileItem> after,
                            uint64_t ownerUin, const std::string& rootKey, kxCodeDone done);
  void modifyShareDirDir(std::shared_ptr<cirrola::DirItem> before, std::shared_ptr<cirrola::DirItem> after,
                         uint64_t ownerUin, const std::string& rootKey, kxCodeDone done);
  void copyShareAlbumDirFileToCirrola(kxDirListPtr dirs, kxFileListPtr files, const std::string& dstPpdirKey,
                                      const std::string& dstPdirKey, uint64_t ownerUin, const std::string& rootKey,
                                      kxCodeDone done);
  void copyShareAlbumDirFileFromCirrola(kxDirListPtr dirs, kxFileListPtr files, const std::string& dstPpdirKey,
                                        const std::string& dstPdirKey, uint64_t ownerUin,
                                        const std::string& rootKey, const std::string& batchId,
                                        const std::string& batchDesc, kxCodeDone done);
  // Album feeds.
  void fetchShareAlbumFeedList(kxCirrolaDataLoadType loadType, const std::string& localVersion,
                               const std::string& dirKey, uint64_t feedOwnerUin, const std::string& rootKey,
                               uint64_t ownerUin, kxMessageDone<cirrola::ShareDirFeedListMsgRsp> done);
  void fetchShareAlbumFeed(const std::string& feedId, kxShareAlbumFeedDone done);  // flag: comments complete
  // The text is the server's version of the listing; the flag: the listing is complete.
  void fetchShareAlbumFeedFileList(const std::string& feedId, const std::string& localVersion,
                                   kxShareAlbumFeedFilesDone done);
  void deleteShareAlbumFeed(const std::string& feedId, uint64_t ownerUin, const std::string& rootKey,
                            kxCodeDone done);
  void copyShareAlbumFeedToCirrola(const std::string& feedId, const std::string& dstPdirKey, uint64_t ownerUin,
                                   const std::string& rootKey, kxCodeDone done);
  void fetchShareAlbumFeedComment(const std::string& feedId, kxShareAlbumCommentsDone done);
  void addShareAlbumFeedComment(const std::string& feedId, const std::string& comment,
                                const std::string& replyCommentId, uint64_t replyUin,
                                const std::string& replyNickname, uint64_t ownerUin, const std::string& rootKey,
                                kxTextDone done);  // text: the comment id
  void deleteShareAlbumFeedComment(const std::string& feedId, const std::string& commentId, uint64_t ownerUin,
                                   const std::string& rootKey, kxCodeDone done);
  void likeShareAlbumFeed(const std::string& feedId, bool like, kxCodeDone done);

  // Safe box operations.
  // Access: the safe box's public key and status, its password, token and
  // retrieve strategy, moving items in and out, and the checks of files in it.
  void publicKey4SafeBox(kxMessageDone<cirrola::SafeBoxPublicKeyGetMsgRsp> done);
  void safeBoxRefreshToken(const cirrola::SafeBoxRefreshTokenMsgReq& req,
                           kxMessageDone<cirrola::SafeBoxRefreshTokenMsgRsp> done);
  void safeBoxLock(const cirrola::SafeBoxLockMsgReq& req, kxMessageDone<cirrola::SafeBoxLockMsgRsp> done);
  void setupSafeBoxPassword(const cirrola::SafeBoxPasswordSetMsgReq& req,
                            kxMessageDone<cirrola::SafeBoxPasswordSetMsgRsp> done);
  void verifySafeBoxPassword(const cirrola::SafeBoxPasswordVerifyMsgReq& req,
                             kxMessageDone<cirrola::SafeBoxPasswordVerifyMsgRsp> done);
  void setSafeBoxRetrieveStrategy(const cirrola::SafeBoxSetSafeStrategyMsgReq& req,
                                  kxMessageDone<cirrola::SafeBoxSetSafeStrategyMsgRsp> done);
  void safeBoxMoveIn(kxDirListPtr dirs, kxFileListPtr files, kxMessageDone<cirrola::SafeBoxMoveInMsgRsp> done);
  void safeBoxMoveOut(const cirrola::SafeBoxMoveOutMsgReq& req, kxDirListPtr dirs, kxFileListPtr files,
                      kxMessageDone<cirrola::SafeBoxMoveOutMsgRsp> done);
  void updateSafeBoxPassword(const cirrola::SafeBoxPasswordModMsgReq& req,
                             kxMessageDone<cirrola::SafeBoxPasswordModMsgRsp> done);
  void fetchSafeBoxDirkey(kxMessageDone<cirrola::SafeBoxCheckStatusMsgRsp> done);
  void safeBoxCheckPreviewFile(const cirrola::SafeBoxFileDocPreviewMsgReq& req,
                               kxMessageDone<cirrola::SafeBoxFileDocPreviewMsgRsp> done);
  void safeBoxPicFileDetail(const cirrola::SafeBoxPicFileDetailMsgReq& req,
                            kxMessageDone<cirrola::SafeBoxPicFileDetailMsgRsp> done);
  void safeBoxFileDecompressQuery(const cirrola::SafeBoxFileDecompressQueryMsgReq& req,
                                  kxMessageDone<cirrola::SafeBoxFileDecompressQueryMsgRsp> done);
  // Content. Listings and changes carry the safe-box token; what they bring
  // back is kept in memory only (never in the local store) until the box is
  // locked or the account or team changes, and the searches, single items,
  // counts and pending keys are answered from there.
  void fetchSafeBoxList(const std::string& dirKey, const std::string& token, kxSafeBoxListDone done);
  void fetchSafeBoxListRecursively(const std::string& dirKey, const std::string& token, kxDirListRecursiveDone done);
  void searchSafeBoxFile(const std::string& text, uint32_t limit, kxFileListDone done);
  void searchSafeBoxDir(const std::string& text, uint32_t limit, kxDirListDone done);
  void fetchSafeBoxFile(const std::string& pdirKey, const std::string& fileId, kxFileDone done);
  void fetchSafeBoxDir(const std::string& dirKey, kxDirDone done);
  void createSafeBoxDir(const std::string& pdirKey, const std::string& name, const std::string& token,
                        kxSafeBoxDirDone done);
  void deleteSafeBoxDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& token,
                            kxSafeBoxCountsDone done);
  void moveSafeBoxDirFile(kxDirListPtr dirs, kxFileListPtr files, const std::string& ppdirKey,
                          const std::string& pdirKey, const std::string& token, kxSafeBoxCountsDone done);
  void modifySafeBoxDir(const cirrola::DirItem& before, const cirrola::DirItem& after, const std::string& token,
                        kxCodeTextDone done);
  void modifySafeBoxFile(std::shared_ptr<cirrola::FileItem> before, std::shared_ptr<cirrola::FileItem> after,
                         const std::string& token, kxCodeTextDone done);
  void checkSafeBoxUploadFile(const cirrola::FileItem& file, kxCodeMessageDone<cirrola::DiskFileUploadMsgRsp> done);
  void checkSafeBoxDownloadFile(uint32_t downloadType, const cirrola::FileItem& file,
                                kxCodeMessageDone<cirrola::DiskFileBatchDownloadMsgRsp> done);
  void fetchSafeBoxPendingDirkeyList(kxKeySetDone done);
  void deleteSafeBoxPendingDirkey(const std::string& dirKey);  // synchronous
  void subSafeBoxDirFileCounts(const std::string& dirKey, kxSubCountsDone done);
  // The disk password: |password| is the user's text (sent as its digest),
  // the other values are digests and signatures as bytes. Never traced.
  void queryPassword(kxFlagDone done);
  void addPassword(const std::string& password, kxTextDone done);
  void deletePassword(const std::string& password, bool force, kxCodeDone done);
  void modifyPassword(const std::string& oldDigest, const std::string& newDigest, kxTextDone done);
  void verifyPassword(const std::string& digest, const std::string& signature, kxPasswordVerifyDone done);
  // Verification codes.
  void getVerifyCode(const cirrola::GetVerifyCodeMsgReq& req, kxMessageDone<cirrola::GetVerifyCodeMsgRsp> done);
  void checkVerifyCode(const cirrola::CheckVerifyCodeMsgReq& req,
                       kxMessageDone<cirrola::CheckVerifyCodeMsgRsp> done);

  // Photo library operations.
  void fetchPicVideoInfo(kxPicVideoListDone done);
  void fetchGroupList(kxPicGroupListDone done);
  void fetchGroupImage(int64_t groupId, kxFileListDone done);
  void createGroup(const std::string& name, kxGroupCreatedDone done);
  void modifyGroup(int64_t groupId, const std::string& name, const std::string& newName, kxCodeDone done);
  void setGroupCover(int64_t groupId, const std::string& fileId, const std::string& pdirKey, kxCodeDone done);
  void movePicToGroup(cirrola::DiskPicGroupIDMoveMsgReq* req, kxCodeDone done);  // takes |req| over
  void deleteGroup(int64_t groupId, const std::string& name, kxCodeDone done);
  void groupSetTop(const cirrola::LibSetTopGroupMsgReq& req, kxMessageDone<cirrola::LibSetTopGroupMsgRsp> done);
  void getCirrolaAlbumInfo(const cirrola::LibGetCirrolaAlbumInfoMsgReq& req,
                           kxMessageDone<cirrola::LibGetCirrolaAlbumInfoMsgRsp> done);
  void fetchPOI(const cirrola::GetPoiInfoByLongLatMsgReq& req, kxMessageDone<cirrola::GetPoiInfoByLongLatMsgRsp> done);
  void fetchAllPoiList(kxPlaceListDone done);
  void addPOICache(const kxPlaceList& places);  // synchronous; keeps the places shared
  void fetchEXIF(const kxFileList& files, kxPictureDetailsDone done);
  void searchPOI(const std::string& word, kxMessageDone<cirrola::PoiSearchByWordMsgRsp> done);
  void modifyPOI(const cirrola::LibBatchModEventIDMsgReq& req, kxCodeDone done);
  void getSearchKey(const cirrola::GetSearchKeyMsgReq& req, kxMessageDone<cirrola::GetSearchKeyMsgRsp> done);
  void getSearchPhotoResult(const cirrola::GetSearchResultMsgReq& req,
                            kxMessageDone<cirrola::GetSearchResultMsgRsp> done);
  void fetchTagList(kxMessageDone<cirrola::GetTagListMsgRsp> done);
  void searchImageByFeature(const std::string& word, int32_t searchType, kxMessageDone<cirrola::SearchMsgRsp> done);
  void getFaceGroup(kxMessageDone<cirrola::FaceGroupGetMsgRsp> done);
  void modifyFaceGroup(const cirrola::FaceGroupModifyMsgReq& req, kxMessageDone<cirrola::FaceGroupModifyMsgRsp> done);
  void getFaceFileList(const cirrola::FaceListGetMsgReq& req, kxMessageDone<cirrola::FaceListGetMsgRsp> done);
  void moveFaceFileList(const cirrola::FaceBatchMoveMsgReq& req, kxMessageDone<cirrola::FaceBatchMoveMsgRsp> done);
  void deleteFaceFileList(const cirrola::FaceBatchDeleteMsgReq& req,
                          kxMessageDone<cirrola::FaceBatchDeleteMsgRsp> done);
  void moveFaceGroup(const cirrola::FaceGroupMoveMsgReq& req, kxMessageDone<cirrola::FaceGroupMoveMsgRsp> done);
  void setFaceGroupCover(const cirrola::FaceGroupCoverSetMsgReq& req,
                         kxMessageDone<cirrola::FaceGroupCoverSetMsgRsp> done);
  void setFaceGroupflag(const cirrola::FaceGroupFlagSetMsgReq& req, kxMessageDone<cirrola::FaceGroupFlagSetMsgRsp> done);

  // Note operations.
  // The note item, group item and id lists are read during the call only.
  void checkUploadNote(const cirrola::NotePreUploadMsgReq& req, kxMessageDone<cirrola::NotePreUploadMsgRsp> done);
  void addNote(const cirrola::NoteAddMsgReq& req, std::shared_ptr<cirrola::NoteItem> item,
               kxMessageDone<cirrola::NoteAddMsgRsp> done);
  void deleteNote(const cirrola::NoteDeleteMsgReq& req, kxMessageDone<cirrola::NoteDeleteMsgRsp> done);
  void modifyNote(const cirrola::NoteModifyMsgReq& req, std::shared_ptr<cirrola::NoteItem> item,
                  kxMessageDone<cirrola::NoteModifyMsgRsp> done);
  // The notes changed since the last call (flag: nothing more to fetch).
  void fetchNoteList(kxNoteListDone done);
  // Stored notes whose title or summary holds |text|; |limit| 0 is no limit.
  void searchNoteFromDB(const std::string& text, uint32_t limit, kxNoteSearchDone done);
  // Stored notes whose text holds |text|, in note |noteId| only unless it is
  // empty; from hit |offset| on, at most |limit| (0: no limit).
  void searchNoteContentFromDB(const std::string& text, const std::string& noteId, uint32_t offset, uint32_t limit,
                               kxNoteContentSearchDone done);
  void fetchNoteDetail(const std::string& noteId, bool fromRecycle, kxNoteDetailDone done);
  // Fetches the details of up to |limit| stored notes (0: all); answers how many came.
  void fetchAllNoteDetailsFromNetwork(uint32_t limit, kxNoteCountDone done);
  // The server's note version and the latest modification time of the notes
  // changed since |sinceVersion|.
  void fetchFixedNoteInfo(uint64_t sinceVersion, kxFixedNoteInfoDone done);
  void starNote(const std::string& noteId, bool star, kxCodeDone done);
  void fetchStarNoteList(kxMessageDone<cirrola::NoteStarListGetMsgRsp> done);
  void fetchNoteGroupList(kxNoteGroupListDone done);
  // The group of a stored note (none when the note is not stored).
  void fetchNoteGroupByNote(const std::string& noteId, kxMessageDone<cirrola::NoteGroupItem> done);
  void fetchNoteGroup(uint32_t groupId, kxMessageDone<cirrola::NoteGroupItem> done);
  void addNoteGroup(const std::string& name, kxMessageDone<cirrola::NoteGroupItem> done);
  void deleteNoteGroup(std::shared_ptr<cirrola::NoteGroupItem> group, kxCodeDone done);
  void modifyNoteGroup(std::shared_ptr<cirrola::NoteGroupItem> group, const std::string& name,
                       kxMessageDone<cirrola::NoteGroupItem> done);
  void moveNoteToGroup(kxStringListPtr noteIds, uint32_t groupId, kxNoteMoveDone done);
  void fetchRecycleNoteList(uint32_t offset, uint32_t count, bool oldestFirst, kxRecycleNoteListDone done);
  void restoreRecycleNoteList(kxStringListPtr noteIds, kxRecycleNoteOperDone done);
  void clearRecycleNoteList(kxStringListPtr noteIds, kxNoteRecycleClearOption option, kxRecycleNoteOperDone done);

  // Category file lists and the recent share list.
  // |count| is how many items the caller holds already: 0 asks for the whole
  // list, otherwise only the changes since the instance's last answer come.
  void fetchFileList(int32_t category, bool flag, uint32_t count, kxCategoryFileListDone done);
  // Every page of the list, one answer each, until the listing is complete.
  void fetchFileListRecursively(int32_t category, uint32_t count, kxCategoryFileListDone done);
  void fetchRecentShareList(bool flag, uint32_t count, kxRecentShareListDone done);

  class Core;  // the worker, the exchange and the local store

 private:
  friend class kxMultiton<kxCirrolaSDK, int32_t>;
  kxCirrolaSDK();
  ~kxCirrolaSDK();  // never called: instances live until the process ends

  int32_t m_id = 0;
  std::unique_ptr<Core> m_core;
};

#endif  // CIRROLASDK_KX_CIRROLA_SDK_H_
