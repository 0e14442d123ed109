#include "czlogin/pwdedit/safe_edit_binding.h"

#include <cstring>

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
constexpr ULONGLONG g_minimumForTesting = 0;
#endif

void BindingLog(int line, const COVStringW& text) {
  OVLogRecord r;
  r.file = u"safe_edit_binding.cc";
  r.line = line;
  r.function = u"CSafeEditModuleBinding::LoadSafeEditModule";
  r.level = 2;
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
  std::memset(&p, 0, sizeof p);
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
  std::memcpy(p.font.lfFaceName, face, sizeof face);
  return p;
}

HRESULT CSafeEditModuleBinding::LoadSafeEditModule(HWND parent) {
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

HRESULT CSafeEditModuleBinding::Fail(SafeEditLoadStatus status) {
  ReleaseSafeEditModule();
  m_status = status;
  return E_FAIL;
}

SafeEditLoadStatus CSafeEditModuleBinding::Load(HWND parent) {
  // 1. The file in the program's folder, by its full path.
  const std::string path = ModulePath();
  if (path.empty()) return SafeEditLoadStatus::kNoFile;
  const std::u16string widePath = Utf8ToUtf16(path);
  m_hModule = Util::Sys::SafeLoadLibrary(widePath.c_str());
  if (!m_hModule) return SafeEditLoadStatus::kNoFile;

  // Every return below releases what was made (the caller's Fail).
  auto fail = [this](SafeEditLoadStatus s) {
    Fail(s);
    return s;
  };

  // 2. The export makes the edit object.
  auto getModule = reinterpret_cast<PFN_KSEGetModule>(GetProcAddress(m_hModule, kKSEGetModuleExport));
  if (!getModule) return fail(SafeEditLoadStatus::kNoExport);
  if (FAILED(getModule(&m_pISafeEdit)) || !m_pISafeEdit) {
    m_pISafeEdit = nullptr;
    return fail(SafeEditLoadStatus::kNoObject);
  }

  // 3. The creation record, the parent window first.
  const KSSafeEditCreateParam param = MakeCreateParam(parent);
  if (FAILED(m_pISafeEdit->Create(&param))) return fail(SafeEditLoadStatus::kCreateFailed);

  // 4. The information block.
  BYTE info[kKSInfoBufferSize];
  std::memset(info, 0, sizeof info);
  UINT size = kKSInfoBufferSize;
  if (FAILED(m_pISafeEdit->GetInfo(info, &size)) || size < kKSSignatureOffset || size > kKSInfoBufferSize)
    return fail(SafeEditLoadStatus::kNoInfo);
  const size_t n = static_cast<size_t>(info[kKSSignatureLengthOffset]) |
                   (static_cast<size_t>(info[kKSSignatureLengthOffset + 1]) << 8);
  if (kKSSignatureOffset + n > kKSInfoBufferSize) return fail(SafeEditLoadStatus::kSignatureLength);
  if (kKSSignatureOffset + n > size) return fail(SafeEditLoadStatus::kNoInfo);

  // 5. The signature over the block and the module file itself.
  std::string file;
  SafeEditFormat::Trailer trailer;
  if (!SafeEditFormat::ReadFile(path, &file) || !SafeEditFormat::ParseTrailer(file, &trailer))
    return fail(SafeEditLoadStatus::kUnsigned);
  const SafeEditFormat::Digest contentDigest = SafeEditFormat::Sha256(file.data(), trailer.contentLength);
  const std::string& key = g_keyForTesting;
  const BYTE* keyBytes = key.empty() ? kSafeEditSignerPublicKey : reinterpret_cast<const BYTE*>(key.data());
  const size_t keySize = key.empty() ? sizeof kSafeEditSignerPublicKey : key.size();
  if (!SafeEditFormat::VerifyModuleSignature(keyBytes, keySize, info, contentDigest, info + kKSSignatureOffset, n))
    return fail(SafeEditLoadStatus::kBadSignature);

  // 6. The version.
  if (SafeEditFormat::DecodeVersion(info) < SafeEditBinding::MinimumModuleVersion())
    return fail(SafeEditLoadStatus::kTooOld);

  // 7. Start.
  if (FAILED(m_pISafeEdit->Start())) return fail(SafeEditLoadStatus::kStartFailed);
  return SafeEditLoadStatus::kLoaded;
}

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
  if (m_status == SafeEditLoadStatus::kLoaded) m_status = SafeEditLoadStatus::kNotLoaded;
}
