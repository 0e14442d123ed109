/*
 * Turns the upload engine's calls on the delegate into script calls. An event method copies its
 * values into a closure, which Post puts on the upload queue; on the script thread the closure
 * builds the V8 values and calls the function stored under the event's index. The two methods that
 * settle a task also queue the release of its hold on the host's loop. createFile, releaseFile and
 * queryZero answer the engine directly.
 */
#include "js_restful_delegate.h"

#include <cstdio>
#include <vector>

#include "hex.h"
#include "log_line.h"
#include "restful_file_impl.h"
#include "script_call.h"
#include "upload_queue.h"

namespace liftnode {
namespace {

v8::Local<v8::String> Text(const std::string& bytes) {
  return Nan::New<v8::String>(bytes.data(), static_cast<int>(bytes.size())).ToLocalChecked();
}

// A script number is a double, exact for whole numbers only up to 2^53: 9007199254740993 arrives
// as 9007199254740992.
v8::Local<v8::Number> Number(int64_t value) { return Nan::New<v8::Number>(static_cast<double>(value)); }

}  // namespace

kxJSRESTfulDelegate::~kxJSRESTfulDelegate() {
  // Last to first; each holder disposes its handle on the script thread.
  for (size_t i = kFunctions; i-- > 0;) functions_[i].reset();
}

void kxJSRESTfulDelegate::SetCallbacks(const std::array<v8::Local<v8::Function>, kFunctions>& functions) {
  for (size_t i = 0; i < kFunctions; ++i) functions_[i] = cirrola::MakeSafePersistent(functions[i]);
}

template <class MakeArgs>
void kxJSRESTfulDelegate::Post(size_t index, MakeArgs make) {
  // The captured shared pointer keeps the delegate alive until the closure has run, so the
  // delegate must already be owned by a shared_ptr. make is called inside because V8 values may
  // only be built on the script thread.
  UploadQueue().post([self = shared_from_this(), index, make = std::move(make)] {
    Nan::HandleScope scope;
    // Looked up when the closure runs: an event still queued when SetCallbacks is called goes to
    // the new function, and one without a function is dropped.
    const cirrola::CallbackPtr& function = self->functions_[index];
    if (!function || function->IsEmpty()) return;
    std::vector<v8::Local<v8::Value>> argv = make();
    cirrola::CallScript(function, static_cast<int>(argv.size()), argv.data());
  });
}

kxRESTfulFile* kxJSRESTfulDelegate::createFile(const std::string& description) {
  return new RESTfulFilekxImpl(description);
}

// Takes back ownership of what createFile allocated with new.
bool kxJSRESTfulDelegate::releaseFile(kxRESTfulFile* file) {
  delete file;
  return false;
}

void kxJSRESTfulDelegate::notifyFirst(const std::string& taskId, int32_t code, const std::string& detail) {
  Post(0, [taskId, code, detail] {
    return std::vector<v8::Local<v8::Value>>{Nan::New<v8::Int32>(code), Text(taskId), Text(detail)};
  });
  // Posted, not called, because the set of unsettled ids belongs to the script thread. It comes
  // after the event so that the hold is not released before the event is queued.
  UploadQueue().post([taskId] { TaskSettled(taskId); });
}

void kxJSRESTfulDelegate::notifySecond(const std::string& taskId) {
  Post(1, [taskId] { return std::vector<v8::Local<v8::Value>>{Text(taskId)}; });
  UploadQueue().post([taskId] { TaskSettled(taskId); });
}

void kxJSRESTfulDelegate::notifyThird(const std::string& taskId, int64_t total, int64_t done,
                                      int64_t speed, int64_t sentThisRun, int64_t startOffset,
                                      uint32_t speedMode) {
  Post(2, [=] {
    return std::vector<v8::Local<v8::Value>>{Text(taskId),        Number(total),
                                             Number(done),        Number(speed),
                                             Number(sentThisRun), Number(startOffset),
                                             Nan::New<v8::Uint32>(speedMode)};
  });
}

void kxJSRESTfulDelegate::log(int level, const char* levelTag, const char* /*sourceFile*/,
                              const char* function, int line, const char* thread,
                              const char* format, ...) {
  va_list values;
  va_start(values, format);
  // Formatted before returning: the variable arguments are gone once this call ends, while the
  // closure runs later.
  std::string text = FormatLogLine(level, levelTag, function, line, thread, format, values);
  va_end(values);
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
  Post(3, [text = std::move(text)] { return std::vector<v8::Local<v8::Value>>{Text(text)}; });
}

int32_t kxJSRESTfulDelegate::queryZero(const std::string&, int64_t) { return 0; }

void kxJSRESTfulDelegate::notifyFifth(const std::string& path, int64_t done, int64_t total) {
  Post(4, [=] { return std::vector<v8::Local<v8::Value>>{Text(path), Number(done), Number(total)}; });
}

void kxJSRESTfulDelegate::notifySixth(const std::string& path, const std::vector<std::string>& digests,
                                      int32_t code, uint64_t size) {
  Post(5, [=] {
    v8::Local<v8::Array> list = Nan::New<v8::Array>(static_cast<int>(digests.size()));
    for (size_t i = 0; i < digests.size(); ++i)
      Nan::Set(list, static_cast<uint32_t>(i), Text(UpperHex(digests[i])));
    return std::vector<v8::Local<v8::Value>>{Text(path), list, Nan::New<v8::Int32>(code),
                                             Nan::New<v8::Number>(static_cast<double>(size))};
  });
}

}  // namespace liftnode
