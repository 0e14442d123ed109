/*
 * Decides whether a program file has a detached CMS signature that chains to the publisher's
 * certificates, prints the outcome, and ends running login programs that pass. Check decides in a
 * fixed order: read the signature file, parse it, verify the content, chain the signer, test its
 * key usage; a Verdict carries the result out. EndLoginProcesses repeatedly asks
 * FindSignedLoginProcess for one match and gets it held by a pidfd, so the signals reach the very
 * process whose image was verified.
 */
#include "signer_check.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "player_settings.h"
#include "win/utf.h"

namespace SignerCheck {

namespace {

// The signer's program description (SpcSpOpusInfo) among the signed attributes.
constexpr char kOpusInfoOid[] = "1.3.6.1.4.1.311.2.1.12";

// The free function is a template argument, so the deleter holds no data and a unique_ptr can be
// built from the raw pointer alone.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // Flushed on each call, so the text reaches a pipe or file even if the process is killed later.
  std::fflush(stdout);
}

// Reads from the descriptor's current offset to the end. On false, *out may still hold the bytes
// that came before the failed read.
bool ReadAll(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

// Reads the signature file. *lastError tells why when it cannot be had.
bool ReadSignature(const std::string& path, std::string* bytes, uint32_t* lastError) {
  const std::string sig = path + kSignatureSuffix;
  int fd = open(sig.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A missing file gives kNoSignature, which PrintOutcome reports as not signed. Other errors go
  // into the low 16 bits, so EACCES (13) gives 0x8007000D, and are reported as an unknown error.
  if (fd < 0) {
    *lastError = errno == ENOENT ? kNoSignature : static_cast<uint32_t>(0x80070000u | (errno & 0xFFFF));
    return false;
  }
  struct stat st;
  // The order matters: ReadAll runs only once the file is known to be regular and at most 1 MiB (1
  // << 20 = 1048576 bytes).
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20) && ReadAll(fd, bytes);
  if (!ok) *lastError = static_cast<uint32_t>(0x80070000u | (errno & 0xFFFF));
  close(fd);
  return ok;
}

CmsPtr ParseSignature(const std::string& bytes) {
  // The memory BIO refers to the string's bytes without copying them, so the string must outlive
  // it.
  BioPtr in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
  // The failed DER attempt has already consumed input from the first BIO, so the PEM attempt needs
  // a fresh one.
  if (!cms) {
    // PEM is accepted too.
    BioPtr pem(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    cms.reset(PEM_read_bio_CMS(pem.get(), nullptr, nullptr, nullptr));
  }
  ERR_clear_error();
  // CMS has other content types, such as enveloped data. They end up null here, like bytes that do
  // not parse at all.
  if (cms && OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) cms.reset();
  return cms;
}

// Builds the trust store from the certificates in the PEM text. Check relies on *count: with no
// anchor it answers kSubjectNotTrusted without trying a chain.
StorePtr LoadAnchors(const std::string& pem, int* count) {
  StorePtr store(X509_STORE_new());
  *count = 0;
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store.get(), cert) == 1) ++*count;
    // The store takes a reference of its own, so this one is dropped whether or not the add
    // worked.
    X509_free(cert);
  }
  // The loop ends through a failed read, which leaves an error in OpenSSL's queue even when all
  // went well.
  ERR_clear_error();
  return store;
}

// The first signer and its certificate (from the signature's certificates).
bool FirstSigner(CMS_ContentInfo* cms, CMS_SignerInfo** si, X509** cert) {
  // On true the caller owns a reference to *cert and must free it, while *si belongs to cms and
  // lives only as long as cms does.
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  if (!infos || sk_CMS_SignerInfo_num(infos) < 1) return false;
  *si = sk_CMS_SignerInfo_value(infos, 0);
  *cert = nullptr;
  STACK_OF(X509)* certs = CMS_get1_certs(cms);
  for (int i = 0; certs && i < sk_X509_num(certs); ++i) {
    X509* c = sk_X509_value(certs, i);
    // Zero means that the certificate matches the identifier stored in the signer info; the
    // signature itself is not tested here.
    if (CMS_SignerInfo_cert_cmp(*si, c) == 0) {
      // The list is freed below together with its certificates; the extra reference keeps the
      // match alive.
      X509_up_ref(c);
      *cert = c;
      break;
    }
  }
  sk_X509_pop_free(certs, X509_free);
  return *cert != nullptr;
}

