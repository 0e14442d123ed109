// The configuration center's default folder in its POSIX sense: candidate
// folders in a temporary folder, judged against mount tables that the test
// writes in the format of /proc/self/mounts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "corekit/config/config_center.h"
#include "corekit/config/default_folder.h"
#include "temp_folder.h"

namespace {

class DefaultFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = cirrola_testing::MakeTempFolder("default-folder-");
    char real[4096];
    ASSERT_NE(realpath(made.c_str(), real), nullptr);
    root_ = real;
    for (const char* d : {"/home", "/home/user", "/data", "/net", "/usb", "/ram", "/ro", "/disk", "/disk/inner"})
      ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0) << d;
  }
  void TearDown() override {
    Kore::Singleton<Kore::CConfigCenter>::Release();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // Writes a mount table and reads it back through ReadMountTable.
  std::vector<Kore::MountEntry> Table(const std::string& lines) {
    const std::string path = root_ + "/mounts";
    std::ofstream(path, std::ios::trunc) << lines;
    return Kore::ReadMountTable(path.c_str());
  }
  std::string Line(const char* device, const std::string& dir, const char* type, const char* options = "rw") {
    return std::string(device) + " " + root_ + dir + " " + type + " " + options + " 0 0\n";
  }
  COVStringW W(const std::string& s) { return COVStringW(UTF8, s.c_str()); }

  std::string root_;
};

}  // namespace

TEST_F(DefaultFolderTest, MountTableIsReadInOrderWithEscapes) {
  ASSERT_EQ(mkdir((root_ + "/with space").c_str(), 0755), 0);
  const auto t = Table("/dev/vdz / ext4 rw,relatime 0 0\n"
                       "server:/export " + root_ + "/with\\040space nfs4 ro,vers=4.2 0 0\n"
                       "# a comment\n"
                       "tmpfs /run tmpfs rw,nosuid 0 0\n");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].device, "/dev/vdz");
  EXPECT_EQ(t[0].mountPoint, "/");
  EXPECT_EQ(t[0].fsType, "ext4");
  EXPECT_EQ(t[0].options, "rw,relatime");
  EXPECT_EQ(t[0].removable, 0);  // no such device
  EXPECT_EQ(t[1].mountPoint, root_ + "/with space");
  EXPECT_EQ(t[1].fsType, "nfs4");
  EXPECT_EQ(t[2].mountPoint, "/run");
  EXPECT_TRUE(Kore::ReadMountTable((root_ + "/no-such-table").c_str()).empty());
  // The process's own table has a root.
  const auto own = Kore::ReadMountTable();
  ASSERT_NE(Kore::FindMountOf(own, "/"), nullptr);
}

TEST_F(DefaultFolderTest, FileSystemKinds) {
  struct Case {
    const char* type;
    int fixed;
  } cases[] = {{"ext4", 1},  {"xfs", 1},     {"btrfs", 1}, {"overlay", 1}, {"vfat", 1},   {"fuseblk", 1},
               {"nfs", 0},   {"nfs4", 0},    {"cifs", 0},  {"fuse.sshfs", 0}, {"tmpfs", 0}, {"ramfs", 0},
               {"proc", 0},  {"iso9660", 0}, {"squashfs", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(Kore::IsFixedFileSystemType(c.type), c.fixed) << c.type;
}

TEST_F(DefaultFolderTest, FirstSuitableCandidateInOrder) {
  const std::string table = Line("/dev/vdz", "", "ext4") + Line("server:/x", "/net", "nfs") +
                            Line("tmpfs", "/ram", "tmpfs") + Line("/dev/vdy", "/ro", "ext4", "ro,relatime") +
                            Line("/dev/vdx", "/disk", "xfs", "rw,noatime");
  auto mounts = Table(table);
  // A removable stick, as sysfs would say for its device.
  Kore::MountEntry usb;
  usb.device = "/dev/sdz1";
  usb.mountPoint = root_ + "/usb";
  usb.fsType = "vfat";
  usb.options = "rw";
  usb.removable = 1;
  mounts.push_back(usb);

  struct Case {
    std::vector<std::string> candidates;
    std::string want;  // "" none
  } cases[] = {
      {{"/home/user", "/disk"}, "/home/user"},                // the first that suits
      {{"/net", "/ram", "/usb", "/ro", "/disk"}, "/disk"},    // network, memory, removable, read-only skipped
      {{"/disk/inner"}, "/disk/inner"},                       // below a mount point
      {{"/missing", "/data"}, "/data"},                       // a folder that does not exist is skipped
      {{"/mounts"}, ""},                                      // a file is no folder
      {{"/net", "/usb"}, ""},                                 // nothing suits
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::vector<COVStringW> candidates;
    for (const std::string& s : c.candidates) candidates.push_back(W(root_ + s));
    const std::string got = Kore::ChooseDefaultFolderRoot(candidates, mounts).ToUtf8();
    EXPECT_EQ(got, c.want.empty() ? "" : root_ + c.want) << (c.candidates.empty() ? "none" : c.candidates[0]);
  }
  // A relative candidate is never taken.
  EXPECT_TRUE(Kore::ChooseDefaultFolderRoot({u"relative/folder"}, mounts).IsEmpty());
  // A folder whose only mount entry is unknown has no file system to judge.
  EXPECT_TRUE(Kore::ChooseDefaultFolderRoot({W(root_ + "/data")}, {}).IsEmpty());
  // A later mount on the same point hides the earlier one.
  auto hidden = Table(Line("/dev/vdz", "", "ext4") + Line("tmpfs", "/data", "ext4") + Line("tmpfs", "/data", "tmpfs"));
  EXPECT_TRUE(Kore::ChooseDefaultFolderRoot({W(root_ + "/data")}, hidden).IsEmpty());
}

TEST_F(DefaultFolderTest, CenterBuildsRootLocalPathAndAccount) {
  const auto mounts = Table(Line("/dev/vdz", "", "ext4") + Line("server:/x", "/net", "nfs"));
  auto* center = new Kore::CConfigCenter();
  center->SetLocalPath(u"Cirrola");
  center->SetUin(12345);
  EXPECT_EQ(center->GetDefaultFolderPath({W(root_ + "/net"), W(root_ + "/data/")}, mounts).ToUtf8(),
            root_ + "/data/Cirrola/12345");
  EXPECT_TRUE(center->GetDefaultFolderPath({W(root_ + "/net")}, mounts).IsEmpty());
  // The root folder itself as the candidate: no doubled separator.
  EXPECT_EQ(center->GetDefaultFolderPath({u"/"}, {Kore::MountEntry{"/dev/vdz", "/", "ext4", "rw", 0}}).ToUtf8(),
            "/Cirrola/12345");

  // The candidates of this machine: the home folder first.
  const char* oldHome = getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  setenv("HOME", (root_ + "/home/user").c_str(), 1);
  const auto candidates = Kore::DefaultFolderCandidates(mounts);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].ToUtf8(), root_ + "/home/user");
  EXPECT_EQ(candidates[1].ToUtf8(), root_ + "");
  EXPECT_EQ(candidates[2].ToUtf8(), root_ + "/net");
  // Without injection the path lies on a fixed file system of this machine
  // when there is one (the home folder lies on the test's temporary disk).
  const std::string own = center->GetDefaultFolderPath().ToUtf8();
  if (!own.empty()) {
    EXPECT_EQ(own.substr(own.size() - std::string("/Cirrola/12345").size()), "/Cirrola/12345");
  }
  if (oldHome) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}
