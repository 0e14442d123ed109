// Off loopback the SDK speaks HTTPS only, with the certificate and the host
// name checked. The service serves HTTPS on 127.0.0.1 with a certificate of the
// test authority for "other.invalid"; the SDK resolves that name and
// "drive.test" there, so no other address is reached.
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
#include "test_pki.h"

namespace {

using testing_support::DriveServiceProcess;

// Checks that requests go through only when the service's certificate comes from a known authority
// and names the requested host. The suite starts one HTTPS service with a generated certificate,
// and each test gets a new SDK that resolves two names to 127.0.0.1. SendTo makes one request and
// blocks on its callback until the result arrives as a line of text. The tests vary the authority
// file and the name, then count what the service received to see whether a refused request got
// through.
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
    // An empty line means that no result has come yet. The 60 seconds exceed the request's own 20,
    // so a time-out is normally reported as "timeout"; if nothing comes at all, the empty string
    // is returned and fails the comparison.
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
    pki_ = new cirrola_testing::test_pki;
    service_ = new DriveServiceProcess();
    std::string error;
    if (!service_->Start(&error, pki_->other_host().cert_file, pki_->other_host().key_file, kServedName,
                        pki_->ca_file())) {
      delete service_;
      service_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    // The service was started with certificate files from pki_, so it is stopped before pki_ is
    // deleted.
    delete service_;
    service_ = nullptr;
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override {
    if (!DriveServiceProcess::Available()) GTEST_SKIP() << "no lite schema";
    ASSERT_NE(service_, nullptr) << "HTTPS service did not start";
    service_->Post("/test/reset", "");
    sdk_ = std::make_unique<KlsSDK>();
    // Both names lead to the same service and port, so a different outcome for them can only come
    // from the name check.
    sdk_->addResolveForTesting(kServedName, service_->port(), "127.0.0.1");
    sdk_->addResolveForTesting("drive.test", service_->port(), "127.0.0.1");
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

  static constexpr const char* kServedName = "other.invalid";
  static DriveServiceProcess* service_;
  static cirrola_testing::test_pki* pki_;
  std::unique_ptr<KlsSDK> sdk_;
};

DriveServiceProcess* KlsTlsTest::service_ = nullptr;
cirrola_testing::test_pki* KlsTlsTest::pki_ = nullptr;

TEST_F(KlsTlsTest, TrustedCertificateForTheNameIsAccepted) {
  sdk_->setCaFileForTesting(pki_->ca_file());
  EXPECT_EQ(SendTo(kServedName), "received 6");
  EXPECT_EQ(service_->Received().size(), 1u);
}

TEST_F(KlsTlsTest, UntrustedCertificateIsRefusedBeforeAnythingIsSent) {
  // No authority file was set on this SDK, so the test authority is unknown to it although the
  // host name matches.
  EXPECT_EQ(SendTo(kServedName), "fail " + std::to_string(kls::kSdkTlsFailed));
  EXPECT_EQ(service_->Received().size(), 0u);
}

TEST_F(KlsTlsTest, CertificateOfAnotherNameIsRefused) {
  sdk_->setCaFileForTesting(pki_->ca_file());
  // The authority is known here and the certificate is the same as before; only the requested name
  // differs from the one it was made for.
  EXPECT_EQ(SendTo("drive.test"), "fail " + std::to_string(kls::kSdkTlsFailed));
  EXPECT_EQ(service_->Received().size(), 0u);
}

// Handles are kept between requests: each request still goes out with the
// settings in force when it starts, never with those a kept handle was made for.
TEST_F(KlsTlsTest, KeptHandlesFollowChangedSettings) {
  sdk_->setCaFileForTesting(pki_->ca_file());
  EXPECT_EQ(SendTo(kServedName), "received 6");
  EXPECT_EQ(SendTo(kServedName), "received 6");
  // The two requests before this succeeded and may have left a handle with a verified connection.
  // Reusing it here would give "received 6" although the authority is no longer set.
  sdk_->setCaFileForTesting("");
  EXPECT_EQ(SendTo(kServedName), "fail " + std::to_string(kls::kSdkTlsFailed));
  sdk_->setCaFileForTesting(pki_->ca_file());
  EXPECT_EQ(SendTo(kServedName), "received 6");
  // Four requests were made and the refused one must not have reached the service, which leaves
  // three.
  EXPECT_EQ(service_->Received().size(), 3u);
}

}  // namespace