// Gives the first entry of this type as UTF-8, or an empty text when there is none or it cannot be
// converted.
std::string EntryText(X509_NAME* name, int nid) {
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return std::string();
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return std::string();
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return text;
}

// The original platform's simple display name: the common name, else the
// organisational unit, else the organisation, else the e-mail address.
std::string SimpleDisplayName(X509_NAME* name) {
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    std::string text = EntryText(name, nid);
    // An entry that is present but empty is passed over like a missing one.
    if (!text.empty()) return text;
  }
  return std::string();
}

void PrintTime(const char* label, const struct tm& t) {
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-1. Nothing is padded:
  // five past nine prints as 9:5:0.
  Print("%s: %d-%d-%d %d:%d:%d\n", label, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// A small DER reader for the program description.
struct Der {
  // The reader borrows the buffer and moves p towards end; the content pointers it hands out point
  // into that same buffer.
  const unsigned char* p;
  const unsigned char* end;
  // Reads one element: its tag byte and its content.
  bool Next(unsigned char* tag, const unsigned char** content, size_t* length) {
    // False means the plain end of the data as well as a malformed element, so a loop over Next
    // cannot tell the two apart.
    if (end - p < 2) return false;
    *tag = *p++;
    size_t len = *p++;
    // In the long form the low seven bits count the length bytes that follow, highest first: 82 01
    // 00 means two bytes, giving 256. A count of 0, the indefinite form, is refused, and so are
    // more than four bytes.
    if (len & 0x80) {
      const size_t bytes = len & 0x7F;
      if (bytes == 0 || bytes > 4 || static_cast<size_t>(end - p) < bytes) return false;
      len = 0;
      for (size_t i = 0; i < bytes; ++i) len = (len << 8) | *p++;
    }
    // The length is compared with what is left, not added to p first, because p + len could lie
    // outside the buffer.
    if (static_cast<size_t>(end - p) < len) return false;
    *content = p;
    *length = len;
    p += len;
    return true;
  }
};

// SpcString: [0] BMPString or [1] IA5String, as UTF-8.
bool SpcString(const unsigned char* data, size_t size, std::string* out) {
  Der d{data, data + size};
  unsigned char tag;
  const unsigned char* c;
  size_t n;
  if (!d.Next(&tag, &c, &n)) return false;
  // Only the tag number in the low five bits counts, so 0x80 and 0xA0 are both taken as [0].
  if ((tag & 0x1F) == 0) {
    std::u16string wide;
    // BMPString is big-endian: the bytes 00 41 give u'A'. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < n; i += 2) wide.push_back(static_cast<char16_t>((c[i] << 8) | c[i + 1]));
    *out = Utf16ToUtf8(wide);
    return true;
  }
  if ((tag & 0x1F) == 1) {
    out->assign(reinterpret_cast<const char*>(c), n);
    return true;
  }
  return false;
}

// SpcLink: [0] IMPLICIT IA5String (URL), [1] moniker, [2] EXPLICIT SpcString
// (file). Only a URL or a file is a link to print.
bool SpcLink(const unsigned char* data, size_t size, std::string* out) {
  Der d{data, data + size};
  unsigned char tag;
  const unsigned char* c;
  size_t n;
  if (!d.Next(&tag, &c, &n)) return false;
  if ((tag & 0x1F) == 0) {
    out->assign(reinterpret_cast<const char*>(c), n);
    return true;
  }
  // The explicit tag wraps a whole SpcString element, so its content goes through a reader of its
  // own. A moniker falls through to false and leaves *out as it was.
  if ((tag & 0x1F) == 2) return SpcString(c, n, out);
  return false;
}

void PrintProgramDescription(CMS_SignerInfo* si) {
  ASN1_OBJECT* oid = OBJ_txt2obj(kOpusInfoOid, 1);
  if (!oid) return;
  // Starting at -1 searches from the first signed attribute. A signature without a description is
  // normal and prints nothing.
  const int at = CMS_signed_get_attr_by_OBJ(si, oid, -1);
  ASN1_OBJECT_free(oid);
  if (at < 0) return;
  X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, at);
  ASN1_TYPE* value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
  if (!value || value->type != V_ASN1_SEQUENCE) {
    Print("CryptDeoceObject failed with %x\n", 0x8009310Bu);  // CRYPT_E_ASN1_BADTAG
    return;
  }
  const ASN1_STRING* seq = value->value.sequence;
  // OpenSSL keeps a SEQUENCE value as its full encoding, header included, so the outer tag and
  // length are read before the fields.
  Der outer{ASN1_STRING_get0_data(seq), ASN1_STRING_get0_data(seq) + ASN1_STRING_length(seq)};
  unsigned char tag;
  const unsigned char* c;
  size_t n;
  if (!outer.Next(&tag, &c, &n) || tag != 0x30) {
    Print("CryptDeoceObject failed with %x\n", 0x8009310Bu);
    return;
  }
  Der fields{c, c + n};
  std::string program, more, publisher;
  // The fields are told apart by tag and may be absent; other tags are skipped. A malformed
  // element ends the loop, and what was read before it is still printed.
  while (fields.Next(&tag, &c, &n)) {
    if (tag == 0xA0) SpcString(c, n, &program);
    else if (tag == 0xA1) SpcLink(c, n, &more);
    else if (tag == 0xA2) SpcLink(c, n, &publisher);
  }
  if (!program.empty()) Print("Program Name : %s\n", program.c_str());
  if (!publisher.empty()) Print("Publisher Link : %s\n", publisher.c_str());
  if (!more.empty()) Print("MoreInfo Link : %s\n", more.c_str());
  Print("\n");
}

// Prints the signer's details; the subject's simple display name into *name.
void PrintSigner(CMS_SignerInfo* si, X509* cert, std::string* name) {
  PrintProgramDescription(si);
  Print("Signer Certificate:\n");
  std::string serial = "Serial Number:";
  if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
    // BN_num_bytes is 0 for a serial number of zero, hence the single 00 byte added below. A
    // serial of 0x01AB prints as "01 AB ".
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_free(bn);
    if (bytes.empty()) bytes.push_back(0);
    for (unsigned char b : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", b);
      serial += hex;
    }
  }
  Print("%s\n", serial.c_str());
  const std::string issuer = SimpleDisplayName(X509_get_issuer_name(cert));
  if (issuer.empty()) Print("CertGetNameString failed.\n");
  else Print("Issuer Name: %s\n", issuer.c_str());
  *name = SimpleDisplayName(X509_get_subject_name(cert));
  if (name->empty()) Print("CertGetNameString failed.\n");
  else Print("Subject Name: %s\n", name->c_str());
  struct tm begin = {}, end = {}, now = {};
  ASN1_TIME_to_tm(X509_get0_notBefore(cert), &begin);
  ASN1_TIME_to_tm(X509_get0_notAfter(cert), &end);
  const time_t t = time(nullptr);
  // The certificate's times come out in GMT, so the system time is taken in GMT too and the three
  // lines can be compared.
  gmtime_r(&t, &now);
  PrintTime(" Begin Time", begin);
  PrintTime("   End Time", end);
  PrintTime("System Time", now);
}

