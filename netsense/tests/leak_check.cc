// Built with LeakSanitizer: registers and unregisters libnetsense.so (each
// loads and unloads the library) and creates one object in between; at exit
// LeakSanitizer fails the run when anything the library allocated was left
// behind once it was unloaded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "netsense/net_environment_info.h"
#include "win/com.h"
#include "win/module.h"
#include "win/utf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY CONFIG_FOLDER\n", argv[0]);
    return 2;
  }
  setenv("XDG_CONFIG_HOME", argv[2], 1);  // the registry store lives there
  const std::u16string library = Utf8ToUtf16(argv[1]);
  for (int round = 0; round < 3; ++round) {
    if (RegisterServerLibrary(library.c_str()) != TYPE_E_CANTLOADLIBRARY) return 3;
    // The class factory, asked for once and given back, then unloaded.
    HMODULE lib = LoadLibraryW(library.c_str());
    if (!lib) return 4;
    auto get = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(lib, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    if (!get || get(CLSID_CNetEnvironmentInfoImlp, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
      return 5;
    }
    factory->Release();
    FreeLibrary(lib);
    if (UnregisterServerLibrary(library.c_str()) != TYPE_E_CANTLOADLIBRARY) return 6;
  }
  std::printf("registered and unregistered 3 times\n");
  return 0;
}
