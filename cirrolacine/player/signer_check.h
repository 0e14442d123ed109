// The signer check of login-program processes: when a second player starts,
// it ends the running login programs that are genuinely the maker's.
//
// What stands for code signing here: a login program's executable carries a
// detached CMS signature (DER, "openssl cms -sign -binary", the executable's
// bytes as content) in a file beside it, named as the executable followed by
// ".sig". A file passes when
//   - the signature is over exactly the executable's bytes (for a running
//     process: the image it runs, read through /proc/<pid>/exe),
//   - the signer's certificate chains to one of the publisher's certificates
//     (a build setting, player_settings.h) and is valid now,
//   - the signer's certificate is meant for code signing (extended key usage
//     codeSigning), and
//   - the signer's simple display name, in lower case, contains the maker's
//     name (a build setting).
// Outcomes carry the codes of the original platform's trust verification, and
// the lines printed for them are that platform's (see SignatureCode).
//
// Only processes of this user are looked at, let alone signalled: real,
// effective, saved and file-system user ids must all be this process's user,
// also when it runs as root. A process is held by a pidfd from before its
// checks to its signal, so a recycled process id is never signalled. Ending
// is SIGTERM, then SIGKILL when the process is still there after a grace
// time; the search runs a bounded number of passes.
//
// Diagnostic lines go to standard output, as in the original (the player
// normally has no console).
//
// Thread: the start-up thread, before the UI loop exists.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace SignerCheck {

// Trust-verification outcomes, in the original platform's values.
enum SignatureCode : uint32_t {
  kVerified = 0,
  kNoSignature = 0x800B0100,         // TRUST_E_NOSIGNATURE
  kSubjectFormUnknown = 0x800B0003,  // TRUST_E_SUBJECT_FORM_UNKNOWN
  kSubjectNotTrusted = 0x800B0004,   // TRUST_E_SUBJECT_NOT_TRUSTED
  kBadDigest = 0x80096010,           // TRUST_E_BAD_DIGEST
  kCertSignature = 0x80096004,       // TRUST_E_CERT_SIGNATURE
  kExpired = 0x800B0101,             // CERT_E_EXPIRED
  kUntrustedRoot = 0x800B0109,       // CERT_E_UNTRUSTEDROOT
  kChaining = 0x800B010A,            // CERT_E_CHAINING
  kWrongUsage = 0x800B0110,          // CERT_E_WRONG_USAGE
};

// Who the genuine login program comes from.
struct Publisher {
  std::string certificatesPem;  // trust anchors; empty: nothing passes
  std::string name;             // lower case; the signer's name must contain it
};

// The build's publisher (and, in a test build, the test override).
Publisher BuiltInPublisher();

// The login program's image name ("czlogin.exe" on the original platform).
constexpr char kLoginImageName[] = "czlogin";
// The detached signature of an executable: its path followed by this.
constexpr char kSignatureSuffix[] = ".sig";
// The signer-name buffer: 1024 UTF-16 units, a name is cut at 1022.
constexpr size_t kSignerNameBuffer = 1024;

// The result of checking one file.
struct Verdict {
  SignatureCode code = kNoSignature;
  // Last error of a missing signature: kNoSignature (no signature file),
  // kSubjectFormUnknown (not a signature), anything else (unreadable).
  uint32_t lastError = kNoSignature;
  std::u16string signerName;  // the signer's simple display name, cut at 1022 units
};

// Checks the signature of the file at path (content and signature both from
// the path). Prints the outcome's line. True only when verified.
bool VerifyFileSignature(const std::string& path, const Publisher& publisher);

// The same for a running image: content read from contentFd, the signature
// beside path. Prints the outcome's line and, when the signature could be
// read, the signer's details (ReadSignerName's lines); fills verdict.
bool VerifyImage(int contentFd, const std::string& path, const Publisher& publisher, Verdict* verdict);

// Prints the signer's details of the file's signature (program description,
// serial number, issuer, subject, validity) and writes the subject's simple
// display name into buffer (zeroed first, cut at 1022 units). False, after
// the failure's line, when the signature or the signer cannot be read.
bool ReadSignerName(const std::string& path, char16_t* buffer, size_t bufferUnits);

// A found process, held by a pidfd.
struct FoundProcess {
  int pid = -1;
  int pidfd = -1;
  std::string exePath;
};

// The first process of this user (in process-id order, this one and those in
// skip left out) whose executable's name is imageName without regard to case,
// whose image passes the check and whose signer's name contains the
// publisher's name. False when none does.
bool FindSignedLoginProcess(const std::string& imageName, const Publisher& publisher, const std::set<int>& skip,
                            FoundProcess* found);

struct EndOptions {
  int maxPasses = 32;    // searches at most
  int termWaitMs = 2000; // after SIGTERM, before SIGKILL
  int killWaitMs = 2000; // after SIGKILL, before the process is given up
  int pauseMs = 50;      // between two passes
};

// Ends every running login program that passes, one after the other; returns
// how many ended. A process that outlives both signals is left alone (and not
// searched again).
int EndLoginProcesses(const Publisher& publisher, const EndOptions& options = EndOptions());

}  // namespace SignerCheck
