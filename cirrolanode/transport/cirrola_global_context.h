// CirrolaGlobalContext: the add-on's process-wide context of the cloud-drive
// SDK. Every trace line is written to standard output and, when a script
// object stands behind the context, carried to the script thread and handed
// to the function that object's traceLog registered.
//
// Thread ownership: made on the script thread; traceLog on the SDK's threads,
// several at once. A queued line shares the holder of the script object, so
// a context the SDK lets go meanwhile does not invalidate it; the holder is
// released on the script thread whichever thread drops it last.
#ifndef CIRROLA_TRANSPORT_CIRROLA_GLOBAL_CONTEXT_H_
#define CIRROLA_TRANSPORT_CIRROLA_GLOBAL_CONTEXT_H_

#include <nan.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cirrolasdk/kx_context.h"
#include "safe_destroy_persistent.h"

namespace cirrola {

class CirrolaGlobalContext : public kxCirrolaSDKGlobalContext {
 public:
  // The empty form: lines go to standard output only.
  CirrolaGlobalContext() = default;
  explicit CirrolaGlobalContext(SafePersistentPtr<v8::Object> object) : object_(std::move(object)) {}
  // Script thread: a context over |object|.
  static std::shared_ptr<CirrolaGlobalContext> Create(v8::Local<v8::Object> object);
  CirrolaGlobalContext(const CirrolaGlobalContext&) = delete;
  CirrolaGlobalContext& operator=(const CirrolaGlobalContext&) = delete;
  ~CirrolaGlobalContext() override = default;

  // Any thread.
  void traceLog(const std::string& text, int32_t level) override;

 private:
  const SafePersistentPtr<v8::Object> object_;  // empty in the empty form
};

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_CIRROLA_GLOBAL_CONTEXT_H_
