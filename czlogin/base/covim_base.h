// COVIMBase: the platform bootstrap of a GUI program, made on the stack of
// CAppModule::Run; its destruction is the platform's shutdown.
//
// The constructor runs every step in this order; a failing step logs its
// text and clears the success flag, and the later steps still run:
//   1  clear the core, success flag 1
//   2  Util::Misc::SetMainAndLogicThreadId(this thread, 0)
//   3  OLE (CoInitialize; COM needs no set-up here)
//   4  the program's folder first on the library search path: libraries are
//      only ever loaded by full path (Util::Sys::SafeLoadLibrary), names
//      from the program's folder, so "PATH" is left as it is
//   5  the GUI framework's controls (GantryBootCalls::initCommonControls)
//   6  InitCoreCenter     the core object from Mainstay's component file
//   7  InitPlatform       the package: $CIRROLA_PLATFORM_PACKAGE when set,
//                         else <folder above the program's folder>platform.zpc
//   8  InitFileSystem     9  InitPlatformI18NConfig   10 InitPlatformCoreConfig
//   11 InitPlatformGantryConfig, only with the GUI configuration: the custom
//      object factory, the check of "platformconfig:PlatformConfig.xml", the
//      framework's configuration (tried twice)
// Every failure text goes straight to the platform log sink: level 2, tag
// "COVIMBaseLog", the step's function name.
//
// The shutdown: Util::Misc::OnExitCoreCenter, OnExitWinMain, OnUninitCom;
// the core's Exit and release; CoUninitialize; Util::Misc::ClearDeadQueue.
//
// Thread: the program's main thread.
#pragma once

#include <functional>

#include "mainstay/OVCore.h"
#include "mainstay/OVString.h"

// The GUI framework's side of the bootstrap. The program fills it before
// Run with the framework's calls (platform/gantry); a call left empty counts
// as follows: initCommonControls succeeds (nothing to set up),
// setCustomObjectFactory does nothing, initPlatformGantryConfig fails.
struct GantryBootCalls {
  // Sets up the framework's controls; false on failure.
  std::function<bool()> initCommonControls;
  // Hands COVIMBase::CreateCustomObject to Util::Gantry::SetCustomObjectFactory.
  std::function<void()> setCustomObjectFactory;
  // Util::Boot::InitPlatformGantryConfig: nonzero on success.
  std::function<int()> initPlatformGantryConfig;
};

class COVIMBase {
 public:
  // setupGuiConfig: nonzero runs step 11.
  explicit COVIMBase(int setupGuiConfig);
  ~COVIMBase();
  COVIMBase(const COVIMBase&) = delete;
  COVIMBase& operator=(const COVIMBase&) = delete;

  // 1 when every step succeeded, else 0.
  int GetSuccess() const { return m_success; }
  IOVCore* GetCore() const { return m_core; }

  // The custom-object factory handed to the GUI framework: creates the
  // object through the platform core's object creation. False without a
  // core (after a debug assertion) or when the creation fails.
  static bool CreateCustomObject(REFCLSID clsid, REFIID iid, void** ppv);

  // The framework's calls (see GantryBootCalls); set before the bootstrap.
  static void SetGantryBootCalls(GantryBootCalls calls);

  // The package path step 7 uses.
  static COVStringW PlatformPackagePath();

 private:
  void InitCoreCenter();
  void InitPlatform();
  void InitFileSystem();
  void InitPlatformI18NConfig();
  void InitPlatformCoreConfig();
  void InitPlatformGantryConfig();

  IOVCore* m_core = nullptr;
  int m_success = 1;
};