// Sorts OpenSSL's chain errors into the codes that PrintOutcome shows. An error without a case of
// its own becomes kChaining, so a failed chain does not come out as kVerified.
SignatureCode ChainCode(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return kUntrustedRoot;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kExpired;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return kCertSignature;
    default:
      return kChaining;
  }
}

// The whole check of one signature over content.
void Check(const std::string& content, const std::string& path, const Publisher& publisher, Verdict* v,
           CMS_SignerInfo** signerOut, X509** certOut, CmsPtr* cmsOut) {
  // Starts from "not signed", so the early returns need to set little. The out pointers are filled
  // once a signer certificate was found, even if the verdict is negative, so that Verify can print
  // the signer of a rejected file.
  v->code = kNoSignature;
  v->lastError = kNoSignature;
  std::string sig;
  if (!ReadSignature(path, &sig, &v->lastError)) return;
  CmsPtr cms = ParseSignature(sig);
  CMS_SignerInfo* si = nullptr;
  X509* cert = nullptr;
  // The code stays kNoSignature here, so a signature that cannot be parsed, carries its own
  // content or lacks its signer's certificate is reported as not signed.
  if (!cms || !CMS_is_detached(cms.get()) || !FirstSigner(cms.get(), &si, &cert)) {
    v->lastError = kSubjectFormUnknown;
    return;
  }
  std::unique_ptr<X509, Deleter<X509, X509_free>> signer(cert);
  // The signature over these bytes, by the certificate's key.
  BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  // CMS_BINARY prevents the text conversion of line ends, which would change the digest. The
  // signer's chain is left out here and checked below, where its errors get codes of their own.
  const int verified =
      CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  ERR_clear_error();
  if (verified != 1) {
    v->code = kBadDigest;
  } else {
    int anchors = 0;
    StorePtr store = LoadAnchors(publisher.certificatesPem, &anchors);
    if (anchors == 0) {
      v->code = kSubjectNotTrusted;
    } else {
      StoreCtxPtr ctx(X509_STORE_CTX_new());
      // The certificates inside the signature only help to build the chain; trust comes from the
      // anchors in the store.
      STACK_OF(X509)* chain = CMS_get1_certs(cms.get());
      X509_STORE_CTX_init(ctx.get(), store.get(), signer.get(), chain);
      // The chain is built for any purpose, because code signing is tested separately below and
      // has its own code, kWrongUsage.
      X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_ANY);
      const int ok = X509_verify_cert(ctx.get());
      const int error = X509_STORE_CTX_get_error(ctx.get());
      sk_X509_pop_free(chain, X509_free);
      ERR_clear_error();
      // The usage test needs both conditions: OpenSSL returns all usage bits set when the extended
      // key usage extension is absent, so its presence is asked for first.
      if (ok != 1) {
        v->code = ChainCode(error);
      } else if (!(X509_get_extension_flags(signer.get()) & EXFLAG_XKUSAGE) ||
                 !(X509_get_extended_key_usage(signer.get()) & XKU_CODE_SIGN)) {
        v->code = kWrongUsage;
      } else {
        v->code = kVerified;
      }
    }
  }
  // si points into cms, so a caller that takes the signer must take cms too and keep it while
  // using si.
  if (signerOut) *signerOut = si;
  if (certOut) *certOut = signer.release();
  if (cmsOut) *cmsOut = std::move(cms);
}

