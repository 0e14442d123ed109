// Entry of the liftnode add-on: registers the module record with the Node
// host while the library loads (after the add-on's queue is made), then
// builds the kxUploadSDKJS class when a script first loads the module.
#include <dlfcn.h>
#include <langinfo.h>
#include <node.h>
#include <nan.h>

#include <clocale>
#include <cstring>
#include <string>

#include "addon_module.h"
#include "media_info_library.h"
#include "upload_queue.h"
#include "upload_sdk_js.h"

namespace liftnode {
namespace {

// libmediainfo turns wide paths into the locale's multibyte text to open
// them: a UTF-8 locale keeps every path reachable.
void SetCharacterLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The folder of this add-on's file, so that libraries it loads by name are
// looked for beside it first; left unset when the lookup fails.
void SetLibraryFolder() {
  Dl_info where;
  if (dladdr(reinterpret_cast<void*>(&SetLibraryFolder), &where) == 0 || !where.dli_fname) return;
  std::string file = where.dli_fname;
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return;
  MediaInfoLibrary::Get().SetSearchFolder(file.substr(0, slash == 0 ? 1 : slash));
}

void InitLiftNode(v8::Local<v8::Object> exports) {
  SetCharacterLocale();
  SetLibraryFolder();
  kxUploadSDKJS::Setup(exports);
}

// The queue is made while the library loads, before any engine thread exists.
const bool kQueueMadeAtLoad = (UploadQueue(), true);

}  // namespace
}  // namespace liftnode

CIRROLA_ADDON_MODULE(liftnode, liftnode::InitLiftNode)
