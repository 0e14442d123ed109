/*
 * Builds the folder paths from one cached documents base, creates the folders and registers them
 * with the platform file system. The two folder getters ask for the base first and pass an empty
 * one straight on, creating nothing then. The setup makes its registrations before it turns to the
 * registry service, and gives back each interface it got.
 */
#include "czlogin/base/global_data.h"

#include <mutex>

#include "mainstay/OVCore.h"
#include "mainstay/OVFile.h"
#include "win/shell_folders.h"

namespace {

// Guards g_documentsBase from the emptiness test to the copy handed back.
std::mutex g_mutex;
COVStringW g_documentsBase;

void MakeFolder(const COVStringW& path) { FS::CreateDirectoryW(u"OSRoot:" + path); }

}  // namespace

namespace GlobalData {

COVStringW GetDocumentsBase() {
  std::lock_guard<std::mutex> l(g_mutex);
  if (g_documentsBase.IsEmpty()) {
    WCHAR buf[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, buf)) && buf[0]) {
      COVStringW base = buf;
      // buf[0] was tested, so there is a last character. "/home/u/Documents" becomes
      // "/home/u/Documents/Orvane Files/", with one separator whether or not the folder came with
      // its own.
      if (base[base.GetLength() - 1] != u'/') base += u"/";
      g_documentsBase = base + u"Orvane Files/";
    }
  }
  return g_documentsBase;
}

COVStringW GetGlobalRoot() {
  COVStringW base = GetDocumentsBase();
  if (base.IsEmpty()) return base;
  COVStringW root = base + u"All Users" + u"/CirrolaDisk/";
  MakeFolder(root);
  return root;
}

COVStringW GetGlobalPublic() {
  COVStringW base = GetDocumentsBase();
  if (base.IsEmpty()) return base;
  COVStringW pub = base + u"All Users/";
  MakeFolder(pub);
  return pub;
}

void SetupGlobalData() {
  COVStringW root = GetGlobalRoot();
  COVStringW pub = GetGlobalPublic();
  FS::AddFileSystem(FS::OVFS_FOLDER, root, u"GlobalDataRoot:", 0, 0, 1);
  FS::AddFileSystem(FS::OVFS_FOLDER, pub, u"GlobalDataPublic:", 0, 0, 1);
  FS::AddFileSystem(FS::OVFS_REGISTRY_FILE, root + u"Registry.db", u"GlobalDataRegistry:", 0, 1, 1);
  FS::AddFileSystem(FS::OVFS_FOLDER, root + u"Misc", u"GlobalDataMisc:", 0, 1, 1);
  IOVCore* core = nullptr;
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) return;
  IOVGlobalRegistry* registry = nullptr;
  if (SUCCEEDED(core->GetService(SID_OVGlobalRegistry, IID_IOVGlobalRegistry, reinterpret_cast<void**>(&registry))) &&
      registry) {
    registry->SetGlobalRegistry(u"GlobalDataRegistry:", u"GlobalDataPubRegistry:");
    registry->Release();
  }
  core->Release();
}

}  // namespace GlobalData
