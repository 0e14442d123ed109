/*
 * Builds two self-signed authorities and three server certificates by running the openssl command
 * line in one temporary folder. The constructor makes both authorities first, because each later
 * certificate is signed with an authority's files read back from that folder. Every step goes
 * through one shell helper that turns a non-zero exit into an exception, and the folder goes away
 * with the object or with a failed construction.
 */
#include "test_pki.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "temp_folder.h"

namespace cirrola_testing {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Commands name their files without a path, so the shell changes into the folder first. The log is
// appended to, so the exception text also holds the output of earlier steps. The folder is put in
// single quotes and must not contain one.
void test_pki::run(const std::string& command) {
  const std::string log = folder_ + "/openssl.log";
  const std::string full = "cd '" + folder_ + "' && " + command + " >>'" + log + "' 2>&1";
  if (std::system(full.c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + command + "\n" + read_file(log));
  }
}

// Makes a CA named `name` (key and certificate in the folder).
static std::string ca_command(const std::string& name, const std::string& subject) {
  return "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
         " -keyout " + name + ".key -out " + name + ".pem -days 2 -subj '" + subject + "'"
         " -addext basicConstraints=critical,CA:TRUE"
         " -addext keyUsage=critical,keyCertSign,cRLSign";
}

// `ca` is a base name: "ca" reads ca.pem and ca.key, which ca_command must already have made.
key_pair test_pki::issue(const std::string& name, const std::string& ca, const std::string& subject,
                         const std::string& alt_names) {
  // One step: a new key and a certificate signed by the authority.
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
      ".key -out " + name + ".pem -subj '" + subject + "' -CA " + ca + ".pem -CAkey " + ca +
      ".key -days 2 -addext 'subjectAltName=" + alt_names + "'"
      " -addext basicConstraints=critical,CA:FALSE -addext keyUsage=critical,digitalSignature"
      " -addext extendedKeyUsage=serverAuth");
  return key_pair{folder_ + "/" + name + ".pem", folder_ + "/" + name + ".key"};
}

test_pki::test_pki() : folder_(MakeTempFolder("cirrola-pki-")) {
  try {
    run(ca_command("ca", "/CN=Cirrola Test Authority"));
    run(ca_command("rogue-ca", "/CN=Untrusted Test Authority"));
    ca_file_ = folder_ + "/ca.pem";
    localhost_ = issue("localhost", "ca", "/CN=localhost", "DNS:localhost,IP:127.0.0.1");
    other_host_ = issue("other", "ca", "/CN=other.invalid", "DNS:other.invalid");
    // Same subject and alternative names as localhost_, so only the issuer differs.
    untrusted_ = issue("untrusted", "rogue-ca", "/CN=localhost", "DNS:localhost,IP:127.0.0.1");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the folder is removed here. The
    // error_code overload keeps a failed removal from replacing the openssl exception.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

test_pki::~test_pki() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace cirrola_testing
