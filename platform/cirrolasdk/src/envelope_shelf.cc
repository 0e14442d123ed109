#include "envelope_shelf.h"

#include <cstddef>
#include <vector>

namespace {

constexpr size_t kKept = 4;                // envelopes kept per thread
constexpr size_t kKeptBytes = 16 * 1024;   // an envelope that held more is let go

struct Shelf {
  std::vector<cirrola::MsgBody*> kept;
  ~Shelf() {
    for (cirrola::MsgBody* e : kept) delete e;
  }
};

// The shelf of this thread: made on first use, gone when the thread ends
// (after which envelopes let go on it are simply deleted).
thread_local Shelf* t_shelf = nullptr;
thread_local bool t_gone = false;

struct ShelfOwner {
  ~ShelfOwner() {
    delete t_shelf;
    t_shelf = nullptr;
    t_gone = true;
  }
};

Shelf* ThisThread() {
  if (!t_shelf && !t_gone) {
    static thread_local ShelfOwner owner;
    t_shelf = new Shelf();
  }
  return t_shelf;
}

cirrola::MsgBody* Take() {
  Shelf* shelf = ThisThread();
  if (!shelf || shelf->kept.empty()) return new cirrola::MsgBody();
  cirrola::MsgBody* envelope = shelf->kept.back();
  shelf->kept.pop_back();
  return envelope;
}

void PutBack(cirrola::MsgBody* envelope) {
  Shelf* shelf = ThisThread();
  if (!shelf || shelf->kept.size() >= kKept || envelope->ByteSizeLong() > kKeptBytes) {
    delete envelope;
    return;
  }
  envelope->Clear();  // the body holders stay, empty
  shelf->kept.push_back(envelope);
}

}  // namespace

std::shared_ptr<cirrola::MsgBody> NewEnvelope() {
  std::shared_ptr<cirrola::MsgBody> envelope(Take(), &PutBack);
  envelope->mutable_reqmsg_body();
  return envelope;
}

AnswerEnvelope::AnswerEnvelope() : envelope_(Take()) {}

AnswerEnvelope::~AnswerEnvelope() { PutBack(envelope_); }
