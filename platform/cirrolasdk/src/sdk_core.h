// kxCirrolaSDK::Core: an instance's worker thread, its request exchange with
// the server through the registered context, its state and its local store.
//
// Thread ownership: Post, Exchange and the state accessors from any thread.
// A request is built and sent on the thread that makes it; its answer is
// parsed and handed on by the thread that received it (the network
// service's worker, or the host's loop thread when the request was sent
// from it), so a call reaches the network and its completion comes back
// with no hand-off of the SDK's own. The local store and the note store belong to
// the worker: the rest reaches them by posting (WithStore, StoreAnswer,
// Post), never directly.
#ifndef CIRROLASDK_SRC_SDK_CORE_H_
#define CIRROLASDK_SRC_SDK_CORE_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "envelope_shelf.h"
#include "local_store.h"
#include "sdk_worker.h"

class kxCirrolaSDK::Core {
 public:
  explicit Core(kxCirrolaSDK* owner);
  ~Core();

  // Runs |task| on the worker thread, after the tasks posted before it.
  void Post(std::function<void()> task);

  // The answer of one exchange: the code and, for code 0, the answer's body
  // holder (valid during the call).
  using Answer = std::function<void(int32_t code, cirrola::RspMsgBody* body)>;
  // Sends |envelope| (its ReqMsgBody already holds the command's body) as
  // command |command| of |module|, from the calling thread. The ExtReqHead is
  // filled here. |answer| is called exactly once, never on the caller's
  // stack: on the thread that received the server's answer, or on the worker
  // thread when nothing was sent (closed door, no context, a request that
  // cannot be built, a context that failed it at once).
  void Exchange(std::shared_ptr<cirrola::MsgBody> envelope, int32_t command, const char* module, Answer answer);

  // Typed exchange: |done| gets the answer's body of the command, or a code.
  template <class Rsp>
  void ExchangeFor(std::shared_ptr<cirrola::MsgBody> envelope, int32_t command, const char* module,
                   bool (cirrola::RspMsgBody::*has)() const, Rsp* (cirrola::RspMsgBody::*release)(),
                   std::function<void(int32_t, std::shared_ptr<Rsp>)> done) {
    Exchange(std::move(envelope), command, module,
             [has, release, done = std::move(done)](int32_t code, cirrola::RspMsgBody* body) {
               if (code != 0) return done(code, nullptr);
               if (!(body->*has)()) return done(kxErrBadAnswer, nullptr);
               done(0, std::shared_ptr<Rsp>((body->*release)()));
             });
  }

  // When a scripted answer waits for |name|, hands it |done| on the worker
  // thread and returns true: the operation then sends nothing.
  template <class Done>
  bool Scripted(const char* name, const Done& done) {
    kxScriptedAnswer fire = TakeScripted(name);
    if (!fire) return false;
    Post([fire, done] { fire(std::any(done)); });
    return true;
  }
  void ScriptNext(const std::string& name, kxScriptedAnswer fire);

  // Runs |task| on the worker with the local store open.
  void WithStore(std::function<void(LocalStore* store)> task);

  // An answer's writes to the local store, and its completion: |writes| is
  // queued on the worker first, then |deliver| runs on the calling thread;
  // the worker runs |writes| afterwards (within SdkWorker::kGather, together
  // with the writes of other answers in one transaction). The answer is
  // handed on without waiting for the store, while whatever reaches the
  // store after |deliver| (a later call made from the completion included)
  // comes after the writes and sees them.
  void StoreAnswer(std::function<void(LocalStore* store)> writes, const std::function<void()>& deliver);

  std::shared_ptr<kxCirrolaSDKContext> context() const;
  void set_context(std::shared_ptr<kxCirrolaSDKContext> context);
  uint64_t team() const;
  void set_team(uint64_t team);
  bool door_closed() const;
  void set_door_closed(bool closed);
  void Reset();

 private:
  kxScriptedAnswer TakeScripted(const std::string& name);
  uint64_t generation() const;
  // Worker thread: opens the store (once), and a transaction over it for a
  // group of answers' writes.
  void OpenStore();
  void OpenStoreBatch();

  kxCirrolaSDK* const owner_;
  mutable std::mutex lock_;
  std::shared_ptr<kxCirrolaSDKContext> context_;  // guarded by lock_
  uint64_t team_ = 0;                              // guarded by lock_
  bool door_closed_ = false;                       // guarded by lock_
  uint64_t generation_ = 0;                        // guarded by lock_; bumped by Reset
  std::map<std::string, std::deque<kxScriptedAnswer>> scripted_;  // guarded by lock_
  std::atomic<size_t> scripted_count_{0};  // answers in scripted_; changed under lock_
  LocalStore store_;                               // worker thread only
  std::optional<LocalStore::Transaction> batch_;   // worker thread only
  SdkWorker worker_;  // last: its thread ends before the store goes
};


#endif  // CIRROLASDK_SRC_SDK_CORE_H_
