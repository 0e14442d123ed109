/*
 * Finds the secure edit module, verifies its file, loads it and starts its edit object.
 * LoadSafeEditModule is the entry: it releases any earlier module, runs the steps in Load and logs
 * the outcome. Load stops at the first failed step with a status that names it, and once resources
 * exist it goes through Fail, which undoes them with ReleaseSafeEditModule. The order in Load is
 * the point of the design: signature and version are checked on bytes in memory, and those same
 * bytes are what gets loaded.
 */
#include "czlogin/pwdedit/safe_edit_binding.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "czlogin/pwdedit/module_format.h"
#include "czlogin/pwdedit/module_signature.h"
#include "czlogin/pwdedit/win_window.h"
#include "gantry/gantry_dpi.h"
#include "mainstay/OVLog.h"
#include "mainstay/OVUtil.h"
#include "pwdedit_signer_key.h"  // generated: kSafeEditSignerPublicKey
#include "win/utf.h"

#ifndef PWDEDIT_MIN_MODULE_VERSION
#error "PWDEDIT_MIN_MODULE_VERSION (SAFEEDIT_MIN_VERSION) must be defined by the build"
#endif

namespace {

#ifdef PWDEDIT_TESTING
std::string g_folderForTesting;
std::string g_keyForTesting;
ULONGLONG g_minimumForTesting = 0;
#else
// The programs' build: the program's folder, the build's key and minimum.
const std::string g_folderForTesting;
const std::string g_keyForTesting;
// Zero means that no override is set, just as an empty string does for the folder and the key, so
// the same code serves both builds.
constexpr ULONGLONG g_minimumForTesting = 0;
#endif

void BindingLog(int line, const COVStringW& text) {
  OVLogRecord r;
  r.file = u"safe_edit_binding.cc";
  r.line = line;
  r.function = u"CSafeEditModuleBinding::LoadSafeEditModule";
  r.level = 2;
  // The text goes in as an argument and not as the format, so a percent sign in it is printed as
  // it is.
  OVLog_DoOVLogW(&r, u"PwdSafeEdit", u"%s", text.GetString());
}

}  // namespace

const char* SafeEditLoadStatusName(SafeEditLoadStatus status) {
  switch (status) {
    case SafeEditLoadStatus::kNotLoaded: return "not loaded";
    case SafeEditLoadStatus::kLoaded: return "loaded";
    case SafeEditLoadStatus::kNoFile: return "the module file does not load";
    case SafeEditLoadStatus::kNoExport: return "the module has no KSEGetModule";
    case SafeEditLoadStatus::kNoObject: return "the module made no edit object";
    case SafeEditLoadStatus::kCreateFailed: return "the module refused its creation";
    case SafeEditLoadStatus::kNoInfo: return "the module gave no information block";
    case SafeEditLoadStatus::kSignatureLength: return "the signature length does not fit the block";
    case SafeEditLoadStatus::kUnsigned: return "the module file is not signed";
    case SafeEditLoadStatus::kBadSignature: return "the signature does not verify";
    case SafeEditLoadStatus::kTooOld: return "the module is older than the minimum version";
    case SafeEditLoadStatus::kStartFailed: return "the module refused to start";
  }
  return "?";
}

namespace SafeEditBinding {

ULONGLONG MinimumModuleVersion() {
  if (g_minimumForTesting) return g_minimumForTesting;
  ULONGLONG v = 0;
  // The build checks the setting's form; a malformed one accepts nothing.
  if (!SafeEditFormat::ParseVersion(PWDEDIT_MIN_MODULE_VERSION, &v)) return ~0ULL;
  return v;
}

#ifdef PWDEDIT_TESTING
void SetModuleFolderForTesting(const std::string& folder) { g_folderForTesting = folder; }
void SetSignerKeyForTesting(const std::string& publicPoint) { g_keyForTesting = publicPoint; }
void SetMinimumVersionForTesting(ULONGLONG version) { g_minimumForTesting = version; }
#endif

}  // namespace SafeEditBinding

std::string CSafeEditModuleBinding::ModulePath() {
  std::string folder = g_folderForTesting;
  if (folder.empty()) {
    // The program's folder ("/" ends it); only this path is tried.
    const COVStringW exeDir = Util::Sys::GetExeDir();
    folder = Utf16ToUtf8(exeDir.GetString());
  }
  if (folder.empty()) return std::string();
  if (folder.back() != '/') folder += '/';
  return folder + kKSSafeEditFileName;
}

