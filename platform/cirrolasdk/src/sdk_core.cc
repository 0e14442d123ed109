#include "sdk_core.h"

#include <atomic>
#include <thread>

kxCirrolaSDK::Core::Core(kxCirrolaSDK* owner)
    : owner_(owner), worker_([this] { OpenStoreBatch(); }, [this] { batch_.reset(); }) {}

kxCirrolaSDK::Core::~Core() = default;

void kxCirrolaSDK::Core::Post(std::function<void()> task) { worker_.Post(std::move(task)); }

std::shared_ptr<kxCirrolaSDKContext> kxCirrolaSDK::Core::context() const {
  std::lock_guard<std::mutex> hold(lock_);
  return context_;
}
void kxCirrolaSDK::Core::set_context(std::shared_ptr<kxCirrolaSDKContext> context) {
  std::shared_ptr<kxCirrolaSDKContext> old;
  std::lock_guard<std::mutex> hold(lock_);
  old.swap(context_);
  context_ = std::move(context);
}
uint64_t kxCirrolaSDK::Core::team() const {
  std::lock_guard<std::mutex> hold(lock_);
  return team_;
}
void kxCirrolaSDK::Core::set_team(uint64_t team) {
  std::lock_guard<std::mutex> hold(lock_);
  team_ = team;
}
bool kxCirrolaSDK::Core::door_closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return door_closed_;
}
void kxCirrolaSDK::Core::set_door_closed(bool closed) {
  std::lock_guard<std::mutex> hold(lock_);
  door_closed_ = closed;
}
uint64_t kxCirrolaSDK::Core::generation() const {
  std::lock_guard<std::mutex> hold(lock_);
  return generation_;
}

void kxCirrolaSDK::Core::Reset() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++generation_;
    scripted_.clear();
    scripted_count_.store(0);
  }
  if (auto context = this->context()) context->cancelAllRequest();
}

void kxCirrolaSDK::Core::ScriptNext(const std::string& name, kxScriptedAnswer fire) {
  std::lock_guard<std::mutex> hold(lock_);
  scripted_[name].push_back(std::move(fire));
  scripted_count_.fetch_add(1);
}

kxScriptedAnswer kxCirrolaSDK::Core::TakeScripted(const std::string& name) {
  if (scripted_count_.load() == 0) return nullptr;  // the usual case: no test switch set
  std::lock_guard<std::mutex> hold(lock_);
  auto it = scripted_.find(name);
  if (it == scripted_.end() || it->second.empty()) return nullptr;
  kxScriptedAnswer fire = std::move(it->second.front());
  it->second.pop_front();
  scripted_count_.fetch_sub(1);
  return fire;
}

void kxCirrolaSDK::Core::OpenStore() {
  if (store_.IsOpen()) return;
  std::string path;
  if (auto context = this->context()) {
    std::string cache = context->getCachePath();
    if (!cache.empty()) path = cache + "/cirrolasdk_" + std::to_string(owner_->id()) + ".db";
  }
  if (!store_.Open(path)) store_.Open(std::string());
}

void kxCirrolaSDK::Core::OpenStoreBatch() {
  OpenStore();
  batch_.emplace(&store_);
}

void kxCirrolaSDK::Core::WithStore(std::function<void(LocalStore* store)> task) {
  worker_.Post([this, task = std::move(task)] {
    OpenStore();
    task(&store_);
  });
}

void kxCirrolaSDK::Core::StoreAnswer(std::function<void(LocalStore* store)> writes,
                                     const std::function<void()>& deliver) {
  // The worker opens the store and a transaction before a group of these.
  worker_.Defer([this, writes = std::move(writes)] { writes(&store_); }, deliver);
}

void kxCirrolaSDK::Core::Exchange(std::shared_ptr<cirrola::MsgBody> envelope, int32_t command, const char* module,
                                  Answer answer) {
  // Failures found before anything is sent are answered from the worker:
  // never on the caller's stack.
  bool closed;
  uint64_t started;
  std::shared_ptr<kxCirrolaSDKContext> context;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed = door_closed_;
    started = generation_;
    context = context_;
  }
  if (closed) {
    Post([answer] { answer(kxErrClosed, nullptr); });
    return;
  }
  if (!context) {
    Post([answer] { answer(kxErrNoContext, nullptr); });
    return;
  }
  cirrola::ExtReqHead* head = envelope->mutable_reqmsg_body()->mutable_ext_req_head();
  head->set_buss_type(context->getBuzzType());
  // A request lacking required fields is not sent; serialising it would
  // abort in a checked build of the runtime.
  std::string bytes;
  if (!envelope->IsInitialized() || !envelope->SerializePartialToString(&bytes)) {
    Post([answer] { answer(kxErrBadRequest, nullptr); });
    return;
  }
  envelope.reset();
  const std::string name = std::string("cirrola.") + module + "." + std::to_string(command);

  // The answer is read where it arrives and handed on from there. A context
  // that answers before sendRequest has returned, on the sending thread
  // itself, is answering on the caller's stack: that answer goes through the
  // worker instead.
  struct Sending {
    std::atomic<bool> answered{false};
    std::atomic<bool> returned{false};
    const std::thread::id sender = std::this_thread::get_id();
  };
  auto sending = std::make_shared<Sending>();
  auto deliver = [this, answer, started](int32_t code, const char* data, int32_t length) {
    if (generation() != started) return answer(kxErrClosed, nullptr);
    if (code != 0) return answer(code, nullptr);
    AnswerEnvelope reply;
    if (!data || length <= 0 || !reply.get()->ParsePartialFromArray(data, length) ||
        !reply.get()->has_rspmsg_body()) {
      return answer(kxErrBadAnswer, nullptr);
    }
    answer(0, reply.get()->mutable_rspmsg_body());
  };
  context->sendRequest(name, bytes.data(), static_cast<int32_t>(bytes.size()),
                       [this, sending, deliver](int32_t code, const char* data, int32_t length) {
                         if (sending->answered.exchange(true)) return;  // called once only
                         if (!sending->returned.load() && std::this_thread::get_id() == sending->sender) {
                           std::string copy;
                           if (code == 0 && data && length > 0) copy.assign(data, static_cast<size_t>(length));
                           Post([deliver, code, copy = std::move(copy)] {
                             deliver(code, copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(copy.size()));
                           });
                           return;
                         }
                         deliver(code, data, length);
                       });
  // The context may have been replaced meanwhile, leaving this call the last
  // owner: one that fails its pending requests as it goes would answer on
  // the caller's stack. Let go of it while that answer still goes through
  // the worker.
  context.reset();
  sending->returned.store(true);
}
