// A loadable library without the module's export, for the binding's tests.
extern "C" __attribute__((visibility("default"))) int PwdEditTestNoExport() { return 1; }