KSSafeEditCreateParam CSafeEditModuleBinding::MakeCreateParam(HWND parent) {
  KSSafeEditCreateParam p;
  // Fields not set below reach the module as 0, and so does any padding, since the whole record is
  // cleared bytewise.
  std::memset(&p, 0, sizeof p);
  // Pointers and function addresses travel as 64-bit numbers, going through uintptr_t so that the
  // conversion is also valid where pointers are narrower.
  p.parentWindow = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent));
  p.loadLibraryA = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&PwdWin::LoadLibraryA));
  p.sendMessageA = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&PwdWin::SendMessageA));
  p.layout[0] = 5;
  p.layout[1] = 5;
  p.layout[2] = 160;
  p.layout[3] = 16;
  p.maskChar = u'\u25CF';
  p.disabledColor = 0x00D8E9EC;
  p.backgroundColor = 0x00FFFFFF;
  p.font.lfHeight = Util::Gantry::DPI::ScaleX(16);
  p.font.lfWeight = 400;
  p.font.lfOutPrecision = 6;
  p.font.lfQuality = 5;
  const char16_t face[] = u"Tahoma";
  // sizeof face counts the terminator: 7 units of 2 bytes, 14 bytes in all.
  std::memcpy(p.font.lfFaceName, face, sizeof face);
  return p;
}

HRESULT CSafeEditModuleBinding::LoadSafeEditModule(HWND parent) {
  // Load overwrites the object, library and descriptor members, so whatever they still hold must
  // be given back first.
  ReleaseSafeEditModule();
  m_status = Load(parent);
  if (m_status == SafeEditLoadStatus::kLoaded) {
    BindingLog(__LINE__, COVStringW(u"secure edit module loaded"));
    return S_OK;
  }
  COVStringW text;
  text.Format(u"secure edit module refused: %hs", SafeEditLoadStatusName(m_status));
  BindingLog(__LINE__, text);
  return E_FAIL;
}

// The status is set after the release because ReleaseSafeEditModule may itself change m_status.
HRESULT CSafeEditModuleBinding::Fail(SafeEditLoadStatus status) {
  ReleaseSafeEditModule();
  m_status = status;
  return E_FAIL;
}

