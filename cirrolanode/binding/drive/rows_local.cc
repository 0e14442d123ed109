// The local database of directories and files, and searches: one row per
// method, with the key-array argument, the key-map and key-set results and
// the one synchronous method beside the table.
#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::DirItem;
using cirrola::FileItem;

// An array of hex keys (returns at once when missing): each element is the
// script's string conversion of it, cut at its first NUL, as bytes. Another
// value than an array throws the object error and gives the empty list.
struct KeyArray {
  using Value = kxStringListPtr;
  static bool Read(Frame& f, int i, Value* out) {
    *out = std::make_shared<kxStringList>();
    v8::Local<v8::Value> v = f.Arg(i);
    if (!Frame::Present(v)) return false;
    if (!v->IsArray()) return f.Fail(kMustObject), true;
    v8::Local<v8::Array> array = v.As<v8::Array>();
    for (uint32_t k = 0; k < array->Length(); ++k) {
      v8::Local<v8::Value> element;
      v8::Local<v8::String> text;
      std::string s;
      if (Nan::Get(array, k).ToLocal(&element) && Nan::To<v8::String>(element).ToLocal(&text)) {
        s = Utf8UpToNul(text);
      }
      (*out)->push_back(kxToolkit::binary(s));
    }
    return true;
  }
  static const Value& Pass(const Value& v) { return v; }
};

// The key map as a plain object: hex key -> array of hex keys.
struct RKeyMap {
  using Kept = std::shared_ptr<kxKeyMap>;
  static Kept Keep(Kept v) { return v; }
  static void Append(Values& out, const Kept& v) {
    v8::Local<v8::Object> object = Nan::New<v8::Object>();
    if (v) {
      for (const auto& entry : *v) {
        v8::Local<v8::Array> keys = Nan::New<v8::Array>(0);
        uint32_t i = 0;
        if (entry.second) {
          for (const std::string& k : *entry.second) Nan::Set(keys, i++, Utf8(kxToolkit::hex(k)));
        }
        Nan::Set(object, Utf8(kxToolkit::hex(entry.first)), keys);
      }
    }
    out.push_back(object);
  }
};

// A key set copied whole; each key reaches the script as the text of its bytes.
struct RTextSet {
  using Kept = kxKeySet;
  static Kept Keep(const kxKeySet& v) { return v; }
  static void Append(Values& out, const Kept& v) {
    v8::Local<v8::Array> array = Nan::New<v8::Array>(0);
    uint32_t i = 0;
    for (const std::string& s : v) Nan::Set(array, i++, Utf8(s));
    out.push_back(array);
  }
};

// The SDK may change the context text it is given: it gets the method's copy.
struct Op_fileSearchbyKeyWord {
  template <class Done>
  static void Call(kxCirrolaSDK* sdk, const std::string& keyWord, const std::string& context, int32_t type,
                   int32_t location, int32_t suffix, Done&& done) {
    std::string copy = context;
    sdk->fileSearchbyKeyWord(keyWord, copy, type, location, suffix, std::forward<Done>(done));
  }
};

// deletePendingDirkey(hexKey): synchronous, no function, reports nothing.
void DeletePendingDirkey(const Info& info) {
  std::string key;
  {
    Frame frame(info);
    Hex::Read(frame, 0, &key);
  }
  SdkOf(info)->deletePendingDirkey(Hex::Pass(key));
}

DRIVE_OP(checkDatabaseAndReportStatus);
DRIVE_OP(fetchPendingDirkeyList);
DRIVE_OP(fetchDirListFromDatabaseRecusively2);
DRIVE_OP(fetchDirFileListFromDBByPage);
DRIVE_OP(fetchDirsFromDBByPage);
DRIVE_OP(fetchFileListFromDBByPage);
DRIVE_OP(fetchFileInfoFromDB);
DRIVE_OP(updateFileListToDatbase);
DRIVE_OP(updateCirrolaDirToDB);
DRIVE_OP(updateCirrolaFileToDB);
DRIVE_OP(searchDirFromDB);
DRIVE_OP(searchFileFromDB);
DRIVE_OP(searchOCRContentFromDB);
DRIVE_OP(fileSearchbyKeyBatch);
DRIVE_OP(searchTips);

}  // namespace

