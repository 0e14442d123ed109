// kxCirrolaSDK over the real road: the request sender, the network-service
// SDK's HTTP exchange and the loopback drive service answering scripted cases.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cirrolasdk/kx_cirrola_sdk.h"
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

}  // namespace
