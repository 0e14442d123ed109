// A worker thread registered as the network-core thread, with helpers to
// hold its loop busy and to wait until everything posted so far has run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>

#include "corekit/service/host_slots.h"
#include "corekit/thread/message_loop.h"
#include "corekit/thread/task.h"
#include "corekit/thread/thread_base.h"

namespace testloop {

class FnTask : public Kore::CTask {
 public:
  explicit FnTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Run() override { fn_(); }

 private:
  std::function<void()> fn_;
};

class NetCore {
 public:
  NetCore() : thread_("netcore") {
    EXPECT_EQ(thread_.StartThread(), 1);
    CZUtil::SetNetCoreThread(&thread_);
  }
  ~NetCore() {
    CZUtil::SetNetCoreThread(nullptr);
    thread_.StopThread();
  }
  Kore::CMessageLoop* Loop() { return thread_.GetMsgLoop(); }
  void Post(std::function<void()> fn) { ASSERT_EQ(Loop()->PostTask(new FnTask(std::move(fn)), 0), 1); }
  // Holds the loop inside a task until the returned promise is set.
  std::shared_ptr<std::promise<void>> Block() {
    auto gate = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    Post([open, started]() {
      started->set_value();
      open.wait();
    });
    started->get_future().wait();
    return gate;
  }
  // Returns once every task posted before it has run.
  void Drain() {
    auto done = std::make_shared<std::promise<void>>();
    Post([done]() { done->set_value(); });
    done->get_future().wait();
  }

 private:
  Kore::CThreadDefault thread_;
};

}  // namespace testloop
