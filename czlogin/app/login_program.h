// The login program's entry, shared by czlogin and its testing build: the
// module with the given hooks.
//
// Thread: the main thread.
#pragma once

#include "czlogin/app/login_app_hooks.h"

// The exit code: CAppModule::Main's.
int RunLoginProgram(int argc, char** argv, CLoginAppHooks* hooks);
