// A throw-away certificate authority for tests: made with the openssl command
// in a fresh temporary folder when constructed, removed with the folder when
// destroyed. Nothing of it is ever committed. Not thread-safe; make one per
// test program (or per test) on the test's thread.
#ifndef TESTING_TLS_TEST_PKI_H_
#define TESTING_TLS_TEST_PKI_H_

#include <string>

namespace cirrola_testing {

struct key_pair {
  std::string cert_file;  // PEM certificate
  std::string key_file;   // PEM private key
};

class test_pki {
 public:
  // Throws std::runtime_error with openssl's output when a step fails.
  test_pki();
  ~test_pki();

  test_pki(const test_pki&) = delete;
  test_pki& operator=(const test_pki&) = delete;

  const std::string& folder() const { return folder_; }

  // The trusted test authority's certificate (PEM), for the client under test.
  const std::string& ca_file() const { return ca_file_; }

  // Issued by the test authority for "localhost" and 127.0.0.1.
  const key_pair& localhost() const { return localhost_; }

  // Issued by the test authority for "other.invalid" only.
  const key_pair& other_host() const { return other_host_; }

  // For "localhost" and 127.0.0.1, but issued by an authority nobody trusts.
  const key_pair& untrusted() const { return untrusted_; }

 private:
  void run(const std::string& command);
  key_pair issue(const std::string& name, const std::string& ca, const std::string& subject,
                 const std::string& alt_names);

  std::string folder_;
  std::string ca_file_;
  key_pair localhost_;
  key_pair other_host_;
  key_pair untrusted_;
};

}  // namespace cirrola_testing

#endif  // TESTING_TLS_TEST_PKI_H_
