// Test build of the drive binding: every class of cirrolanode plus hooks that
// a node test needs before the script context classes exist: a context that
// sends the SDK's requests to the loopback drive service through the request
// sender, a read of the values the setters stored, and scripted answers of
// the SDK's test switch for edge cases no server answer reaches. Never shipped.
#include <nan.h>

#include <mutex>
#include <string>

#include "class_registry.h"
#include "cirrolasdk/kx_cirrola_sdk.h"
#include "kx_test_context.h"
#include "cirrolasdk/kx_toolkit.h"
#include "cirrola_lite_message_jsmsg.h"
#include "drive_context.h"
#include "klssdk/kls_sdk.h"
#include "kls_sdk_js.h"
#include "sender_context.h"
#include "task_services.h"
#include "safebox_scripted.h"

namespace {

// A context over the request sender, with the values the setters store.
class LoopbackContext : public kxTestContext, public cirrola::CirrolaContextValues {
  std::mutex lock_;
  template <class F>
  auto Locked(F f) -> decltype(f()) {
    std::lock_guard<std::mutex> hold(lock_);
    return f();
  }

 public:
  explicit LoopbackContext(uint16_t port) : kls_(std::make_shared<KlsSDK>()) {
    kx::strutf8 host("127.0.0.1");
    kls_->setDebugIP(host, port);
    sender_ = std::make_shared<cirrola::CSenderContext>();
    sender_->SetKlsSdk(kls_);
  }
  ~LoopbackContext() override { sender_->SetKlsSdk(nullptr); }

  std::string getCachePath() override { return Locked([&] { return cache_; }); }
  int64_t getUin() override { return Locked([&] { return uin_; }); }
  int64_t getTeamUin() override { return Locked([&] { return team_; }); }
  int32_t getBuzzType() override { return Locked([&] { return buzz_; }); }
  void sendRequest(const std::string& command, const char* data, int32_t length,
                   kxRequestCompletion completion) override {
    sender_->SendRequest(command, data, length, std::move(completion));
  }

  int64_t accountNumber() override { return getUin(); }
  void setAccountNumber(int64_t v) override { Locked([&] { return uin_ = v; }); }
  void setTeamNumber(int64_t v) override { Locked([&] { return team_ = v; }); }
  void setBusinessType(int32_t v) override { Locked([&] { return buzz_ = v; }); }
  void setCachePathValue(const std::string& v) override { Locked([&] { return cache_ = v; }); }

