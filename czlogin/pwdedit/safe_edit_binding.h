// The binding of the secure edit module: where the module is found, how it
// is created, how the program proves that it is the genuine module of at
// least the minimum version before it is used, and how it is released.
//
// LoadSafeEditModule (parent window):
//   1. the file "KSSafeEdit.dat" in the program's own folder (only there),
//      loaded by its full path;
//   2. its export "KSEGetModule" makes the edit object;
//   3. the creation record (ks_safe_edit.h) goes to Create;
//   4. the information block is read (GetInfo, 260 bytes); a signature
//      length n with 26 + n above 260 is refused without reading further;
//   5. the signature of the block must verify over the block and the SHA-256
//      of the module file itself (module_format.h) with the signer's public
//      key, a build setting (SAFEEDIT_SIGNER_KEY / SAFEEDIT_SIGNER_PUBLIC_KEY);
//   6. the version in the block must not be below the minimum, a build
//      setting (SAFEEDIT_MIN_VERSION);
//   7. Start.
// Any failure after the load releases the edit object and frees the
// library: no object, no library, E_FAIL.
//
// Thread: the UI thread.
#pragma once

#include <string>

#include "czlogin/pwdedit/ks_safe_edit.h"
#include "win/module.h"
#include "win/types.h"

// Why a load ended as it did (for the log and the tests).
enum class SafeEditLoadStatus {
  kNotLoaded,        // nothing tried yet, or released
  kLoaded,           // proven and started
  kNoFile,           // the file does not load
  kNoExport,         // no "KSEGetModule"
  kNoObject,         // the export made no edit object
  kCreateFailed,     // Create refused
  kNoInfo,           // GetInfo refused or gave less than a block
  kSignatureLength,  // the signature length does not fit the block
  kUnsigned,         // the module file carries no signature trailer
  kBadSignature,     // the signature does not verify over the block and the file
  kTooOld,           // the version is below the minimum
  kStartFailed,      // Start refused
};
const char* SafeEditLoadStatusName(SafeEditLoadStatus status);

class CSafeEditModuleBinding {
 public:
  CSafeEditModuleBinding() = default;
  ~CSafeEditModuleBinding() { ReleaseSafeEditModule(); }
  CSafeEditModuleBinding(const CSafeEditModuleBinding&) = delete;
  CSafeEditModuleBinding& operator=(const CSafeEditModuleBinding&) = delete;

  // S_OK with the module loaded, proven and started; E_FAIL with nothing
  // held. A module held already is released first.
  HRESULT LoadSafeEditModule(HWND parent);
  // Destroy (0) and Release of the edit object when there is one, then the
  // library is freed.
  void ReleaseSafeEditModule();

  IKSSafeEdit* Module() const { return m_pISafeEdit; }
  HMODULE ModuleHandle() const { return m_hModule; }
  SafeEditLoadStatus LastStatus() const { return m_status; }

  // The path tried: the program's folder and "KSSafeEdit.dat".
  static std::string ModulePath();
  // The creation record for a parent window.
  static KSSafeEditCreateParam MakeCreateParam(HWND parent);

 private:
  SafeEditLoadStatus Load(HWND parent);
  HRESULT Fail(SafeEditLoadStatus status);

  HMODULE m_hModule = nullptr;
  // The sealed in-memory copy of the proven file the library was loaded
  // from (-1 when none): what runs is what was checked, whatever happens to
  // the file on disk afterwards.
  int m_moduleFd = -1;
  IKSSafeEdit* m_pISafeEdit = nullptr;
  SafeEditLoadStatus m_status = SafeEditLoadStatus::kNotLoaded;
};

namespace SafeEditBinding {
// The minimum module version of the build (SAFEEDIT_MIN_VERSION).
ULONGLONG MinimumModuleVersion();

#ifdef PWDEDIT_TESTING
// Only in the tests' build of the library (pwdedit_testing): another folder
// in place of the program's, another signer key (65-byte point) in place of
// the build's, another minimum. Empty text (or 0 for the minimum) restores
// the build's. The programs' library has no way to change them.
void SetModuleFolderForTesting(const std::string& folder);
void SetSignerKeyForTesting(const std::string& publicPoint);
void SetMinimumVersionForTesting(ULONGLONG version);
#endif
}  // namespace SafeEditBinding
