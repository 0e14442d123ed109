// The signer check of login programs: detached CMS signatures checked against
// the publisher's certificates (a throw-away authority made here with the
// openssl command), and the ending of running login programs, which touches
// only processes of this user that pass.
#include "signer_check.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "temp_folder.h"

namespace {

using SignerCheck::Publisher;

// Set once by SetUpTestSuite and read by the helpers below. It is pasted between single quotes
// into shell commands, so its path must not contain one.
std::string g_dir;  // the suite's folder: certificates and programs

// The parentheses make the redirection cover a whole && chain and not only its last command. A
// failed ASSERT_EQ leaves only this function: the failure is recorded, but the caller carries on.
void Run(const std::string& command) {
  ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

// Binary mode keeps the bytes as they are, which matters where the content is signed. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes a self-signed certificate and its key as name.pem and name.key in g_dir; Issue finds them
// again by that same name. The CA:TRUE and keyCertSign extensions are what allow it to stand as
// the issuer of other certificates.
void Authority(const std::string& name, const std::string& subject) {
  Run("cd '" + g_dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj '" + subject +
      "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " + name +
      ".key -out " + name + ".pem");
}

// Works in two steps: a new key with a request, then a certificate for that request signed with
// the key of ca, which Authority must have made before.
void Issue(const std::string& name, const std::string& ca, const std::string& subject, const std::string& usage) {
  // The extensions go through a file that the x509 command reads. The stream is a temporary, so
  // the file is flushed and closed at the end of this statement, before openssl opens it.
  std::ofstream(g_dir + "/" + name + ".ext") << "basicConstraints=CA:FALSE\n" << usage << "\n";
  Run("cd '" + g_dir + "' && openssl req -newkey rsa:2048 -nodes -sha256 -subj '" + subject + "' -keyout " + name +
      ".key -out " + name + ".csr && openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
      ".key -CAcreateserial -days 2 -sha256 -extfile " + name + ".ext -out " + name + ".pem");
}

// Without -nodetach the content stays out of the output, so the .sig file holds a detached
// signature. -binary stops openssl from translating line ends, which would change the bytes being
// signed.
void Sign(const std::string& file, const std::string& signer) {
  Run("openssl cms -sign -binary -in '" + file + "' -signer '" + g_dir + "/" + signer + ".pem' -inkey '" + g_dir +
      "/" + signer + ".key' -outform DER -out '" + file + ".sig'");
}

// Only the "root" authority is handed over, so a certificate issued by "stranger" has no path to a
// known issuer.
Publisher TestPublisher() { return {ReadFile(g_dir + "/root.pem"), "orvane"}; }

// A copy of the stand-in login program under the given name, in a folder of
// its own, signed by signer (none: unsigned).
std::string Program(const std::string& folder, const std::string& name, const std::string& signer) {
  const std::string dir = g_dir + "/" + folder;
  // The result is ignored because several programs of one test share a folder, and then it exists
  // already.
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  // FAKE_LOGIN_PROGRAM must be a string literal, since it is joined to its neighbours at compile
  // time. Signing has to follow the copy, as the signature covers the bytes of the file at this
  // path.
  Run("cp '" FAKE_LOGIN_PROGRAM "' '" + path + "' && chmod 755 '" + path + "'");
  if (!signer.empty()) Sign(path, signer);
  return path;
}

// What the check printed while f ran.
template <class F>
std::string Printed(F f) {
  // GoogleTest allows one stdout capture at a time, so f must not call Printed itself.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

class SignerCheckTest : public ::testing::Test {
 protected:
  // Making keys is slow, so the tests share one set of certificates. They stay apart by each using
  // folder names of their own below g_dir.
  static void SetUpTestSuite() {
    g_dir = cirrola_testing::MakeTempFolder("cirrolacine-signer-");
    chmod(g_dir.c_str(), 0755);  // the other user's program lies below it
    Authority("root", "/CN=Orvane Test Root");
    Authority("stranger", "/CN=Nobody Trusts Me");
    const std::string code = "extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature";
    // Only "maker" has everything right. "other" has the right issuer but another name, "web" the
    // right issuer but no code signing usage, and "untrusted" the maker's common name but the
    // wrong issuer.
    Issue("maker", "root", "/O=Orvane Technology/CN=Orvane Technology Co., Ltd.", code);
    Issue("other", "root", "/CN=Someone Else Ltd.", code);
    Issue("web", "root", "/CN=Orvane Web Server", "extendedKeyUsage=serverAuth");
    Issue("untrusted", "stranger", "/CN=Orvane Technology Co., Ltd.", code);
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + g_dir + "'").c_str()); }
};

TEST_F(SignerCheckTest, SignaturesAreCheckedAsTheOriginalPlatformReportsThem) {
  const Publisher publisher = TestPublisher();
  const std::string signedFile = Program("verify", "signed", "maker");
  const std::string unsignedFile = Program("verify", "unsigned", "");
  const std::string tampered = Program("verify", "tampered", "maker");
  // Appended after signing: the .sig file still parses and names the right signer, but the content
  // no longer matches its digest.
  std::ofstream(tampered, std::ios::app) << "x";
  const std::string untrusted = Program("verify", "untrusted", "untrusted");
  const std::string web = Program("verify", "web", "web");
  const std::string garbage = Program("verify", "garbage", "");
  std::ofstream(garbage + ".sig") << "not a signature";
  const std::string unreadable = Program("verify", "unreadable", "");
  // A folder in the place of the signature exists but cannot be read as a file. This holds for
  // root too, whom permission bits would not stop.
  mkdir((unreadable + ".sig").c_str(), 0700);
  struct Case {
    std::string file;
    Publisher publisher;
    bool passes;
    std::string line;
  } cases[] = {
      {signedFile, publisher, true, "The file \"" + signedFile + "\" is signed and the signature was verified.\n"},
      {unsignedFile, publisher, false, "The file \"" + unsignedFile + "\" is not signed.\n"},
      {garbage, publisher, false, "The file \"" + garbage + "\" is not signed.\n"},
      {unreadable, publisher, false,
       "An unknown error occurred trying to verify the signature of the \"" + unreadable + "\" file.\n"},
      {tampered, publisher, false, "Error is: 0x80096010.\n"},
      {untrusted, publisher, false, "Error is: 0x800b0109.\n"},
      {web, publisher, false, "Error is: 0x800b0110.\n"},
      {signedFile, Publisher{"", "orvane"}, false, "The signature is present, but not trusted.\n"},
  };
  for (const Case& c : cases) {
    // Starts as the wrong answer, so the comparison below can hold only if the check delivered its
    // result.
    bool passes = !c.passes;
    const std::string out = Printed([&] { passes = SignerCheck::VerifyFileSignature(c.file, c.publisher); });
    EXPECT_EQ(passes, c.passes) << c.file;
    // The whole output is compared, so a passing check may print its one line and nothing more.
    EXPECT_EQ(out, c.line) << c.file;
  }
}

TEST_F(SignerCheckTest, SignerNameAndDetailsAreRead) {
  const std::string file = Program("name", "czlogin", "maker");
  char16_t buffer[SignerCheck::kSignerNameBuffer];
  bool ok = false;
  const std::string out = Printed([&] { ok = SignerCheck::ReadSignerName(file, buffer, SignerCheck::kSignerNameBuffer); });
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(std::u16string(buffer), u"Orvane Technology Co., Ltd.");
  // The serial number and the times differ from run to run, so only the labels and the fixed names
  // are looked for.
  EXPECT_NE(out.find("Signer Certificate:\nSerial Number:"), std::string::npos) << out;
  EXPECT_NE(out.find("Issuer Name: Orvane Test Root\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Subject Name: Orvane Technology Co., Ltd.\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Begin Time: "), std::string::npos) << out;
  EXPECT_NE(out.find("   End Time: "), std::string::npos) << out;
  EXPECT_NE(out.find("System Time: "), std::string::npos) << out;
  // A name longer than the buffer is cut to fit (with room for its end).
  char16_t small[8];
  // The size counts char16_t units, not bytes: with 8, seven units of the name fit, "Orvane" and
  // the space, and the eighth is the terminator.
  Printed([&] { SignerCheck::ReadSignerName(file, small, 8); });
  EXPECT_EQ(std::u16string(small), u"Orvane ");
  // No signature: the failure's line and an empty buffer.
  const std::string bare = Program("name", "bare", "");
  // A visible character goes in first, so the empty buffer expected below must be the work of the
  // failed call. Likewise ok is still true from the first read.
  buffer[0] = u'x';
  const std::string failed = Printed([&] { ok = SignerCheck::ReadSignerName(bare, buffer, 16); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(buffer[0], u'\0');
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(failed.rfind("CryptQueryObject failed:", 0), 0u) << failed;
}

// A signature whose signer describes the program (the signed attribute
// 1.3.6.1.4.1.311.2.1.12), made with OpenSSL's API.
TEST_F(SignerCheckTest, ProgramDescriptionIsPrinted) {
  // No signer is given, so Program writes no .sig file; the code below builds one.
  const std::string file = Program("opus", "czlogin", "");
  // Returns void* so that one lambda serves both kinds of object. The caller must cast to the type
  // that matches the key flag.
  auto load = [](const std::string& path, bool key) -> void* {
    BIO* in = BIO_new_file(path.c_str(), "r");
    void* out = key ? static_cast<void*>(PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr))
                    : static_cast<void*>(PEM_read_bio_X509(in, nullptr, nullptr, nullptr));
    BIO_free(in);
    return out;
  };
  X509* cert = static_cast<X509*>(load(g_dir + "/maker.pem", false));
  EVP_PKEY* key = static_cast<EVP_PKEY*>(load(g_dir + "/maker.key", true));
  ASSERT_TRUE(cert && key);
  const std::string content = ReadFile(file);
  // The memory BIO reads from content without copying it, so content has to outlive data.
  BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  // CMS_PARTIAL leaves the structure open, so that a signer and its extra attribute can still be
  // added. The signature itself is made by CMS_final.
  CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_DETACHED | CMS_PARTIAL);
  CMS_SignerInfo* si = CMS_add1_signer(cms, cert, key, EVP_sha256(), CMS_PARTIAL);
  ASSERT_NE(si, nullptr);
  // SEQUENCE { [0] { [0] BMPString "Cirrola" }, [1] { [0] IA5String "https://www.cirrola.com" } }
  std::vector<unsigned char> der = {0x30, 0x00, 0xA0, 0x10, 0x80, 0x0E};
  // A BMPString takes two bytes a character, high byte first. Seven letters make 14 bytes, the
  // 0x0E above, and with their own tag and length 16, the 0x10.
  for (char c : std::string("Cirrola")) der.insert(der.end(), {0x00, static_cast<unsigned char>(c)});
  const std::string link = "https://www.cirrola.com";
  // The link has 23 characters, so the inner length is 23 and the outer one 25. Both are below 128
  // and fit the one-byte length form.
  der.insert(der.end(), {0xA1, static_cast<unsigned char>(link.size() + 2), 0x80, static_cast<unsigned char>(link.size())});
  der.insert(der.end(), link.begin(), link.end());
  // Filled in last, when the size is known: 47 bytes in all, less the two of the tag and this
  // length, gives 45.
  der[1] = static_cast<unsigned char>(der.size() - 2);
  ASN1_STRING* seq = ASN1_STRING_new();
  ASN1_STRING_set(seq, der.data(), static_cast<int>(der.size()));
  ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.311.2.1.12", 1);
  // With length -1 the data is taken as a ready ASN1_STRING, here the complete encoded sequence,
  // and copied. It must be added before CMS_final, because the signature covers the signed
  // attributes.
  ASSERT_EQ(CMS_signed_add1_attr_by_OBJ(si, oid, V_ASN1_SEQUENCE, seq, -1), 1);
  ASSERT_EQ(CMS_final(cms, data, nullptr, CMS_BINARY | CMS_DETACHED), 1);
  BIO* out = BIO_new_file((file + ".sig").c_str(), "wb");
  ASSERT_EQ(i2d_CMS_bio(out, cms), 1);
  // Freeing the BIO flushes and closes the file, which must happen before the checks below read
  // it.
  BIO_free(out);
  ASN1_OBJECT_free(oid);
  ASN1_STRING_free(seq);
  CMS_ContentInfo_free(cms);
  BIO_free(data);
  EVP_PKEY_free(key);
  X509_free(cert);

  char16_t buffer[SignerCheck::kSignerNameBuffer];
  const std::string printed = Printed([&] {
    EXPECT_TRUE(SignerCheck::VerifyFileSignature(file, TestPublisher()));
    EXPECT_TRUE(SignerCheck::ReadSignerName(file, buffer, SignerCheck::kSignerNameBuffer));
  });
  // One unbroken text is searched for, so the description must stand directly before the
  // certificate details, with a blank line between.
  EXPECT_NE(printed.find("Program Name : Cirrola\nMoreInfo Link : https://www.cirrola.com\n\nSigner Certificate:"),
            std::string::npos)
      << printed;
}

// A running stand-in login program.
struct Running {
  pid_t pid = -1;
  int status = 0;
  // Once waitpid has collected the process, the system may give its pid to another one, so it must
  // be neither waited for nor signalled again.
  bool reaped = false;

