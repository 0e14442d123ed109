/*
 * Serves the SDK from a few stored values and passes its requests on to a sender. Each accessor
 * locks for a single field, so two getters called in a row may see values from before and after an
 * update. Requests use none of these fields: sendRequest looks up the process sender anew on every
 * call.
 */
#include "cirrola_context.h"

#include <utility>

#include "sender_registry.h"
#include "transport_codes.h"
#include "transport_trace.h"

namespace cirrola {

CirrolaContext::CirrolaContext(SafePersistentPtr<v8::Object> object) : object_(std::move(object)) {
  WriteTraceLine("CirrolaContext construct");
}

// make_shared calls the constructor from outside the class, so that constructor has to stay
// public.
std::shared_ptr<CirrolaContext> CirrolaContext::Create(v8::Local<v8::Object> object) {
  return std::make_shared<CirrolaContext>(MakeSafePersistent(object));
}

CirrolaContext::~CirrolaContext() {
  WriteTraceLine("CirrolaContext ~construct");
  object_.reset();  // on another thread the holder goes back to the script thread
}

int64_t CirrolaContext::accountNumber() {
  std::lock_guard<std::mutex> hold(lock_);
  return uin_;
}

void CirrolaContext::setAccountNumber(int64_t uin) {
  std::lock_guard<std::mutex> hold(lock_);
  uin_ = uin;
}

void CirrolaContext::setTeamNumber(int64_t team) {
  std::lock_guard<std::mutex> hold(lock_);
  team_uin_ = team;
}

void CirrolaContext::setBusinessType(int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  buzz_type_ = type;
}

void CirrolaContext::setCachePathValue(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  cache_path_ = path;
}

std::string CirrolaContext::getCachePath() {
  std::lock_guard<std::mutex> hold(lock_);
  // The returned copy is made before the lock is released, so a concurrent setCachePathValue
  // cannot change the text while it is being copied.
  return cache_path_;
}

void CirrolaContext::getScreenSize(int64_t* width, int64_t* height) {
  // Either pointer may be null; the size reported is 0 by 0.
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
}

// Must not take lock_ itself: accountNumber does, and std::mutex cannot be locked twice by one
// thread.
int64_t CirrolaContext::getUin() { return accountNumber(); }

int64_t CirrolaContext::getTeamUin() {
  std::lock_guard<std::mutex> hold(lock_);
  return team_uin_;
}

int32_t CirrolaContext::getBuzzType() {
  int32_t type;
  {
    // The inner block releases the lock before tracing, so other threads do not wait for the trace
    // output.
    std::lock_guard<std::mutex> hold(lock_);
    type = buzz_type_;
  }
  TRANSPORT_TRACE("##############getBuzzType############" << type);
  return type;
}

void CirrolaContext::sendRequest(const std::string& command, const char* data, int32_t length,
                                 kxRequestCompletion completion) {
  WriteTraceLine("CirrolaContextV8::sendRequest");
  // The local shared_ptr keeps this sender alive until the call returns, even if another one takes
  // its place meanwhile.
  std::shared_ptr<CSenderContext> sender = ProcessSender();
  // Without a sender the completion runs on the calling thread, before this returns. An empty one
  // is skipped, since calling an empty std::function throws.
  if (!sender) {
    // No CirrolaContextV8 has been made yet: nothing can be sent.
    if (completion) completion(kErrCannotConnect, nullptr, 0);
    return;
  }
  sender->SendRequest(command, data, length, std::move(completion));
}

void CirrolaContext::cancelAllRequest() { WriteTraceLine("cancelAllRequest"); }

void CirrolaContext::netServiceCrashReport(const std::string& text) {
  WriteTraceLine("CirrolaContextV8::netServiceCrashReport" + text);
}

std::string CirrolaContext::parseNoteContent(const std::string& content) {
  (void)content;
  return std::string();
}

}  // namespace cirrola
