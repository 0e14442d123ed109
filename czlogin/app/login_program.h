// The login program's entry, shared by czlogin and its testing build: what
// it answers by itself (--help, an option it does not know), then the module
// with the given hooks.
//
// Thread: the main thread.
#pragma once

#include "czlogin/app/login_app_hooks.h"

// The exit code: 0 after --help or a normal run, else CAppModule::Main's.
int RunLoginProgram(int argc, char** argv, CLoginAppHooks* hooks);
