// Cached list methods: category file lists and recent shares through the list
// cache of the object. The script's function may be called several times for
// one call: first with what the cache holds, then after each merged answer.
#include "cirrola_sdk_v8.h"
#include "cirrola_v8_biz.h"
#include "drive_method.h"

namespace cirrola {
namespace drive {
namespace {

using cirrola::CirrolaShareListItem;
using cirrola::FileItem;

using FileListResults = Results<RList<FileItem>, RBool, RBool, RDataFrom, Code>;
using RecursiveResults = Results<RList<FileItem>, RDropBool, RBool, RDataFrom, Code>;
using ShareListResults = Results<RList<CirrolaShareListItem>, RBool, RBool, RDataFrom, Code>;

CirrolaV8Biz* BizOf(const Info& info) { return Nan::ObjectWrap::Unwrap<CirrolaSDKV8>(info.Holder())->biz().get(); }

// The raw argument in the script host's conversions: 32-bit integer (0 when
// there is none) and truthiness. A conversion that throws gives 0.
int32_t RawInt32(v8::Local<v8::Value> v) {
  Nan::TryCatch swallow;
  return Nan::To<int32_t>(v).FromMaybe(0);
}
bool RawBool(v8::Local<v8::Value> v) { return Nan::To<bool>(v).FromMaybe(false); }

// Category and flag: tested as `int32` and `bool` (errors only), then taken
// in their raw conversions after the function has been read.
template <class R>
void CategoryCall(const Info& info, void (CirrolaV8Biz::*fetch)(CirrolaV8BizFileType, bool,
                                                                CirrolaV8Biz::FileListCallback)) {
  Frame frame(info);
  int32_t unused_category = 0;
  bool unused_flag = false;
  I32::Read(frame, 0, &unused_category);
  Bool::Read(frame, 1, &unused_flag);
  auto pending = std::make_shared<Pending>(ReadFunction(frame, 2));
  const bool flag = RawBool(frame.Arg(1));
  const auto category = static_cast<CirrolaV8BizFileType>(RawInt32(frame.Arg(0)));
  CirrolaV8Biz::FileListCallback done = Completion<CirrolaV8Biz::FileListCallback, R>::Make(std::move(pending));
  (BizOf(info)->*fetch)(category, flag, std::move(done));
}

void FetchFileList(const Info& info) { CategoryCall<FileListResults>(info, &CirrolaV8Biz::fetchFileList); }

void FetchFileListRecursively(const Info& info) {
  CategoryCall<RecursiveResults>(info, &CirrolaV8Biz::fetchFileListRecursively);
}

void FetchRecentShareList(const Info& info) {
  Frame frame(info);
  bool flag = false;
  Bool::Read(frame, 0, &flag);
  auto pending = std::make_shared<Pending>(ReadFunction(frame, 1));
  BizOf(info)->fetchRecentShareList(
      flag, Completion<CirrolaV8Biz::ShareListCallback, ShareListResults>::Make(std::move(pending)));
}

}  // namespace

std::vector<DriveMethod> CachedListMethods() {
  return {
      {"fetchFileList", FetchFileList},
      {"fetchFileListRecursively", FetchFileListRecursively},
      {"fetchRecentShareList", FetchRecentShareList},
  };
}

}  // namespace drive
}  // namespace cirrola