void PrintOutcome(const Verdict& v, const std::string& path) {
  switch (v.code) {
    case kVerified:
      Print("The file \"%s\" is signed and the signature was verified.\n", path.c_str());
      break;
    case kNoSignature:
      if (v.lastError == kNoSignature || v.lastError == kSubjectFormUnknown)
        Print("The file \"%s\" is not signed.\n", path.c_str());
      else
        Print("An unknown error occurred trying to verify the signature of the \"%s\" file.\n", path.c_str());
      break;
    case kSubjectNotTrusted:
      Print("The signature is present, but not trusted.\n");
      break;
    default:
      Print("Error is: 0x%x.\n", static_cast<unsigned>(v.code));
      break;
  }
}

bool Verify(const std::string& content, const std::string& path, const Publisher& publisher, Verdict* v,
            bool withSigner) {
  CMS_SignerInfo* si = nullptr;
  X509* cert = nullptr;
  CmsPtr cms;
  Check(content, path, publisher, v, &si, &cert, &cms);
  PrintOutcome(*v, path);
  std::unique_ptr<X509, Deleter<X509, X509_free>> owned(cert);
  // The name is filled in whether or not the signature verified, so a caller must look at the
  // result before relying on it. Long names are cut to kSignerNameBuffer - 2 UTF-16 units.
  if (withSigner && cert) {
    std::string name;
    PrintSigner(si, cert, &name);
    std::u16string wide = Utf8ToUtf16(name);
    if (wide.size() > kSignerNameBuffer - 2) wide.resize(kSignerNameBuffer - 2);
    v->signerName = wide;
  }
  return v->code == kVerified;
}

// --- processes ---

