// The sign-on platform's module (libpassgate.so) as the login program loads
// it at run time: its objects made from the module file in the program's
// folder or in the library folder beside it, and the poster that brings
// their events to the UI loop.
//
// Thread: the UI thread.
#pragma once

#include "passgate/pg_poster.h"
#include "win/com.h"

namespace PassgateModule {

// The module's file name.
constexpr LPCWSTR kLibrary = u"libpassgate.so";

// Makes an object of the module's class clsid answering iid from the first
// module file found; CO_E_DLLNOTFOUND when there is none.
HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out);

// Posts each event task to Kore::CMessageLoop::g_UILoop; a task the loop
// refuses (it has quit) is dropped.
PGEventPoster UiLoopPoster();

}  // namespace PassgateModule
