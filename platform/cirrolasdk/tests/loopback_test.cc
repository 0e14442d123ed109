// kxCirrolaSDK over the real road: the request sender, the network-service
// SDK's HTTP exchange and the loopback drive service answering scripted cases.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "kx_test_context.h"
#include "drive_service_process.h"
#include "klssdk/kls_sdk.h"
#include "sender_context.h"

namespace {

using testing_support::DriveServiceProcess;

class SenderContext : public kxTestContext {
 public:
  explicit SenderContext(std::shared_ptr<cirrola::CSenderContext> sender) : sender_(std::move(sender)) {}
  int32_t getBuzzType() override { return 3; }
  void sendRequest(const std::string& command, const char* data, int32_t length,
                   kxRequestCompletion completion) override {
    sender_->SendRequest(command, data, length, std::move(completion));
  }

 private:
  std::shared_ptr<cirrola::CSenderContext> sender_;
};

class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DriveServiceProcess::Available()) GTEST_SKIP() << "no lite schema";
    std::string error;
    ASSERT_TRUE(service_.Start(&error)) << error;
    kls_ = std::make_shared<KlsSDK>();
    kx::strutf8 host("127.0.0.1");
    kls_->setDebugIP(host, service_.port());
    sender_ = std::make_shared<cirrola::CSenderContext>();
    sender_->SetKlsSdk(kls_);
    sdk_ = kxCirrolaSDKRegistry::getInstance(777);
    sdk_->registerContext(std::make_shared<SenderContext>(sender_));
  }
  void TearDown() override {
    if (sdk_) sdk_->registerContext(nullptr);
    if (sender_) sender_->SetKlsSdk(nullptr);
  }

  DriveServiceProcess service_;
  std::shared_ptr<KlsSDK> kls_;
  std::shared_ptr<cirrola::CSenderContext> sender_;
  kxCirrolaSDK* sdk_ = nullptr;
};

template <class T>
struct Box {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  T value{};
  void Set(T v) {
    std::lock_guard<std::mutex> hold(lock);
    value = std::move(v);
    done = true;
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock);
    return cv.wait_for(hold, std::chrono::seconds(60), [&] { return done; });
  }
};

TEST_F(LoopbackTest, ListingTravelsTheWholeRoadAndTheServiceSeesTheEnvelope) {
  Json::Value c(Json::objectValue);
  c["command"] = 2222;
  c["action"] = "answer";
  c["rsp"]["finish_flag"] = true;
  c["rsp"]["fileitem_items"][0]["file_id"] = "f1";
  c["rsp"]["fileitem_items"][0]["file_size"] = 12;
  c["rsp"]["diritem_items"][0]["dir_name"] = "sub";
  service_.PostJson("/test/script", c);
  struct Got {
    int32_t code = -1;
    size_t dirs = 0, files = 0;
    bool finished = false;
  };
  Box<Got> box;
  sdk_->fetchDirFileList(std::string("\x0a\x0b", 2), [&](kxDirListPtr dirs, kxFileListPtr files, bool finished,
                                                          kxCirrolaDataFrom, int32_t code) {
    box.Set(Got{code, dirs ? dirs->size() : 0, files ? files->size() : 0, finished});
  });
  ASSERT_TRUE(box.Wait());
  EXPECT_EQ(box.value.code, 0);
  EXPECT_EQ(box.value.dirs, 1u);
  EXPECT_EQ(box.value.files, 1u);
  EXPECT_TRUE(box.value.finished);
  Json::Value seen = service_.WaitReceived(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["name"].asString(), "cirrola.disk_get.2222");
  EXPECT_EQ(seen[0]["command"].asInt(), 2222);
  std::string text;
  ASSERT_TRUE(DriveServiceProcess::ProtocDecode(testing_support::HexToBytes(seen[0]["hex"].asString()), &text));
  EXPECT_NE(text.find("buss_type: 3"), std::string::npos) << text;
  EXPECT_NE(text.find("dir_key: \"\\n\\013\""), std::string::npos) << text;
}

TEST_F(LoopbackTest, BusinessFailureReachesTheCompletionAsItsCode) {
  Json::Value c(Json::objectValue);
  c["command"] = 2614;
  c["action"] = "business";
  c["bizCode"] = 1021;
  c["bizDesc"] = "1021|name exists";
  service_.PostJson("/test/script", c);
  Box<int32_t> box;
  sdk_->createDir("\x01", "x", [&](std::shared_ptr<cirrola::DirItem> dir, int32_t code) {
    EXPECT_EQ(dir, nullptr);
    box.Set(code);
  });
  ASSERT_TRUE(box.Wait());
  EXPECT_EQ(box.value, 1021);
}

// The peak resident size of this process (VmHWM), in kilobytes.
size_t PeakKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  size_t kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtoul(line + 6, nullptr, 10);
  }
  std::fclose(f);
  return kb;
}

// The folder key (base64, as the service shows bytes) each listing request
// of |seen| asked for, with how often.
std::map<std::string, int> ListedKeys(const Json::Value& seen) {
  std::map<std::string, int> keys;
  for (const auto& e : seen) {
    const Json::Value& body = e["envelope"]["reqmsg_body"];
    if (body.isMember("diskdirfileinfolistmsgreq_body")) {
      ++keys[body["diskdirfileinfolistmsgreq_body"]["dir_key"].asString()];
    } else if (body.isMember("safeboxdirfileinfolistmsgreq_body")) {
      ++keys[body["safeboxdirfileinfolistmsgreq_body"]["safe_req"]["dir_key"].asString()];
    }
  }
  return keys;
}

