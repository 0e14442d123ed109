// Note methods: notes, note groups and the note recycle bin. One row per
// method; addNote and modifyNote build the note item they hand the SDK beside
// the request, and three methods take a list of note ids.
#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::NoteAddMsgReq;
using cirrola::NoteGroupItem;
using cirrola::NoteItem;
using cirrola::NoteModifyMsgReq;
using cirrola::NoteRecycleBatchOperRspItem;

// The content fields a note request carries into its note item: a copy of
// each one the request has replaces the item's.
template <class Req>
void CopyContent(const Req& req, NoteItem* item) {
  if (req.has_item_article()) *item->mutable_item_article() = req.item_article();
  if (req.has_item_htmltext()) *item->mutable_item_htmltext() = req.item_htmltext();
  if (req.has_item_scan_doc()) *item->mutable_item_scan_doc() = req.item_scan_doc();
  if (req.has_item_markdown()) *item->mutable_item_markdown() = req.item_markdown();
  if (req.has_item_speechnote()) *item->mutable_item_speech_note() = req.item_speechnote();
}

// addNote: a new note item with the request's content and, when the request
// has one, its digest in the item's basic information.
struct Op_addNote {
  template <class Done>
  static void Call(kxCirrolaSDK* sdk, const NoteAddMsgReq& req, Done&& done) {
    auto item = std::make_shared<NoteItem>();
    CopyContent(req, item.get());
    if (req.has_note_md5()) item->mutable_note_basic_info()->set_note_md5(req.note_md5());
    sdk->addNote(req, std::move(item), std::forward<Done>(done));
  }
};

// modifyNote: the script's own note item gets the request's content before
// the call (its basic information stays as it is).
struct Op_modifyNote {
  template <class Done>
  static void Call(kxCirrolaSDK* sdk, const NoteModifyMsgReq& req, const std::shared_ptr<NoteItem>& item,
                   Done&& done) {
    CopyContent(req, item.get());
    sdk->modifyNote(req, item, std::forward<Done>(done));
  }
};

struct Op_fetchFixedNoteInfo {
  template <class Done>
  static void Call(kxCirrolaSDK* sdk, int64_t version, Done&& done) {
    sdk->fetchFixedNoteInfo(static_cast<uint64_t>(version), std::forward<Done>(done));
  }
};

struct Op_clearRecycleNoteList {
  template <class Done>
  static void Call(kxCirrolaSDK* sdk, const kxStringListPtr& ids, int32_t option, Done&& done) {
    sdk->clearRecycleNoteList(ids, static_cast<kxNoteRecycleClearOption>(option), std::forward<Done>(done));
  }
};

// A text the completion takes over from the SDK's argument.
struct RTakenText {
  using Kept = std::string;
  static Kept Keep(std::string&& v) { return std::move(v); }
  static void Append(Values& out, const Kept& v) { out.push_back(Utf8(v)); }
};

// An unsigned 64-bit number, as a double of the same unsigned value.
struct RU64 {
  using Kept = uint64_t;
  static Kept Keep(uint64_t v) { return v; }
  static void Append(Values& out, const Kept& v) { out.push_back(Nan::New<v8::Number>(static_cast<double>(v))); }
};

// Note search hits: an array per hit of (member 6, 5, 4, 3 as a number, 1,
// 2); an empty hit gives null.
struct RNoteHits {
  using Kept = kxNoteSearchListPtr;
  static Kept Keep(Kept v) { return v; }
  static void Append(Values& out, const Kept& v) {
    v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
    uint32_t i = 0;
    if (v) {
      for (const auto& hit : *v) {
        if (!hit) {
          Nan::Set(array, i++, Nan::Null());
          continue;
        }
        v8::Local<v8::Array> h = Nan::New<v8::Array>(0);
        Nan::Set(h, 0, Utf8(hit->snippet));
        Nan::Set(h, 1, Utf8(hit->field));
        Nan::Set(h, 2, Utf8(hit->summary));
        Nan::Set(h, 3, Nan::New<v8::Number>(static_cast<double>(hit->mtime)));
        Nan::Set(h, 4, Utf8(hit->noteId));
        Nan::Set(h, 5, Utf8(hit->title));
        Nan::Set(array, i++, h);
      }
    }
    out.push_back(array);
  }
};

DRIVE_OP(checkUploadNote);
DRIVE_OP(deleteNote);
DRIVE_OP(fetchNoteList);
DRIVE_OP(searchNoteFromDB);
DRIVE_OP(searchNoteContentFromDB);
DRIVE_OP(fetchNoteDetail);
DRIVE_OP(fetchAllNoteDetailsFromNetwork);
DRIVE_OP(starNote);
DRIVE_OP(fetchStarNoteList);
DRIVE_OP(fetchNoteGroupList);
DRIVE_OP(fetchNoteGroupByNote);
DRIVE_OP(fetchNoteGroup);
DRIVE_OP(addNoteGroup);
DRIVE_OP(deleteNoteGroup);
DRIVE_OP(modifyNoteGroup);
DRIVE_OP(moveNoteToGroup);
DRIVE_OP(fetchRecycleNoteList);
DRIVE_OP(restoreRecycleNoteList);

