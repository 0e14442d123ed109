// Helpers of the operations whose request is (or is built into) one command
// body and whose answer is that command's body. Answers run where they
// arrive; OnWorker moves one onto the worker thread.
#ifndef CIRROLASDK_SRC_OPS_PASSTHROUGH_H_
#define CIRROLASDK_SRC_OPS_PASSTHROUGH_H_

#include <memory>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "sdk_core.h"

namespace kxops {

// The request body accessor and the answer body accessors of one command.
#define KXOP_REQ(name) &cirrola::ReqMsgBody::mutable_##name##req_body
#define KXOP_RSP(name) &cirrola::RspMsgBody::has_##name##rsp_body, &cirrola::RspMsgBody::release_##name##rsp_body

template <class Req>
std::shared_ptr<cirrola::MsgBody> EnvelopeWith(const Req& req, Req* (cirrola::ReqMsgBody::*body)()) {
  auto envelope = NewEnvelope();
  (envelope->mutable_reqmsg_body()->*body)()->CopyFrom(req);
  return envelope;
}

// Sends |req| as command |command| and hands |then| (code, answer body) the
// outcome, on the thread that received the answer.
template <class Req, class Rsp, class Then>
void Send(kxCirrolaSDK::Core* core, int32_t command, const char* module, const Req& req,
          Req* (cirrola::ReqMsgBody::*body)(), bool (cirrola::RspMsgBody::*has)() const,
          Rsp* (cirrola::RspMsgBody::*release)(), Then then) {
  core->ExchangeFor<Rsp>(EnvelopeWith(req, body), command, module, has, release,
                         std::function<void(int32_t, std::shared_ptr<Rsp>)>(std::move(then)));
}

// |then| as an answer that runs on the worker thread, for answers that use
// what the worker owns (the note store). The hand-off to the worker comes
// before the completion, so a later call still finds what the answer kept.
template <class Then>
auto OnWorker(kxCirrolaSDK::Core* core, Then then) {
  return [core, then = std::move(then)](int32_t code, auto rsp) {
    core->Post([then, code, rsp = std::move(rsp)] { then(code, rsp); });
  };
}

// The answer body is the completion's message.
template <class Req, class Rsp>
void PassThrough(kxCirrolaSDK::Core* core, const char* op, int32_t command, const char* module, const Req& req,
                 Req* (cirrola::ReqMsgBody::*body)(), bool (cirrola::RspMsgBody::*has)() const,
                 Rsp* (cirrola::RspMsgBody::*release)(), kxMessageDone<Rsp> done) {
  if (core->Scripted(op, done)) return;
  Send(core, command, module, req, body, has, release,
       [done = std::move(done)](int32_t code, std::shared_ptr<Rsp> rsp) { done(std::move(rsp), code); });
}

// Only the code of the answer matters.
template <class Req, class Rsp>
void CodeOnly(kxCirrolaSDK::Core* core, const char* op, int32_t command, const char* module, const Req& req,
              Req* (cirrola::ReqMsgBody::*body)(), bool (cirrola::RspMsgBody::*has)() const,
              Rsp* (cirrola::RspMsgBody::*release)(), kxCodeDone done) {
  if (core->Scripted(op, done)) return;
  Send(core, command, module, req, body, has, release,
       [done = std::move(done)](int32_t code, std::shared_ptr<Rsp>) { done(code); });
}

}  // namespace kxops

#endif  // CIRROLASDK_SRC_OPS_PASSTHROUGH_H_
