#include "sdk_core.h"

#include <atomic>

kxCirrolaSDK::Core::Core(kxCirrolaSDK* owner) : owner_(owner) {}

kxCirrolaSDK::Core::~Core() {
  Post(nullptr);  // an empty task ends the worker
  if (worker_.joinable()) worker_.join();
}

void kxCirrolaSDK::Core::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!worker_.joinable()) {
    if (!task) return;
    worker_ = std::thread([this] { Run(); });  // started with the first task
  }
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

void kxCirrolaSDK::Core::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (!task) return;
    task();
  }
}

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
  }
  if (auto context = this->context()) context->cancelAllRequest();
}

void kxCirrolaSDK::Core::ScriptNext(const std::string& name, kxScriptedAnswer fire) {
  std::lock_guard<std::mutex> hold(lock_);
  scripted_[name].push_back(std::move(fire));
}

kxScriptedAnswer kxCirrolaSDK::Core::TakeScripted(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = scripted_.find(name);
  if (it == scripted_.end() || it->second.empty()) return nullptr;
  kxScriptedAnswer fire = std::move(it->second.front());
  it->second.pop_front();
  return fire;
}

void kxCirrolaSDK::Core::WithStore(std::function<void(LocalStore* store)> task) {
  Post([this, task = std::move(task)] {
    if (!store_.IsOpen()) {
      std::string path;
      if (auto context = this->context()) {
        std::string cache = context->getCachePath();
        if (!cache.empty()) path = cache + "/cirrolasdk_" + std::to_string(owner_->id()) + ".db";
      }
      if (!store_.Open(path)) store_.Open(std::string());
    }
    task(&store_);
  });
}

void kxCirrolaSDK::Core::Exchange(std::shared_ptr<cirrola::MsgBody> envelope, int32_t command, const char* module,
                                  Answer answer) {
  if (door_closed()) {
    Post([answer] { answer(kxErrClosed, nullptr); });
    return;
  }
  const uint64_t started = generation();
  Post([this, envelope, command, module, answer, started] {
    std::shared_ptr<kxCirrolaSDKContext> context = this->context();
    if (!context) return answer(kxErrNoContext, nullptr);
    cirrola::ExtReqHead* head = envelope->mutable_reqmsg_body()->mutable_ext_req_head();
    head->set_buss_type(context->getBuzzType());
    // A request lacking required fields is not sent; serialising it would
    // abort in a checked build of the runtime.
    std::string bytes;
    if (!envelope->IsInitialized() || !envelope->SerializePartialToString(&bytes)) {
      return answer(kxErrBadRequest, nullptr);
    }
    const std::string name = std::string("cirrola.") + module + "." + std::to_string(command);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    context->sendRequest(name, bytes.data(), static_cast<int32_t>(bytes.size()),
                         [this, answer, answered, started](int32_t code, const char* data, int32_t length) {
                           if (answered->exchange(true)) return;  // called once only
                           std::string copy;
                           if (code == 0 && data && length > 0) copy.assign(data, static_cast<size_t>(length));
                           Post([this, answer, started, code, copy = std::move(copy)] {
                             if (generation() != started) return answer(kxErrClosed, nullptr);
                             if (code != 0) return answer(code, nullptr);
                             cirrola::MsgBody reply;
                             if (!reply.ParsePartialFromString(copy) || !reply.has_rspmsg_body()) {
                               return answer(kxErrBadAnswer, nullptr);
                             }
                             answer(0, reply.mutable_rspmsg_body());
                           });
                         });
  });
}