using GroupDone = kxMessageDone<NoteGroupItem>;

}  // namespace

std::vector<DriveMethod> NoteMethods() {
  using namespace cirrola;  // NOLINT: message classes
  return {
      {"checkUploadNote", DriveHandler<Op_checkUploadNote, Args<Msg<NotePreUploadMsgReq>>,
                                       kxMessageDone<NotePreUploadMsgRsp>, MsgResults<NotePreUploadMsgRsp>>},
      {"addNote", DriveHandler<Op_addNote, Args<Msg<NoteAddMsgReq>>, kxMessageDone<NoteAddMsgRsp>,
                               MsgResults<NoteAddMsgRsp>>},
      {"deleteNote", DriveHandler<Op_deleteNote, Args<Msg<NoteDeleteMsgReq>>, kxMessageDone<NoteDeleteMsgRsp>,
                                  MsgResults<NoteDeleteMsgRsp>>},
      {"modifyNote", DriveHandler<Op_modifyNote, Args<Msg<NoteModifyMsgReq>, SharedMsg<NoteItem>>,
                                  kxMessageDone<NoteModifyMsgRsp>, MsgResults<NoteModifyMsgRsp>>},
      {"fetchNoteList", DriveHandler<Op_fetchNoteList, Args<>, kxNoteListDone,
                                     Results<RList<NoteItem>, RBool, RDataFrom, Code>>},
      {"searchNoteFromDB", DriveHandler<Op_searchNoteFromDB, Args<Str, U32>, kxNoteSearchDone,
                                        Results<RList<NoteItem>, Code>>},
      {"searchNoteContentFromDB", DriveHandler<Op_searchNoteContentFromDB, Args<Str, Str, U32, U32>,
                                               kxNoteContentSearchDone, Results<RNoteHits, Code>>},
      {"fetchNoteDetail", DriveHandler<Op_fetchNoteDetail, Args<Str, Bool>, kxNoteDetailDone,
                                       Results<RMsg<NoteItem>, RDataFrom, Code>>},
      {"fetchAllNoteDetailsFromNetwork", DriveHandler<Op_fetchAllNoteDetailsFromNetwork, Args<U32>, kxNoteCountDone,
                                                      Results<RI32, Code>>},
      {"fetchFixedNoteInfo", DriveHandler<Op_fetchFixedNoteInfo, Args<I64>, kxFixedNoteInfoDone,
                                          Results<RTakenText, RU64, Code>>},
      {"starNote", DriveHandler<Op_starNote, Args<Str, Bool>, kxCodeDone, Results<Code>>},
      {"fetchStarNoteList", DriveHandler<Op_fetchStarNoteList, Args<>, kxMessageDone<NoteStarListGetMsgRsp>,
                                         MsgResults<NoteStarListGetMsgRsp>>},
      {"fetchNoteGroupList", DriveHandler<Op_fetchNoteGroupList, Args<>, kxNoteGroupListDone,
                                          Results<RList<NoteGroupItem>, RDataFrom, Code>>},
      {"fetchNoteGroupByNote", DriveHandler<Op_fetchNoteGroupByNote, Args<Str>, GroupDone, MsgResults<NoteGroupItem>>},
      {"fetchNoteGroup", DriveHandler<Op_fetchNoteGroup, Args<U32>, GroupDone, MsgResults<NoteGroupItem>>},
      {"addNoteGroup", DriveHandler<Op_addNoteGroup, Args<Str>, GroupDone, MsgResults<NoteGroupItem>>},
      {"deleteNoteGroup", DriveHandler<Op_deleteNoteGroup, Args<SharedMsg<NoteGroupItem>>, kxCodeDone, Results<Code>>},
      {"modifyNoteGroup", DriveHandler<Op_modifyNoteGroup, Args<SharedMsg<NoteGroupItem>, Str>, GroupDone,
                                       MsgResults<NoteGroupItem>>},
      {"moveNoteToGroup", DriveHandler<Op_moveNoteToGroup, Args<PlainTextsShared, U32>, kxNoteMoveDone,
                                       Results<RList<RetMsg>, RMsg<NoteGroupItem>, Code>>},
      {"fetchRecycleNoteList", DriveHandler<Op_fetchRecycleNoteList, Args<U32, U32, Bool>, kxRecycleNoteListDone,
                                            Results<RList<NoteItem>, RU32, RBool, Code>>},
      {"restoreRecycleNoteList", DriveHandler<Op_restoreRecycleNoteList, Args<PlainTextsShared>, kxRecycleNoteOperDone,
                                              Results<RList<NoteRecycleBatchOperRspItem>, Code>>},
      {"clearRecycleNoteList", DriveHandler<Op_clearRecycleNoteList, Args<PlainTextsShared, I32>, kxRecycleNoteOperDone,
                                            Results<RList<NoteRecycleBatchOperRspItem>, Code>>},
  };
}

}  // namespace drive
}  // namespace cirrola
