// An upload task against a loopback service that gives canned answers.
#include "upload_task.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quiet_delegate.h"
#include "testing/net/canned_http.h"

namespace sendcore {
namespace {

using Answer = cirrola_testing::CannedHttp::Reply;

class MemoryFile : public kxRESTfulFile {
 public:
  explicit MemoryFile(std::string data) : data_(std::move(data)) {}
  int32_t open() override { return 0; }
  bool close() override { return true; }
  int32_t read(void* buffer, uint32_t& count, int64_t offset) override {
    if (offset < 0 || offset >= static_cast<int64_t>(data_.size())) {
      count = 0;
      return 0;
    }
    count = std::min<uint32_t>(count, static_cast<uint32_t>(data_.size() - offset));
    std::memcpy(buffer, data_.data() + offset, count);
    return 0;
  }
  uint64_t size() override { return data_.size(); }

 private:
  std::string data_;
};

class Host : public QuietDelegate {
 public:
  kxRESTfulFile* createFile(const std::string&) override { return new MemoryFile(data); }
  bool releaseFile(kxRESTfulFile* f) override {
    delete f;
    return true;
  }
  void notifyFirst(const std::string&, int32_t c, const std::string& d) override {
    ++ends;
    code = c;
    detail = d;
  }
  void notifySecond(const std::string&) override { ++ends; }

  std::string data;
  int ends = 0;
  int32_t code = -1;
  std::string detail;
};

// Runs one task of |size| bytes against the answers; the host holds its end.
std::shared_ptr<Host> RunTask(const std::vector<Answer>& answers, size_t size, std::vector<std::string>* requests) {
  cirrola_testing::CannedHttp service(answers);
  auto host = std::make_shared<Host>();
  host->data.assign(size, 'x');
  SpeedPolicy speed;
  std::atomic<uint64_t> generation{0};
  TaskEnvironment env{host, EngineSettings{}, &speed, &generation};
  env.settings.endpoint = service.url();
  UploadSpec spec;
  spec.local_path = "f";
  spec.upload_key = "key";
  spec.timeout_seconds = 10;
  UploadTask task("t", spec);
  EXPECT_TRUE(task.MarkQueued());
  task.Run(env);
  *requests = service.requests();
  return host;
}

// A task of 100 bytes against canned answers: how it ends, after how many requests.
struct TaskCase {
  const char* what;
  std::vector<Answer> answers;
  int32_t code;
  size_t requests;
};

void RunCases(const std::vector<TaskCase>& cases) {
  for (const auto& c : cases) {
    std::vector<std::string> requests;
    std::shared_ptr<Host> host = RunTask(c.answers, 100, &requests);
    EXPECT_EQ(host->ends, 1) << c.what;
    EXPECT_EQ(host->code, c.code) << c.what << ": " << host->detail;
    EXPECT_EQ(requests.size(), c.requests) << c.what;
  }
}

// The service's offsets are read as 64-bit integers. One that no int64_t
// holds, or an answer nested past jsoncpp's limit, is a bad answer of the
// service, not a transport failure of the engine (jsoncpp throws on both).
TEST(UploadTaskTest, ServiceOffsetsOutOfRangeAreBadAnswers) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string deep = std::string(1100, '[') + std::string(1100, ']');
  std::vector<TaskCase> cases = {
      {"held offset 2^64-1", {{200, R"({"offset":18446744073709551615})"}}, RESTful::kUploadBadAnswer, 1},
      {"held offset 2^63", {{200, R"({"offset":9223372036854775808})"}}, RESTful::kUploadBadAnswer, 1},
      {"held offset 1e19", {{200, R"({"offset":1e19})"}}, RESTful::kUploadBadAnswer, 1},
      {"held offset nested too deeply", {{200, deep}}, RESTful::kUploadBadAnswer, 1},
      {"slice taken at 2^64-1", {{200, R"({"offset":0})"}, {200, R"({"offset":18446744073709551615})"}},
       RESTful::kUploadBadAnswer, 2},
      {"slice taken at 1e19", {{200, R"({"offset":0})"}, {200, R"({"offset":1e19})"}}, RESTful::kUploadBadAnswer, 2},
      // A slice answer that cannot be read names no offset: the slice counts.
      {"slice answer nested too deeply", {{200, R"({"offset":0})"}, {200, deep}, {200, R"({"id":1})"}},
       RESTful::kUploadOk, 3},
      {"offsets in range", {{200, R"({"offset":0})"}, {200, R"({"offset":100})"}, {200, R"({"id":1})"}},
       RESTful::kUploadOk, 3},
  };
  RunCases(cases);
}

// A conflict (409) sends the task on from the offset the service then holds.
// A service that keeps taking bytes back must not keep the task sending the
// same slices for ever: after 16 such rewinds the run ends with the 409.
TEST(UploadTaskTest, ConflictsThatRewindEndTheRunAfterALimit) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<Answer> flip_flop = {{200, R"({"offset":0})"}};
  for (int i = 0; i < 40; ++i) {
    flip_flop.push_back({409, R"({"offset":50})"});
    flip_flop.push_back({200, R"({"offset":50})"});
    flip_flop.push_back({409, R"({"offset":0})"});
    flip_flop.push_back({200, R"({"offset":0})"});
  }
  std::vector<TaskCase> cases = {
      // An earlier try got through after all: the upload goes on and ends.
      {"conflict ahead", {{200, R"({"offset":0})"}, {409, "{}"}, {200, R"({"offset":100})"}, {200, R"({"id":1})"}},
       RESTful::kUploadOk, 4},
      {"conflict, then a slice taken again",
       {{200, R"({"offset":0})"}, {409, "{}"}, {200, R"({"offset":50})"}, {200, R"({"offset":100})"},
        {200, R"({"id":1})"}},
       RESTful::kUploadOk, 5},
      // One GET, then 17 rounds of PUT 409 / GET 50 / PUT 409 / GET 0.
      {"offsets flip back and forth", flip_flop, 409, 1 + 17 * 4},
  };
  RunCases(cases);
}

}  // namespace
}  // namespace sendcore