int PidfdOpen(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Signalling through the pidfd cannot hit a stranger that was given the same pid after the process
// ended.
bool PidfdSignal(int pidfd, int sig) { return syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0; }

// Whether the process behind the pidfd has ended, waiting up to ms.
bool Ended(int pidfd, int ms) {
  // A pidfd becomes readable when its process ends. With ms at 0 this asks without waiting; an
  // interrupted poll starts again with the full time, so the wait can exceed ms.
  pollfd p{pidfd, POLLIN, 0};
  for (;;) {
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Whether every user id of the process is this process's user.
bool SameUser(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    // The line lists the real, effective, saved and file-system user ids. All four must be present
    // and equal to this user, so a set-user-id program of another owner does not match.
    std::istringstream ids(line.substr(4));
    const uid_t me = getuid();
    if (geteuid() != me) return false;
    int count = 0;
    long id;
    while (ids >> id) {
      if (static_cast<uid_t>(id) != me) return false;
      ++count;
    }
    return count == 4;
  }
  // A process that is gone, or whose status cannot be read, counts as another user's.
  return false;
}

std::string ExePath(int pid) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string exe(buf, static_cast<size_t>(n));
  // Linux adds this suffix when the file of a running program was removed or replaced. Without the
  // cut, "/opt/a/login (deleted)" would fail the name comparison and point to the wrong signature
  // file.
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  return exe;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
  // Equal sizes also keep the index into b within range in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<int> ProcessIds() {
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Process directories have purely numeric names; for "self" or "1a" the parse stops at a
    // letter and the entry is skipped.
    if (*end == '\0' && pid > 0) pids.push_back(static_cast<int>(pid));
  }
  closedir(proc);
  // readdir promises no order; sorting makes the search go from the lowest pid up.
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string Lower(const std::u16string& text) {
  std::string utf8 = Utf16ToUtf8(text);
  for (char& c : utf8) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return utf8;
}

}  // namespace

Publisher BuiltInPublisher() { return {PlayerSettings::PublisherCertificates(), PlayerSettings::PublisherName()}; }

bool VerifyFileSignature(const std::string& path, const Publisher& publisher) {
  std::string content;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Verdict v;
  if (fd < 0 || !ReadAll(fd, &content)) {
    if (fd >= 0) close(fd);
    v.code = kNoSignature;
    v.lastError = static_cast<uint32_t>(0x80070000u | (errno & 0xFFFF));
    PrintOutcome(v, path);
    return false;
  }
  close(fd);
  return Verify(content, path, publisher, &v, false);
}

// The content comes from the descriptor, while path only locates the signature file and appears in
// the messages. A running image can thus be checked even when the file at path has changed. The
// descriptor stays open for the caller to close.
bool VerifyImage(int contentFd, const std::string& path, const Publisher& publisher, Verdict* verdict) {
  std::string content;
  if (!ReadAll(contentFd, &content)) {
    verdict->code = kNoSignature;
    verdict->lastError = static_cast<uint32_t>(0x80070000u | (errno & 0xFFFF));
    PrintOutcome(*verdict, path);
    return false;
  }
  return Verify(content, path, publisher, verdict, true);
}

// Reads the name that the signature file states, without checking the digest or the chain, so true
// does not mean that the file is verified.
bool ReadSignerName(const std::string& path, char16_t* buffer, size_t bufferUnits) {
  if (!buffer || bufferUnits == 0) return false;
  std::fill(buffer, buffer + bufferUnits, u'\0');
  std::string sig;
  uint32_t lastError = 0;
  if (!ReadSignature(path, &sig, &lastError)) {
    Print("CryptQueryObject failed:%s.\n", lastError == kNoSignature ? "No such file or directory" : "Unknown Reason");
    return false;
  }
  CmsPtr cms = ParseSignature(sig);
  if (!cms) {
    Print("CryptQueryObject failed:%s.\n", "Cannot find object or property");
    return false;
  }
  CMS_SignerInfo* si = nullptr;
  X509* cert = nullptr;
  // The signers are counted here, before FirstSigner does so again, only to print a different
  // message for each failure.
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
  if (!infos || sk_CMS_SignerInfo_num(infos) < 1) {
    Print("CryptMsgGetParam failed:%s.\n", "Unknown Reason");
    return false;
  }
  if (!FirstSigner(cms.get(), &si, &cert)) {
    Print("CertFindCertificateInStore failed:%s.\n", "Cannot find object or property");
    return false;
  }
  std::unique_ptr<X509, Deleter<X509, X509_free>> owned(cert);
  std::string name;
  PrintSigner(si, cert, &name);
  std::u16string wide = Utf8ToUtf16(name);
  // At least one unit stays zero from the fill above and ends the text; a buffer of one unit gets
  // an empty string.
  const size_t limit = std::min(bufferUnits - 1, kSignerNameBuffer - 2);
  if (wide.size() > limit) wide.resize(limit);
  std::copy(wide.begin(), wide.end(), buffer);
  return !name.empty();
}

