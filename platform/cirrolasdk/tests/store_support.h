// What the tests of the SDK's local stores share: a folder of their own for
// the store files, a context that names it and answers requests at once, a
// bounded wait for completions, and the number of commits a store file has
// seen, read from outside.
#ifndef CIRROLASDK_TESTS_STORE_SUPPORT_H_
#define CIRROLASDK_TESTS_STORE_SUPPORT_H_

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "kx_test_context.h"
#include "temp_folder.h"

namespace store_test {

// A new empty folder under TMPDIR, removed with what it holds.
class TempFolder : public cirrola_testing::TempFolder {
 public:
  TempFolder() : cirrola_testing::TempFolder("cirrolasdk_store_") {}
};

// The path of the local store (or, with |notes|, the note store) of SDK
// instance |id| under |folder|.
inline std::string StorePath(const std::string& folder, int32_t id, bool notes = false) {
  return folder + (notes ? "/cirrolasdk_notes_" : "/cirrolasdk_") + std::to_string(id) + ".db";
}

// SQLite adds one to a database file's change counter (header bytes 24-27,
// big-endian) for each transaction that changes the file: the commits a
// store made, counted from outside. 0 when the file cannot be read.
inline uint32_t Commits(const std::string& path) {
  unsigned char header[28] = {0};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = pread(fd, header, sizeof header, 0);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof header)) return 0;
  return (uint32_t{header[24]} << 24) | (uint32_t{header[25]} << 16) | (uint32_t{header[26]} << 8) | header[27];
}

// Keeps its store files in |folder| and answers each request at once, on
// the sending thread, with what |reply| puts in the answer's body.
class StoreContext : public kxTestContext {
 public:
  using Reply = std::function<void(const cirrola::ReqMsgBody& request, cirrola::RspMsgBody* answer)>;
  explicit StoreContext(std::string folder) : folder_(std::move(folder)) {}

  void set_reply(Reply reply) {
    std::lock_guard<std::mutex> hold(lock_);
    reply_ = std::move(reply);
  }
  std::string getCachePath() override { return folder_; }
  void sendRequest(const std::string&, const char* data, int32_t length, kxRequestCompletion completion) override {
    cirrola::MsgBody request;
    request.ParsePartialFromArray(data, length);
    cirrola::MsgBody answer;
    Reply reply;
    {
      std::lock_guard<std::mutex> hold(lock_);
      reply = reply_;
    }
    if (reply) reply(request.reqmsg_body(), answer.mutable_rspmsg_body());
    std::string bytes;
    answer.SerializePartialToString(&bytes);
    completion(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  }

 private:
  const std::string folder_;
  std::mutex lock_;
  Reply reply_;
};

// Counts completions; waits are bounded.
class Completions {
 public:
  void Done() {
    std::lock_guard<std::mutex> hold(lock_);
    ++count_;
    changed_.notify_all();
  }
  bool Wait(int n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return count_ >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A file of the drive with a name and an item body of a usual size.
inline std::shared_ptr<cirrola::FileItem> DriveFile(int n) {
  auto f = std::make_shared<cirrola::FileItem>();
  char id[16];
  snprintf(id, sizeof id, "f%07d", n);
  f->set_file_id(id);
  f->set_pdir_key(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16));
  f->set_filename(std::string("holiday photo ") + id + ".jpg");
  f->set_file_size(100000 + n);
  f->set_file_sha(std::string(20, static_cast<char>(n & 0x7f)));
  f->set_file_mtime(1700000000 + n);
  return f;
}

inline kxFileListPtr DriveFiles(int first, int count) {
  auto files = std::make_shared<kxFileList>();
  for (int n = first; n < first + count; ++n) files->push_back(DriveFile(n));
  return files;
}

}  // namespace store_test

#endif  // CIRROLASDK_TESTS_STORE_SUPPORT_H_