// Trees the service's answers form that no drive holds, through both
// recursive listings over the whole road: one completion each, 510013 on a
// cycle (whichever parent of a folder on it the service lists first) or a
// chain far past the depth bound, and a folder under two parents listed once.
// The service stops answering past 12,000 listings (past the chain's end), so
// a walk that never ends shows as a wrong code instead of a hung test.
TEST_F(LoopbackTest, RecursiveListingsOfACycleARepeatedFolderAndA10000DeepChainEndOnceWithBoundedRequests) {
  struct Case {
    const char* name;
    const char* tree;    // the scripted case's "folders", "files" and "chain" (JSON)
    std::string root;
    int32_t code;
    size_t max_requests;
    size_t dirs, files;  // in the result when the walk succeeds
  };
  const std::string chain_root(4, '\0');
  const std::vector<Case> cases = {
      {"a folder that lists itself", R"({"folders": {"01": ["02"], "02": ["02"]}})", "\x01", kxErrBadTree, 2, 0, 0},
      {"a folder that lists the root", R"({"folders": {"01": ["02"], "02": ["03"], "03": ["01"]}})", "\x01",
       kxErrBadTree, 3, 0, 0},
      {"a folder that lists its grandparent", R"({"folders": {"01": ["02", "05"], "02": ["03"], "03": ["02"]}})",
       "\x01", kxErrBadTree, 4, 0, 0},
      {"a folder under two parents",
       R"({"folders": {"01": ["02", "03"], "02": ["04"], "03": ["04"], "04": ["05"]},
           "files": {"01": 1, "02": 1, "03": 1, "04": 1, "05": 1}})",
       "\x01", 0, 5, 4, 5},
      // 03 and 04 hold each other; 04 is listed by 02 and 03, and the walk
      // meets it first under whichever of them the root lists first.
      {"a cycle through a folder's first parent",
       R"({"folders": {"01": ["03", "02"], "02": ["04"], "03": ["04"], "04": ["03"]}})", "\x01", kxErrBadTree, 4, 0, 0},
      {"a cycle through a folder's second parent",
       R"({"folders": {"01": ["02", "03"], "02": ["04"], "03": ["04"], "04": ["03"]}})", "\x01", kxErrBadTree, 4, 0, 0},
      {"a folder that lists its parent's sibling",
       R"({"folders": {"01": ["02", "03"], "03": ["04"], "04": ["02"]},
           "files": {"01": 1, "02": 1, "03": 1, "04": 1}})",
       "\x01", 0, 4, 3, 4},
      {"a chain 10,000 deep", R"({"chain": 10000})", chain_root, kxErrBadTree, 1100, 0, 0},
  };
  for (bool safe : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(safe ? "safe box: " : "drive: ") + c.name);
      service_.Post("/test/reset", "");
      Json::Value script;
      std::string error;
      const std::string tree = c.tree;
      ASSERT_TRUE(std::unique_ptr<Json::CharReader>(Json::CharReaderBuilder().newCharReader())
                      ->parse(tree.data(), tree.data() + tree.size(), &script, &error))
          << error;
      script["command"] = safe ? 28410 : 2222;
      script["times"] = 0;
      script["action"] = "tree";
      script["limit"] = 12000;
      service_.PostJson("/test/script", script);

      std::mutex lock;
      std::condition_variable cv;
      int completions = 0;
      int32_t code = -1;
      size_t dirs = 0, files = 0;
      auto done = [&](const std::string& key, const kxDirListResult& r, bool, kxCirrolaDataFrom, int32_t got) {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(key, c.root);
        if (completions++ == 0) {
          code = got;
          dirs = r.firstDirList ? r.firstDirList->size() : 0;
          files = r.firstList ? r.firstList->size() : 0;
        }
        cv.notify_all();
      };
      const size_t peak_before = PeakKb();
      if (safe) {
        sdk_->fetchSafeBoxListRecursively(c.root, "token", done);
      } else {
        sdk_->fetchDirFileListRecursively(c.root, done);
      }
      {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(120), [&] { return completions > 0; }));
      }
      const size_t peak_after = PeakKb();
      const size_t requests = service_.Received().size();

      // One more exchange over the same road: the walk sent nothing after
      // its completion and completed once.
      Box<int32_t> probe;
      sdk_->fetchDirFileList("\x7f", [&](kxDirListPtr, kxFileListPtr, bool, kxCirrolaDataFrom, int32_t got) {
        probe.Set(got);
      });
      ASSERT_TRUE(probe.Wait());
      const Json::Value seen = service_.Received();
      EXPECT_EQ(seen.size(), requests + 1);
      {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(completions, 1);
      }

      EXPECT_EQ(code, c.code);
      EXPECT_LE(requests, c.max_requests);
      for (const auto& listed : ListedKeys(seen)) EXPECT_EQ(listed.second, 1) << listed.first;
      // What the walk holds is bounded by its requests; a generous bound on
      // the peak resident size's growth says so without timing anything.
      EXPECT_LT(peak_after - peak_before, 256u * 1024) << peak_before << " kB before, " << peak_after << " kB after";
      if (c.code == 0) {
        EXPECT_EQ(dirs, c.dirs);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(requests, c.dirs + 1);
      }
    }
  }
}

}  // namespace
