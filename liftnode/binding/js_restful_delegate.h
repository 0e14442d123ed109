// kxJSRESTfulDelegate: the upload engine's delegate in this add-on. File
// access runs on the engine's threads; every event is copied into a closure
// and posted to the add-on's queue, which calls the script function of that
// event on the script thread.
//
// Thread ownership: made by init on the script thread; engine threads call the
// kxRESTfulDelegate operations; SetCallbacks and the queued closures run on
// the script thread, the only thread that touches the six functions. Held by
// shared pointers (script object, engine, queued events).
#ifndef LIFTNODE_BINDING_JS_RESTFUL_DELEGATE_H_
#define LIFTNODE_BINDING_JS_RESTFUL_DELEGATE_H_

#include <nan.h>

#include <array>
#include <memory>

#include "safe_destroy_persistent.h"
#include "sendcore/kx_restful_delegate.h"

namespace liftnode {

class kxJSRESTfulDelegate final : public kxRESTfulDelegate,
                                  public std::enable_shared_from_this<kxJSRESTfulDelegate> {
 public:
  static constexpr size_t kFunctions = 6;

  kxJSRESTfulDelegate() = default;
  ~kxJSRESTfulDelegate();
  kxJSRESTfulDelegate(const kxJSRESTfulDelegate&) = delete;
  kxJSRESTfulDelegate& operator=(const kxJSRESTfulDelegate&) = delete;

  // Script thread: replaces the six functions.
  void SetCallbacks(const std::array<v8::Local<v8::Function>, kFunctions>& functions);

  kxRESTfulFile* createFile(const std::string& description) override;
  bool releaseFile(kxRESTfulFile* file) override;
  void notifyFirst(const std::string& taskId, int32_t code, const std::string& detail) override;
  void notifySecond(const std::string& taskId) override;
  void notifyThird(const std::string& taskId, int64_t total, int64_t done, int64_t speed,
                   int64_t sentThisRun, int64_t startOffset, uint32_t speedMode) override;
  void log(int level, const char* levelTag, const char* sourceFile, const char* function, int line,
           const char* thread, const char* format, ...) override
      __attribute__((format(printf, 8, 9)));
  int32_t queryZero(const std::string& taskId, int64_t offset) override;
  void notifyFifth(const std::string& path, int64_t done, int64_t total) override;
  void notifySixth(const std::string& path, const std::vector<std::string>& digests, int32_t code,
                   uint64_t size) override;

 private:
  // Posts a call of function |index| whose arguments |make| builds on the
  // script thread.
  template <class MakeArgs>
  void Post(size_t index, MakeArgs make);

  std::array<cirrola::CallbackPtr, kFunctions> functions_;
};

}  // namespace liftnode

#endif  // LIFTNODE_BINDING_JS_RESTFUL_DELEGATE_H_