namespace {

// A sealed memory file holding bytes, or -1. Loading the library from it
// means the code that runs is the code that was proven: the file on disk
// may change after it was read without that mattering.
int SealedCopy(const std::string& bytes) {
  // Without MFD_ALLOW_SEALING the file would refuse the seals added below.
  const int fd = memfd_create("KSSafeEdit.dat", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked for, so the loop goes on from done until all are in.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  // The seals come after the last write, since they forbid writing and resizing from then on;
  // F_SEAL_SEAL fixes the set of seals itself.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SafeEditLoadStatus CSafeEditModuleBinding::Load(HWND parent) {
  // Every return after the first step releases what was made (Fail).
  auto fail = [this](SafeEditLoadStatus s) {
    Fail(s);
    return s;
  };

  // 1. The file in the program's folder, by its full path, proven before
  // any of its code runs: the signature over its version block and the
  // file itself, then the version.
  const std::string path = ModulePath();
  if (path.empty()) return SafeEditLoadStatus::kNoFile;
  std::string file;
  if (!SafeEditFormat::ReadFile(path, &file)) return SafeEditLoadStatus::kNoFile;
  SafeEditFormat::Trailer trailer;
  if (!SafeEditFormat::ParseTrailer(file, &trailer)) return SafeEditLoadStatus::kUnsigned;
  // The module must later report this signature in its information block, so one that cannot fit
  // there is refused before any hashing.
  if (kKSSignatureOffset + trailer.signature.size() > kKSInfoBufferSize) return SafeEditLoadStatus::kSignatureLength;
  // Only the part before the trailer is hashed, because the signature inside the trailer cannot
  // cover itself.
  const SafeEditFormat::Digest contentDigest = SafeEditFormat::Sha256(file.data(), trailer.contentLength);
  const std::string& key = g_keyForTesting;
  const BYTE* keyBytes = key.empty() ? kSafeEditSignerPublicKey : reinterpret_cast<const BYTE*>(key.data());
  const size_t keySize = key.empty() ? sizeof kSafeEditSignerPublicKey : key.size();
  if (!SafeEditFormat::VerifyModuleSignature(keyBytes, keySize, trailer.block.data(), contentDigest,
                                             reinterpret_cast<const BYTE*>(trailer.signature.data()),
                                             trailer.signature.size()))
    return SafeEditLoadStatus::kBadSignature;
  // The version is read from the block only after the signature over that block has verified. A
  // version equal to the minimum passes.
  if (SafeEditFormat::DecodeVersion(trailer.block.data()) < SafeEditBinding::MinimumModuleVersion())
    return SafeEditLoadStatus::kTooOld;

  // 2. The proven bytes load from a sealed copy of their own.
  m_moduleFd = SealedCopy(file);
  if (m_moduleFd < 0) return fail(SafeEditLoadStatus::kNoFile);
  // Descriptor 7, for example, gives /proc/self/fd/7, a name that leads to the memory file only
  // while the descriptor is open.
  const std::string copyPath = "/proc/self/fd/" + std::to_string(m_moduleFd);
  m_hModule = Util::Sys::SafeLoadLibrary(Utf8ToUtf16(copyPath).c_str());
  if (!m_hModule) return fail(SafeEditLoadStatus::kNoFile);

  // 3. The export makes the edit object.
  auto getModule = reinterpret_cast<PFN_KSEGetModule>(GetProcAddress(m_hModule, kKSEGetModuleExport));
  if (!getModule) return fail(SafeEditLoadStatus::kNoExport);
  if (FAILED(getModule(&m_pISafeEdit)) || !m_pISafeEdit) {
    // A failed call may have left something in the pointer; clearing it keeps the release in fail
    // from calling Destroy on it.
    m_pISafeEdit = nullptr;
    return fail(SafeEditLoadStatus::kNoObject);
  }

  // 4. The creation record, the parent window first.
  const KSSafeEditCreateParam param = MakeCreateParam(parent);
  if (FAILED(m_pISafeEdit->Create(&param))) return fail(SafeEditLoadStatus::kCreateFailed);

  // 5. The information block: what the module reports must be the block
  // and signature that were proven.
  BYTE info[kKSInfoBufferSize];
  std::memset(info, 0, sizeof info);
  // Goes in as the room in info and comes back as the length the module reports, which is
  // therefore checked against both ends.
  UINT size = kKSInfoBufferSize;
  if (FAILED(m_pISafeEdit->GetInfo(info, &size)) || size < kKSSignatureOffset || size > kKSInfoBufferSize)
    return fail(SafeEditLoadStatus::kNoInfo);
  // The signature length is stored low byte first: 0x46 0x00 means 70.
  const size_t n = static_cast<size_t>(info[kKSSignatureLengthOffset]) |
                   (static_cast<size_t>(info[kKSSignatureLengthOffset + 1]) << 8);
  if (kKSSignatureOffset + n > kKSInfoBufferSize) return fail(SafeEditLoadStatus::kSignatureLength);
  // Here the length would fit the buffer but runs past what the module says it filled in.
  if (kKSSignatureOffset + n > size) return fail(SafeEditLoadStatus::kNoInfo);
  // The lengths are compared before the signatures, so the second memcmp never reads beyond the
  // end of trailer.signature.
  if (std::memcmp(info, trailer.block.data(), SafeEditFormat::kBlockSize) != 0 || n != trailer.signature.size() ||
      std::memcmp(info + kKSSignatureOffset, trailer.signature.data(), n) != 0)
    return fail(SafeEditLoadStatus::kBadSignature);

  // 6. Start.
  if (FAILED(m_pISafeEdit->Start())) return fail(SafeEditLoadStatus::kStartFailed);
  return SafeEditLoadStatus::kLoaded;
}

// Works from any stage of a load, as each member is tested and then reset, and a second call finds
// nothing to do. The object goes first because its code lives in the library: Destroy and Release
// after FreeLibrary would call into unmapped memory.
void CSafeEditModuleBinding::ReleaseSafeEditModule() {
  if (m_pISafeEdit) {
    m_pISafeEdit->Destroy(0);
    m_pISafeEdit->Release();
    m_pISafeEdit = nullptr;
  }
  if (m_hModule) {
    FreeLibrary(m_hModule);
    m_hModule = nullptr;
  }
  if (m_moduleFd >= 0) {
    close(m_moduleFd);
    m_moduleFd = -1;
  }
  // Only a loaded state is reset; a failure status stays readable after the release.
  if (m_status == SafeEditLoadStatus::kLoaded) m_status = SafeEditLoadStatus::kNotLoaded;
}