 private:
  std::shared_ptr<KlsSDK> kls_;
  std::shared_ptr<cirrola::CSenderContext> sender_;
  int64_t uin_ = 0, team_ = 0;
  int32_t buzz_ = 0;
  std::string cache_;
};

kxCirrolaSDK* Sdk(v8::Local<v8::Value> id) { return kxCirrolaSDKRegistry::getInstance(Nan::To<int32_t>(id).FromMaybe(0)); }

// useLoopback(id, port): the instance of id sends to the service at port.
NAN_METHOD(UseLoopback) {
  uint16_t port = static_cast<uint16_t>(Nan::To<uint32_t>(info[1]).FromMaybe(0));
  Sdk(info[0])->registerContext(std::make_shared<LoopbackContext>(port));
}

// dropContext(id): the instance has no context any more.
NAN_METHOD(DropContext) { Sdk(info[0])->registerContext(nullptr); }

// contextValues(id): what the setters stored, or null without a context.
NAN_METHOD(ContextValues) {
  kxCirrolaSDK* sdk = Sdk(info[0]);
  auto context = std::dynamic_pointer_cast<LoopbackContext>(sdk->getContext());
  if (!context) return info.GetReturnValue().SetNull();
  v8::Local<v8::Object> o = Nan::New<v8::Object>();
  Nan::Set(o, Nan::New("uin").ToLocalChecked(), Nan::New<v8::Number>(static_cast<double>(context->getUin())));
  Nan::Set(o, Nan::New("team").ToLocalChecked(), Nan::New<v8::Number>(static_cast<double>(context->getTeamUin())));
  Nan::Set(o, Nan::New("buzzType").ToLocalChecked(), Nan::New(context->getBuzzType()));
  Nan::Set(o, Nan::New("cachePath").ToLocalChecked(), Nan::New(context->getCachePath()).ToLocalChecked());
  Nan::Set(o, Nan::New("currentTeam").ToLocalChecked(), Nan::New<v8::Number>(static_cast<double>(sdk->currentTeam())));
  info.GetReturnValue().Set(o);
}

std::shared_ptr<cirrola::FileItem> FileNamed(const std::string& id) {
  auto f = std::make_shared<cirrola::FileItem>();
  f->set_file_id(id);
  return f;
}

// Scripted answers of the local-store operations: the code with absent values.
kxScriptedAnswer LocalStoreAnswer(const std::string& name, int32_t code) {
  if (name == "checkDatabaseAndReportStatus" || name == "updateFileListToDatbase" || name == "updateCirrolaDirToDB" ||
      name == "updateCirrolaFileToDB") {
    return [=](const std::any& done) { std::any_cast<const kxCodeDone&>(done)(code); };
  }
  if (name == "fetchPendingDirkeyList") {
    return [=](const std::any& done) { std::any_cast<const kxKeySetDone&>(done)(kxKeySet{"kept"}, code); };
  }
  if (name == "fetchDirListFromDatabaseRecusively2") {
    return [=](const std::any& done) { std::any_cast<const kxKeyMapDone&>(done)(nullptr, true, code); };
  }
  if (name == "fetchDirFileListFromDBByPage") {
    return [=](const std::any& done) { std::any_cast<const kxDirsFilesDone&>(done)(nullptr, nullptr, code); };
  }
  if (name == "fetchDirsFromDBByPage" || name == "searchDirFromDB") {
    return [=](const std::any& done) { std::any_cast<const kxDirListDone&>(done)(nullptr, code); };
  }
  if (name == "fetchFileListFromDBByPage" || name == "fetchFileInfoFromDB" || name == "searchFileFromDB" ||
      name == "searchOCRContentFromDB") {
    return [=](const std::any& done) { std::any_cast<const kxFileListDone&>(done)(nullptr, code); };
  }
  return nullptr;
}

// Scripted answers of the shared album operations: absent messages and
// lists, an empty list element, a text with a zero byte, chosen counts.
kxScriptedAnswer AlbumAnswer(const std::string& name, int32_t code, double a, double b) {
  if (name == "fetchShareAlbumList") {
    return [=](const std::any& done) { std::any_cast<const kxShareAlbumListFlagDone&>(done)(nullptr, a != 0, code); };
  }
  if (name == "fetchShareAlbum") {
    return [=](const std::any& done) { std::any_cast<const kxShareAlbumFlagDone&>(done)(nullptr, a != 0, code); };
  }
  if (name == "fetchShareAlbumFile") {
    return [=](const std::any& done) { std::any_cast<const kxShareAlbumFileDone&>(done)(nullptr, nullptr, true, code); };
  }
  if (name == "fetchShareAlbumFeed") {
    return [=](const std::any& done) { std::any_cast<const kxShareAlbumFeedDone&>(done)(nullptr, nullptr, true, code); };
  }
  if (name == "fetchShareAlbumFeedFileList") {
    return [=](const std::any& done) {
      std::string text("v\0w", 3);
      std::any_cast<const kxShareAlbumFeedFilesDone&>(done)(nullptr, nullptr, text, true, code);
    };
  }
  if (name == "fetchShareAlbumMessageList") {
    return [=](const std::any& done) {
      auto first = std::make_shared<cirrola::ShareDirMessage>();
      first->set_message_id("m");
      auto list = std::make_shared<kxShareAlbumMessageList>(kxShareAlbumMessageList{first, nullptr});
      std::any_cast<const kxShareAlbumMessagesDone&>(done)(list, true, false, code);
    };
  }
  if (name == "deleteShareAlbumDirFile") {
    return [=](const std::any& done) {
      std::any_cast<const kxCountsDone&>(done)(static_cast<uint32_t>(a), static_cast<uint32_t>(b), code);
    };
  }
  return nullptr;
}

// scriptAnswer(id, name, code, a, b): the next call of operation |name| is
// answered with code and values chosen for the edge cases of its results.
NAN_METHOD(ScriptAnswer) {
  kxCirrolaSDK* sdk = Sdk(info[0]);
  std::string name = *Nan::Utf8String(info[1]);
  int32_t code = Nan::To<int32_t>(info[2]).FromMaybe(0);
  double a = Nan::To<double>(info[3]).FromMaybe(0);
  double b = Nan::To<double>(info[4]).FromMaybe(0);
  kxScriptedAnswer fire;
  if (name == "deleteDirFile" || name == "moveDirFile") {
    fire = [=](const std::any& done) {
      std::any_cast<const kxCountsDone&>(done)(static_cast<uint32_t>(a), static_cast<uint32_t>(b), code);
    };
  } else if (name == "copyDirFile") {
    fire = [=](const std::any& done) {
      std::any_cast<const kxCountsFlagDone&>(done)(static_cast<uint32_t>(a), static_cast<uint32_t>(b), true, code);
    };
  } else if (name == "fetchDir") {  // an absent directory
    fire = [=](const std::any& done) { std::any_cast<const kxDirDone&>(done)(nullptr, code); };
  } else if (name == "copyFileListToDir") {  // no list at all
    fire = [=](const std::any& done) { std::any_cast<const kxFileListDone&>(done)(nullptr, code); };
  } else if (name == "fetchStarFileList") {  // second list absent, an empty element in the first
    fire = [=](const std::any& done) {
      kxFileListResult r;
      r.text = "v\xc3\xa9";
      r.first = true;
      r.firstList = std::make_shared<kxFileList>(kxFileList{FileNamed("s1"), nullptr});
      std::any_cast<const kxStarFileListDone&>(done)(r, false, true, kxCirrolaDataFromCache, code);
    };
  } else if (name == "fetchDirFileListRecursively") {  // no directory item
    fire = [=](const std::any& done) {
      kxDirListResult r;
      std::any_cast<const kxDirListRecursiveDone&>(done)(std::string("\x0a\x0b", 2), r, true,
                                                         kxCirrolaDataFromLocal, code);
    };
  } else if (name == "fetchStarInfo") {  // lent items changed right after the completion
    fire = [=](const std::any& done) {
      cirrola::FileItem lent;
      lent.set_file_id("lent");
      auto list = std::make_shared<kxLentFileList>(kxLentFileList{&lent, nullptr});
      std::any_cast<const kxLentFilesDone&>(done)(list, code);
      lent.set_file_id("changed");
    };
  } else if (name == "fetchAllSubDirkeyList") {
    fire = [=](const std::any& done) {
      auto keys = std::make_shared<kxStringList>(kxStringList{std::string("\x01", 1), std::string("\xab\xcd", 2), ""});
      std::any_cast<const kxStringListDone&>(done)(code == 1 ? nullptr : keys, 0);
    };
  } else if (name == "createDirReqRsp") {  // no message
    fire = [=](const std::any& done) {
      std::any_cast<const kxMessageDone<cirrola::DiskDirCreateMsgRsp>&>(done)(nullptr, code);
    };
  } else if (safebox_scripted::Make(name, code, a, b, &fire)) {
  } else if (!(fire = LocalStoreAnswer(name, code)) && !(fire = AlbumAnswer(name, code, a, b))) {
    return Nan::ThrowError("no scripted answer for this operation");
  }
  sdk->scriptNextAnswer(name, std::move(fire));
}

// roadCounters([kls]): how answers reached script so far: wake-ups of the
// KlsSDKJSObject's worker (when given), drive results handed to script at once from the
// loop's own reading and those posted through the loop's async handle, and
// the drains of that handle.
NAN_METHOD(RoadCounters) {
  cirrola::KlsSDKJS* kls = info.Length() > 0 ? cirrola::KlsSDKJS::FromValue(info[0]) : nullptr;
  if (info.Length() > 0 && kls == nullptr) return Nan::ThrowTypeError("roadCounters([KlsSDKJSObject])");
  std::shared_ptr<cirrola::CirrolaV8TaskService> drive = cirrola::DriveResultsQueue();
  v8::Local<v8::Object> o = Nan::New<v8::Object>();
  auto put = [&](const char* name, uint64_t v) {
    Nan::Set(o, Nan::New(name).ToLocalChecked(), Nan::New<v8::Number>(static_cast<double>(v)));
  };
  if (kls != nullptr) put("workerWakeups", kls->GetKlsSDK()->workerWakeupsForTesting());
  put("ranAtOnce", drive->ranAtOnce());
  put("posted", drive->posts());
  put("drains", drive->drains());
  info.GetReturnValue().Set(o);
}

NAN_MODULE_INIT(Init) {
  cirrola::RegisterAllClasses(target);
  if (!Nan::Has(target, Nan::New("MsgHead").ToLocalChecked()).FromMaybe(false)) {
    czv8::RegisterLiteMessageClasses(target);
  }
  Nan::SetMethod(target, "useLoopback", UseLoopback);
  Nan::SetMethod(target, "dropContext", DropContext);
  Nan::SetMethod(target, "contextValues", ContextValues);
  Nan::SetMethod(target, "scriptAnswer", ScriptAnswer);
  Nan::SetMethod(target, "roadCounters", RoadCounters);
}

}  // namespace

NODE_MODULE(drive_testhooks, Init)
