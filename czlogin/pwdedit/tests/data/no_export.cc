// A loadable library without the module's export, for the binding's tests.
// Loading it runs its constructor, which leaves a mark in the environment:
// the tests tell by it whether any of a refused file's code ran.
#include <cstdlib>

__attribute__((constructor)) static void MarkLoaded() { setenv("PWDEDIT_TEST_LIBRARY_RAN", "1", 1); }

extern "C" __attribute__((visibility("default"))) int PwdEditTestNoExport() { return 1; }
