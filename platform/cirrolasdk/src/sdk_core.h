// kxCirrolaSDK::Core: an instance's worker thread, its request exchange with
// the server through the registered context, its state and its local store.
//
// Thread ownership: Post, Exchange and the state accessors from any thread;
// tasks, answers and the local store on the worker thread.
#ifndef CIRROLASDK_SRC_SDK_CORE_H_
#define CIRROLASDK_SRC_SDK_CORE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "local_store.h"

class kxCirrolaSDK::Core {
 public:
  explicit Core(kxCirrolaSDK* owner);
  ~Core();

  // Runs |task| on the worker thread, after the tasks posted before it.
  void Post(std::function<void()> task);

  // The answer of one exchange, on the worker thread: the code and, for code
  // 0, the answer's body holder (valid during the call).
  using Answer = std::function<void(int32_t code, cirrola::RspMsgBody* body)>;
  // Sends |envelope| (its ReqMsgBody already holds the command's body) as
  // command |command| of |module|. The ExtReqHead is filled here. |answer| is
  // called exactly once on the worker thread.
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

  std::shared_ptr<kxCirrolaSDKContext> context() const;
  void set_context(std::shared_ptr<kxCirrolaSDKContext> context);
  uint64_t team() const;
  void set_team(uint64_t team);
  bool door_closed() const;
  void set_door_closed(bool closed);
  void Reset();

 private:
  kxScriptedAnswer TakeScripted(const std::string& name);
  void Run();
  uint64_t generation() const;

  kxCirrolaSDK* const owner_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by lock_
  std::shared_ptr<kxCirrolaSDKContext> context_;  // guarded by lock_
  uint64_t team_ = 0;                              // guarded by lock_
  bool door_closed_ = false;                       // guarded by lock_
  uint64_t generation_ = 0;                        // guarded by lock_; bumped by Reset
  std::map<std::string, std::deque<kxScriptedAnswer>> scripted_;  // guarded by lock_
  LocalStore store_;                               // worker thread only
  std::thread worker_;
};

// The envelope with its ReqMsgBody made; the operation sets its body.
inline std::shared_ptr<cirrola::MsgBody> NewEnvelope() {
  auto envelope = std::make_shared<cirrola::MsgBody>();
  envelope->mutable_reqmsg_body();
  return envelope;
}

#endif  // CIRROLASDK_SRC_SDK_CORE_H_
