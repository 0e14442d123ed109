// Envelopes kept on each thread for its next request or answer. The body
// holders of the envelope (ReqMsgBody, RspMsgBody) have a field for every
// command and take over 2 KB each: made and freed for every exchange they
// cost more than the rest of it, as each such allocation makes the
// allocator sweep its lists of small free blocks. A few envelopes per thread
// are cleared and used again instead (never one that held much).
//
// Thread ownership: each thread keeps its own; an envelope may be let go on
// any thread (it then joins that thread's shelf).
#ifndef CIRROLASDK_SRC_ENVELOPE_SHELF_H_
#define CIRROLASDK_SRC_ENVELOPE_SHELF_H_

#include <memory>

#include "cirrola_lite_message.pb.h"

// A request envelope with its ReqMsgBody made; the operation sets its body.
std::shared_ptr<cirrola::MsgBody> NewEnvelope();

// An empty envelope to parse an answer into, for the life of this object.
class AnswerEnvelope {
 public:
  AnswerEnvelope();
  AnswerEnvelope(const AnswerEnvelope&) = delete;
  AnswerEnvelope& operator=(const AnswerEnvelope&) = delete;
  ~AnswerEnvelope();

  cirrola::MsgBody* get() const { return envelope_; }

 private:
  cirrola::MsgBody* envelope_;
};

#endif  // CIRROLASDK_SRC_ENVELOPE_SHELF_H_
