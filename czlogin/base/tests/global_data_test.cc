// The global data folders below the documents folder and their names in the
// platform file system.
#include <string>

#include "czlogin/base/global_data.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVFile.h"
#include "test_support.h"
#include "win/unknown.h"
#include "win/utf.h"

namespace {

class GlobalFolders : public SkeletonTest {};

// Records the names the global registry service is given.
class GlobalRegistry : public IOVGlobalRegistry {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = (riid == IID_IUnknown || riid == IID_IOVGlobalRegistry) ? this : nullptr;
    if (*ppv) AddRef();
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT SetGlobalRegistry(LPCWSTR a, LPCWSTR b) override {
    names = COVStringW(a).ToUtf8() + " " + COVStringW(b).ToUtf8();
    return S_OK;
  }
  ULONG refs = 1;
  std::string names;
};

TEST_F(GlobalFolders, FoldersFromTheDocumentsFolderAndTheirNames) {
  // The documents folder as user-dirs.dirs names it (created when missing).
  Write(root_ + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  std::string docs = root_ + "/home/Dokumente";
  EXPECT_FALSE(Exists(docs));
  std::string base = docs + "/Orvane Files/";
  EXPECT_EQ(GlobalData::GetDocumentsBase().ToUtf8(), base);
  EXPECT_TRUE(Exists(docs));
  // Kept for the process: a later change of the setting is not seen.
  Write(root_ + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Other\"\n");
  EXPECT_EQ(GlobalData::GetDocumentsBase().ToUtf8(), base);

  GlobalRegistry service;
  IOVCore* core = nullptr;
  Util::Core::GetPlatformCore(&core);
  core->RegisterService(SID_OVGlobalRegistry, &service);
  GlobalData::SetupGlobalData();
  core->RegisterService(SID_OVGlobalRegistry, nullptr);
  core->Release();
  EXPECT_EQ(service.names, "GlobalDataRegistry: GlobalDataPubRegistry:");
  EXPECT_EQ(service.refs, 1u);

  std::string root = base + "All Users/CirrolaDisk/";
  EXPECT_EQ(GlobalData::GetGlobalRoot().ToUtf8(), root);
  EXPECT_EQ(GlobalData::GetGlobalPublic().ToUtf8(), base + "All Users/");
  EXPECT_TRUE(Exists(root));
  EXPECT_TRUE(Exists(root + "Misc"));  // made by its registration
  struct Case {
    const char16_t* vpath;
    std::string posix;
  } cases[] = {
      {u"GlobalDataRoot:Record.ini", root + "Record.ini"},
      {u"GlobalDataPublic:x", base + "All Users/x"},
      {u"GlobalDataRegistry:", root + "Registry.db"},
      {u"GlobalDataMisc:a/b", root + "Misc/a/b"},
  };
  for (const auto& c : cases) {
    std::string p;
    EXPECT_TRUE(FS::ResolvePath(c.vpath, &p)) << Utf16ToUtf8(c.vpath);
    EXPECT_EQ(p, c.posix);
    EXPECT_TRUE(FS::IsFileSystemFile(c.vpath));
  }
  // Files are written below the names.
  IOVFile* f = nullptr;
  ASSERT_EQ(FS::CreateFileW(u"GlobalDataMisc:note.txt", FS::OVFILE_WRITE | FS::OVFILE_CREATE, &f), S_OK);
  f->Write("x", 1, nullptr);
  f->Release();
  EXPECT_EQ(Read(root + "Misc/note.txt"), "x");
}

}  // namespace
