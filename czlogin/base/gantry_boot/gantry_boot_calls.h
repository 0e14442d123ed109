// The GUI framework's side of the platform bootstrap, wired the same way by
// both programs: COVIMBase (covim_base.h) calls these three through
// GantryBootCalls, so that czlogin_base itself needs no display library.
//
//   initCommonControls       the framework's controls need no set-up of
//                            their own: their kinds are part of the library
//                            and GTK opens with the framework's
//                            configuration; succeeds
//   setCustomObjectFactory   Util::Gantry::SetCustomObjectFactory with
//                            COVIMBase::CreateCustomObject (objects the
//                            framework does not know come from the platform
//                            core)
//   initPlatformGantryConfig Util::Boot::InitPlatformGantryConfig: reads
//                            "platformconfig:PlatformConfig.xml", opens the
//                            display, starts the test hook when asked
//
// Library czlogin_gantry_boot (links gantry_gtk). A program calls
// InstallGantryBootCalls once before CAppModule::Main / Run.
#pragma once

#include "czlogin/base/covim_base.h"

namespace GantryBoot {

// The three calls above.
GantryBootCalls MakeGantryBootCalls();
// COVIMBase::SetGantryBootCalls(MakeGantryBootCalls()).
void InstallGantryBootCalls();

}  // namespace GantryBoot
