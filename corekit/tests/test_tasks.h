// Tasks for the tests: run a function, and report their deletion.
#pragma once

#include <functional>
#include <utility>

#include "corekit/thread/task.h"

class FnTask : public Kore::CTask {
 public:
  explicit FnTask(std::function<void()> run, std::function<void()> on_delete = nullptr)
      : run_(std::move(run)), on_delete_(std::move(on_delete)) {}
  ~FnTask() override {
    if (on_delete_) on_delete_();
  }
  void Run() override {
    if (run_) run_();
  }

 private:
  std::function<void()> run_;
  std::function<void()> on_delete_;
};