std::vector<DriveMethod> LocalMethods() {
  return {
      {"checkDatabaseAndReportStatus",
       DriveHandler<Op_checkDatabaseAndReportStatus, Args<>, kxCodeDone, Results<Code>>},
      {"deletePendingDirkey", DeletePendingDirkey},
      {"fetchPendingDirkeyList",
       DriveHandler<Op_fetchPendingDirkeyList, Args<>, kxKeySetDone, Results<RTextSet, Code>>},
      {"fetchDirListFromDatabaseRecusively",
       DriveHandler<Op_fetchDirListFromDatabaseRecusively2, Args<KeyArray>, kxKeyMapDone,
                    Results<RKeyMap, RBool, Code>>},
      {"fetchDirFileListFromDBByPage",
       DriveHandler<Op_fetchDirFileListFromDBByPage, Args<Hex, U32, U32>, kxDirsFilesDone,
                    Results<RList<DirItem>, RList<FileItem>, Code>>},
      {"fetchDirsFromDBByPage",
       DriveHandler<Op_fetchDirsFromDBByPage, Args<U32>, kxDirListDone, Results<RList<DirItem>, Code>>},
      {"fetchFileListFromDBByPage",
       DriveHandler<Op_fetchFileListFromDBByPage, Args<U32>, kxFileListDone, Results<RList<FileItem>, Code>>},
      {"fetchFileInfoFromDB",
       DriveHandler<Op_fetchFileInfoFromDB, Args<Array<FileItem>>, kxFileListDone, Results<RList<FileItem>, Code>>},
      {"updateFileListToDatbase",
       DriveHandler<Op_updateFileListToDatbase, Args<Array<FileItem>>, kxCodeDone, Results<Code>>},
      {"updateCirrolaDirToDB",
       DriveHandler<Op_updateCirrolaDirToDB, Args<SharedMsg<DirItem>>, kxCodeDone, Results<Code>>},
      {"updateCirrolaFileToDB",
       DriveHandler<Op_updateCirrolaFileToDB, Args<SharedMsg<FileItem>>, kxCodeDone, Results<Code>>},
      {"searchDirFromDB",
       DriveHandler<Op_searchDirFromDB, Args<Str, U32>, kxDirListDone, Results<RList<DirItem>, Code>>},
      {"searchFileFromDB",
       DriveHandler<Op_searchFileFromDB, Args<Str, U32>, kxFileListDone, Results<RList<FileItem>, Code>>},
      {"searchOCRContentFromDB", DriveHandler<Op_searchOCRContentFromDB, Args<Str, Str, U32>, kxFileListDone,
                                              Results<RList<FileItem>, Code>>},
      {"fileSearchbyKeyWord",
       DriveHandler<Op_fileSearchbyKeyWord, Args<Str, Str, I32, I32, I32>,
                    kxMessageDone<cirrola::FileSearchbyKeyWordMsgRsp>, MsgResults<cirrola::FileSearchbyKeyWordMsgRsp>>},
      {"fileSearchbyKeyBatch",
       DriveHandler<Op_fileSearchbyKeyBatch, Args<Msg<cirrola::FileSearchbyKeyWordBatchMsgReq>>,
                    kxMessageDone<cirrola::FileSearchbyKeyWordBatchMsgRsp>,
                    MsgResults<cirrola::FileSearchbyKeyWordBatchMsgRsp>>},
      {"searchTips", DriveHandler<Op_searchTips, Args<Msg<cirrola::FileSearchTipsListMsgReq>>,
                                  kxMessageDone<cirrola::FileSearchTipsListMsgRsp>,
                                  MsgResults<cirrola::FileSearchTipsListMsgRsp>>},
  };
}

}  // namespace drive
}  // namespace cirrola
