// Many listings in flight at once over the real road (request sender,
// network-service SDK, loopback drive service), started from several
// threads: each completion comes once, with its own answer, and a call made
// from the completion finds in the local store what that answer brought.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "drive_service_process.h"
#include "klssdk/kls_sdk.h"
#include "kx_test_context.h"
#include "sender_context.h"

namespace {

using testing_support::DriveServiceProcess;

// Joins the SDK to the real request sender: sendRequest passes the command, bytes and completion
// on unchanged, and the other host values stay at the test context's defaults.
class SenderContext : public kxTestContext {
 public:
  explicit SenderContext(std::shared_ptr<cirrola::CSenderContext> sender) : sender_(std::move(sender)) {}
  void sendRequest(const std::string& command, const char* data, int32_t length,
                   kxRequestCompletion completion) override {
    sender_->SendRequest(command, data, length, std::move(completion));
  }

 private:
  std::shared_ptr<cirrola::CSenderContext> sender_;
};

// What the completions saw, from whichever thread they ran on.
struct Tally {
  std::mutex lock;
  std::condition_variable changed;
  std::multiset<std::string> answered;  // the file each listing brought
  std::multiset<std::string> found;     // the same file, read back from the store
  std::vector<std::string> problems;
  // Counts failed listings as well as finished ones, so one bad answer doesn't leave WaitEnded
  // waiting for its full bound.
  size_t ended = 0;

  // Takes the lock itself, so a caller must not hold it already: std::mutex is not recursive.
  void Problem(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    problems.push_back(what);
    ++ended;
    changed.notify_all();
  }
  bool WaitEnded(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(120), [&] { return ended >= n; });
  }
};

TEST(RoadTest, ListingsInFlightFromSeveralThreadsEachStoreTheirAnswerBeforeALaterCall) {
  if (!DriveServiceProcess::Available()) GTEST_SKIP() << "no lite schema";
  DriveServiceProcess service;
  std::string error;
  ASSERT_TRUE(service.Start(&error)) << error;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 40;
  constexpr int kTotal = kThreads * kPerThread;
  // One scripted answer per listing, each with a file of its own.
  Json::Value cases(Json::arrayValue);
  for (int i = 0; i < kTotal; ++i) {
    Json::Value c(Json::objectValue);
    c["command"] = 2222;
    c["action"] = "answer";
    c["rsp"]["finish_flag"] = true;
    c["rsp"]["fileitem_items"][0]["file_id"] = "road-" + std::to_string(i);
    // The sizes differ by one byte each, so a listing's own size can later serve as the threshold
    // that finds its file again.
    c["rsp"]["fileitem_items"][0]["file_size"] = 1000000 + i;
    cases.append(c);
  }
  service.PostJson("/test/script", cases);

  auto kls = std::make_shared<KlsSDK>();
  kx::strutf8 host("127.0.0.1");
  kls->setDebugIP(host, service.port());
  auto sender = std::make_shared<cirrola::CSenderContext>();
  sender->SetKlsSdk(kls);
  kxCirrolaSDK* sdk = kxCirrolaSDKRegistry::getInstance(778);
  sdk->registerContext(std::make_shared<SenderContext>(sender));

  // Shared with each completion, so the tally outlives the test body if a wait times out and an
  // answer still comes later.
  auto tally = std::make_shared<Tally>();
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([sdk, tally] {
      for (int i = 0; i < kPerThread; ++i) {
        // One counter per listing: fetch_add returns the earlier value, so the first completion
        // sees 0 and a repeated one sees 1 or more.
        auto once = std::make_shared<std::atomic<int>>(0);
        // The requests are all for the same folder, so only the scripted file id tells one answer
        // from another.
        sdk->fetchDirFileList("\x01", [sdk, tally, once](kxDirListPtr, kxFileListPtr files, bool,
                                                         kxCirrolaDataFrom, int32_t code) {
          if (once->fetch_add(1) != 0) return tally->Problem("a completion came twice");
          if (code != 0 || !files || files->size() != 1) return tally->Problem("listing answered " + std::to_string(code));
          const std::string id = files->front()->file_id();
          {
            std::lock_guard<std::mutex> hold(tally->lock);
            tally->answered.insert(id);
          }
          // The threshold includes files of exactly that size, but larger files from other
          // listings may be stored already. The answer is therefore searched for this id instead
          // of being compared as a whole.
          sdk->fetchLargeFiles(files->front()->file_size(), [tally, id](kxFileListPtr stored, int32_t code) {
            bool there = false;
            for (const auto& f : stored ? *stored : kxFileList()) there = there || f->file_id() == id;
            // Reported before the lock is taken, because Problem locks the tally too.
            if (code != 0 || !there) return tally->Problem(id + " is not in the store after its completion");
            std::lock_guard<std::mutex> hold(tally->lock);
            tally->found.insert(id);
            ++tally->ended;
            tally->changed.notify_all();
          });
        });
      }
    });
  }
  // Joining the callers only means that the requests were started; their completions may still be
  // on the way, which is why the wait follows.
  for (auto& t : callers) t.join();
  ASSERT_TRUE(tally->WaitEnded(kTotal));
  std::lock_guard<std::mutex> hold(tally->lock);
  EXPECT_TRUE(tally->problems.empty()) << tally->problems.front();
  EXPECT_EQ(tally->answered.size(), static_cast<size_t>(kTotal));
  // The set drops repeats, so a size of 160 here, equal to the multiset's, means that no file was
  // delivered twice.
  EXPECT_EQ(std::set<std::string>(tally->answered.begin(), tally->answered.end()).size(),
            static_cast<size_t>(kTotal));  // each answer went to one completion
  EXPECT_EQ(tally->found, tally->answered);
  // The registry's instance remains after the test, so the context is taken off it before the
  // sender loses its network SDK.
  sdk->registerContext(nullptr);
  sender->SetKlsSdk(nullptr);
}

}  // namespace
