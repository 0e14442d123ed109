// Off loopback the SDK speaks HTTPS only, with the certificate and the host
// name checked. The service serves HTTPS on 127.0.0.1 under a test name that
// the SDK resolves there; no other address is reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drive_service_process.h"
#include "klssdk/kls_sdk.h"

namespace {

using testing_support::DriveServiceProcess;

class Once : public KlsTransferCallback {
 public:
  void didRequestTimeout() override {}
  void didReceivedData(std::shared_ptr<KlsData> data, const KlsErrorInfos&) override {
    Set("received " + std::to_string(data->data.length()));
  }
  void didSendDataFail(const KlsErrorInfos& e) override { Set("fail " + std::to_string(e.sdkCode)); }
  void didSendDataTimeout() override { Set("timeout"); }
  void didSendDataStatusChanged(int32_t) override {}
  bool wantsStatusChanges() override { return false; }

  std::string Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(60), [&] { return !line_.empty(); });
    return line_;
  }

 private:
  void Set(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    line_ = line;
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::string line_;
};

class KlsTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!DriveServiceProcess::Available()) return;
    char dir_template[] = "/tmp/klstls.XXXXXX";
    if (!mkdtemp(dir_template)) return;
    dir_ = new std::string(dir_template);
    key_ = new std::string();
    cert_ = new std::string();
    if (!testing_support::MakeSelfSignedCertificate(*dir_, "drive", "drive.test", cert_, key_)) return;
    service_ = new DriveServiceProcess();
    std::string error;
    if (!service_->Start(&error, *cert_, *key_, "drive.test")) {
      delete service_;
      service_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    if (dir_) {
      unlink(cert_->c_str());
      unlink(key_->c_str());
      rmdir(dir_->c_str());
    }
    delete dir_;
    delete cert_;
    delete key_;
    dir_ = cert_ = key_ = nullptr;
  }
  void SetUp() override {
    if (!DriveServiceProcess::Available()) GTEST_SKIP() << "no lite schema";
    ASSERT_NE(service_, nullptr) << "HTTPS service did not start";
    service_->Post("/test/reset", "");
    sdk_ = std::make_unique<KlsSDK>();
    sdk_->addResolveForTesting("drive.test", service_->port(), "127.0.0.1");
    sdk_->addResolveForTesting("other.test", service_->port(), "127.0.0.1");
  }

  std::string SendTo(const char* name) {
    kx::strutf8 host(name);
    sdk_->setDebugIP(host, service_->port());
    auto cb = std::make_shared<Once>();
    kx::strutf8 data(std::string("\x0a\x04\xca\x89\x01\x00", 6));
    kx::strutf8 cmd("cirrola.disk_get.2201");
    sdk_->sendRequest(data, cmd, 20000, cb);
    return cb->Wait();
  }

  static DriveServiceProcess* service_;
  static std::string* dir_;
  static std::string* cert_;
  static std::string* key_;
  std::unique_ptr<KlsSDK> sdk_;
};

DriveServiceProcess* KlsTlsTest::service_ = nullptr;
std::string* KlsTlsTest::dir_ = nullptr;
std::string* KlsTlsTest::cert_ = nullptr;
std::string* KlsTlsTest::key_ = nullptr;

TEST_F(KlsTlsTest, TrustedCertificateForTheNameIsAccepted) {
  sdk_->setCaFileForTesting(*cert_);
  EXPECT_EQ(SendTo("drive.test"), "received 6");
  EXPECT_EQ(service_->Received().size(), 1u);
}

TEST_F(KlsTlsTest, UntrustedCertificateIsRefusedBeforeAnythingIsSent) {
  EXPECT_EQ(SendTo("drive.test"), "fail " + std::to_string(kls::kSdkTlsFailed));
  EXPECT_EQ(service_->Received().size(), 0u);
}

TEST_F(KlsTlsTest, CertificateOfAnotherNameIsRefused) {
  sdk_->setCaFileForTesting(*cert_);
  EXPECT_EQ(SendTo("other.test"), "fail " + std::to_string(kls::kSdkTlsFailed));
  EXPECT_EQ(service_->Received().size(), 0u);
}

}  // namespace