bool FindSignedLoginProcess(const std::string& imageName, const Publisher& publisher, const std::set<int>& skip,
                            FoundProcess* found) {
  const int self = static_cast<int>(getpid());
  for (int pid : ProcessIds()) {
    if (pid == self || skip.count(pid)) continue;
    // Never a process of another user, whatever this process may do.
    if (!SameUser(pid)) continue;
    std::string exe = ExePath(pid);
    // The name is compared before the costly steps, so only candidates get a pidfd and a signature
    // check.
    if (exe.empty() || !SameNameNoCase(exe.substr(exe.rfind('/') + 1), imageName)) continue;
    const int pidfd = PidfdOpen(pid);
    if (pidfd < 0) continue;
    // What follows is read while the pidfd holds this very process; checked
    // again once it was read.
    bool pass = false;
    // The pid may have passed to another process between the first look and the opening of the
    // pidfd, so path, user and name are read afresh.
    exe = ExePath(pid);
    if (!exe.empty() && SameUser(pid) && SameNameNoCase(exe.substr(exe.rfind('/') + 1), imageName)) {
      // Opening the link in /proc gives the image that is really running, even if another file now
      // stands at exe.
      const int image = open(("/proc/" + std::to_string(pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC);
      if (image >= 0) {
        Verdict v;
        // An empty publisher name must be refused explicitly, because find would report an empty
        // text as contained in every name.
        if (VerifyImage(image, exe, publisher, &v) && !publisher.name.empty() &&
            Lower(v.signerName).find(publisher.name) != std::string::npos) {
          pass = true;
        }
        close(image);
      }
    }
    // If the process still runs now, the pid was its own during all the reads above, so they
    // described this process and not a successor.
    if (pass && !Ended(pidfd, 0) && SameUser(pid)) {
      found->pid = pid;
      // On true the descriptor passes to the caller, who must close it; the other paths close it
      // here.
      found->pidfd = pidfd;
      found->exePath = exe;
      return true;
    }
    close(pidfd);
  }
  return false;
}

int EndLoginProcesses(const Publisher& publisher, const EndOptions& options) {
  // Processes that could not be ended are skipped in later passes; otherwise the search would
  // return the same one until maxPasses ran out.
  std::set<int> givenUp;
  int ended = 0;
  for (int pass = 0; pass < options.maxPasses; ++pass) {
    FoundProcess p;
    if (!FindSignedLoginProcess(kLoginImageName, publisher, givenUp, &p)) break;
    // SIGTERM comes first to let the program close by itself, and SIGKILL follows only if it is
    // still there. When a signal cannot be sent, its wait is skipped.
    bool gone = PidfdSignal(p.pidfd, SIGTERM) && Ended(p.pidfd, options.termWaitMs);
    if (!gone) gone = PidfdSignal(p.pidfd, SIGKILL) && Ended(p.pidfd, options.killWaitMs);
    // Sending also fails when the process has already ended, so a last look without waiting still
    // counts it as gone.
    if (!gone) gone = Ended(p.pidfd, 0);
    if (gone) ++ended;
    else givenUp.insert(p.pid);
    close(p.pidfd);
    // usleep takes microseconds: a pause of 200 ms becomes 200000.
    usleep(static_cast<useconds_t>(options.pauseMs) * 1000);
  }
  return ended;
}

}  // namespace SignerCheck