  // Started when it printed "ready" (it runs the program file by then).
  static Running Start(const std::string& path, bool ignoreTerm = false, uid_t asUser = 0) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    Running r;
    r.pid = fork();
    if (r.pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      // An asUser of 0 means no change of user. The groups go first and the user id last, since a
      // process that has given up root may no longer change its groups.
      if (asUser) {
        if (setgroups(0, nullptr) != 0 || setresgid(asUser, asUser, asUser) != 0 ||
            setresuid(asUser, asUser, asUser) != 0)
          _exit(111);
      }
      // Without ignoreTerm the second entry is already null and ends the argument list there.
      const char* argv[] = {path.c_str(), ignoreTerm ? "--ignore-term" : nullptr, nullptr};
      execv(path.c_str(), const_cast<char* const*>(argv));
      // Reached only when execv failed. _exit skips the exit handlers and buffered output that the
      // child inherited from the test process.
      _exit(112);
    }
    // The parent has to give up its own write end, or the read below would never see the end of
    // the pipe if the child died without printing.
    close(out[1]);
    char buf[16] = {};
    EXPECT_GT(read(out[0], buf, sizeof buf), 0) << path;
    close(out[0]);
    return r;
  }

  // True when it ended within the time; its status then in `status`.
  bool EndedWithin(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The process is polled before the clock is read, so even a time of 0 notices one that has
    // already ended. After the first success the stored status stays and later calls return true
    // at once.
    while (!reaped) {
      if (waitpid(pid, &status, WNOHANG) == pid) reaped = true;
      else if (std::chrono::steady_clock::now() > deadline) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  void Kill() {
    // The pid test matters for an object that was never started: kill with -1 would signal every
    // process the user may reach.
    if (!reaped && pid > 0) {
      kill(pid, SIGKILL);
      EndedWithin(5000);
    }
  }
};

TEST_F(SignerCheckTest, OnlyGenuineLoginProgramsOfThisUserAreEnded) {
  const std::string genuineProgram = Program("a", "czlogin", "maker");
  Running genuine = Running::Start(genuineProgram);
  Running upperCase = Running::Start(Program("b", "CZLOGIN", "maker"));
  // Runs the same file as genuine, so one signed program stands for two processes to end.
  Running stubborn = Running::Start(genuineProgram, /*ignoreTerm=*/true);
  Running unsignedOne = Running::Start(Program("c", "czlogin", ""));
  Running otherMaker = Running::Start(Program("d", "czlogin", "other"));
  Running untrusted = Running::Start(Program("e", "czlogin", "untrusted"));
  Running otherName = Running::Start(Program("f", "czlogin2", "maker"));
  Running otherUser;
  const bool root = geteuid() == 0;
  // Only root can start a process as another user; otherwise otherUser keeps pid -1.
  if (root) otherUser = Running::Start(Program("g", "czlogin", "maker"), false, 65534);

  SignerCheck::EndOptions options;
  // The stubborn program outlasts the wait for SIGTERM, so a short one keeps the test quick.
  options.termWaitMs = 300;
  int ended = 0;
  const std::string printed = Printed([&] { ended = SignerCheck::EndLoginProcesses(TestPublisher(), options); });
  // The three are genuine, upperCase and stubborn.
  EXPECT_EQ(ended, 3) << printed;

  ASSERT_TRUE(genuine.EndedWithin(1000));
  // A normal exit with 0 shows that the program reacted to the signal and left by itself rather
  // than being killed.
  EXPECT_TRUE(WIFEXITED(genuine.status) && WEXITSTATUS(genuine.status) == 0) << "SIGTERM first";
  ASSERT_TRUE(upperCase.EndedWithin(1000)) << "the name is compared without regard to case";
  ASSERT_TRUE(stubborn.EndedWithin(1000));
  EXPECT_TRUE(WIFSIGNALED(stubborn.status) && WTERMSIG(stubborn.status) == SIGKILL) << "then SIGKILL";
  // Each of these misses one condition: a signature, the publisher's name, a known issuer, or the
  // exact program name.
  for (Running* r : {&unsignedOne, &otherMaker, &untrusted, &otherName}) EXPECT_FALSE(r->EndedWithin(0)) << r->pid;
  if (root) {
    EXPECT_FALSE(otherUser.EndedWithin(200)) << "another user's process is never signalled";
    // Not even looked at: its image is never checked.
    EXPECT_EQ(printed.find(g_dir + "/g/czlogin"), std::string::npos) << printed;
  }
  // The survivors would outlive the test if they were not ended here. An otherUser that was never
  // started is passed over by Kill.
  for (Running* r : {&unsignedOne, &otherMaker, &untrusted, &otherName, &otherUser}) r->Kill();
  // Comes last, so that everything that can be checked without root has been checked.
  if (!root) GTEST_SKIP() << "another user's process needs root to start";
}

TEST_F(SignerCheckTest, NothingToEndWithoutPublisherCertificates) {
  Running genuine = Running::Start(Program("h", "czlogin", "maker"));
  // A count the call should not return, so the 0 expected below must come from it.
  int ended = -1;
  Printed([&] { ended = SignerCheck::EndLoginProcesses(Publisher{"", "orvane"}); });
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(genuine.EndedWithin(100));
  genuine.Kill();
}

}  // namespace
