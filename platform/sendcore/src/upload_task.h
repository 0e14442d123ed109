// UploadTask: one file to upload, as createKxUploadTask described it, and its
// run on an engine thread: digests, the service's offset, the slices from
// there, the commit. Every end of a run is reported exactly once.
//
// Thread ownership: made by the facade; Run on one engine thread at a time
// (MarkQueued guards that); RequestStop from any thread.
#ifndef SENDCORE_SRC_UPLOAD_TASK_H_
#define SENDCORE_SRC_UPLOAD_TASK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine_settings.h"
#include "sendcore/kx_restful_delegate.h"

namespace sendcore {

struct UploadSpec {
  int64_t folder_id = 0;
  std::string local_path;
  std::string remote_name;
  std::vector<std::string> attributes;
  std::string upload_key;
  std::string content_type;
  int32_t conflict_mode = 0;
  bool overwrite = false;
  std::string extra_info;
  uint32_t slice_size = 0;
  uint32_t retries = 0;
  uint32_t timeout_seconds = 0;
};

struct TaskEnvironment {
  std::shared_ptr<kxRESTfulDelegate> delegate;
  EngineSettings settings;
  const SpeedPolicy* speed = nullptr;
  const std::atomic<uint64_t>* connection_generation = nullptr;
};

class UploadTask {
 public:
  static constexpr uint32_t kDefaultSlice = 4u << 20;
  static constexpr uint32_t kMinSlice = 4u << 10;
  static constexpr uint32_t kMaxSlice = 64u << 20;

  UploadTask(std::string id, UploadSpec spec);

  const std::string& id() const { return id_; }
  // False when the task is queued or running already.
  bool MarkQueued();
  void RequestStop() { stop_.store(true); }

  void Run(const TaskEnvironment& env);

 private:
  const std::string id_;
  const UploadSpec spec_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
};

}  // namespace sendcore

#endif  // SENDCORE_SRC_UPLOAD_TASK_H_
