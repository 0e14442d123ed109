// The table of drive methods: one row per method, naming the script method,
// its argument kinds, the SDK operation, the completion's type and its result
// kinds. DriveHandler builds the script handler of a row; rows that do not
// fit the shape are plain handlers written beside the table.
#ifndef CIRROLANODE_BINDING_DRIVE_DRIVE_METHOD_H_
#define CIRROLANODE_BINDING_DRIVE_DRIVE_METHOD_H_

#include <nan.h>

#include <utility>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "drive_args.h"
#include "drive_results.h"

namespace cirrola {
namespace drive {

// One script method of CirrolaSDKV8.
struct DriveMethod {
  const char* name;
  Nan::FunctionCallback handler;
};

// The SDK instance of the call's CirrolaSDKV8 object.
kxCirrolaSDK* SdkOf(const Info& info);

// The function argument at |index|: a holder, or none (after its error when
// present and not a function).
inline CallbackPtr ReadFunction(Frame& frame, int index) {
  v8::Local<v8::Value> v = frame.Arg(index);
  if (!Frame::Present(v)) return nullptr;
  if (!v->IsFunction()) return frame.Fail(kMustFunction), nullptr;
  return MakeSafePersistent(v.As<v8::Function>());
}

// The handler of a row: read the arguments, then the function (last), build
// the completion, find the instance, start the operation, return undefined.
template <class Op, class ArgList, class Done, class ResultList>
void DriveHandler(const Info& info) {
  Frame frame(info);
  typename ArgList::Values values{};
  if (!ArgList::ReadAll(frame, &values)) return;
  auto pending = std::make_shared<Pending>(ReadFunction(frame, ArgList::kCount));
  Done done = Completion<Done, ResultList>::Make(std::move(pending));
  ArgList::template Call<Op>(SdkOf(info), values, std::move(done));
}

// Names an SDK operation (overloads are told apart by their arguments).
#define DRIVE_OP(op)                                                 \
  struct Op_##op {                                                   \
    template <class... A>                                            \
    static void Call(kxCirrolaSDK* sdk, A&&... a) {                  \
      sdk->op(std::forward<A>(a)...);                                \
    }                                                                \
  }

// The rows of each theme, and the registration order of all 280 names.
std::vector<DriveMethod> AccountMethods();
std::vector<DriveMethod> FileMethods();
std::vector<DriveMethod> ListingMethods();
std::vector<DriveMethod> TransferMethods();
std::vector<DriveMethod> LocalMethods();
std::vector<DriveMethod> ServiceMethods();
std::vector<DriveMethod> ShareMethods();
std::vector<DriveMethod> TeamMethods();
std::vector<DriveMethod> FeedMethods();
std::vector<DriveMethod> AlbumMethods();
std::vector<DriveMethod> SafeBoxMethods();
std::vector<DriveMethod> PhotoMethods();
std::vector<DriveMethod> NoteMethods();
std::vector<DriveMethod> CachedListMethods();
const std::vector<const char*>& MethodOrder();

}  // namespace drive
}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_DRIVE_DRIVE_METHOD_H_
