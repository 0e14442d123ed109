// Util::Boot::InitPlatformGantryConfig over the platform file system:
// missing and malformed configurations fail, the package's own
// configuration loads its theme (without a display: renderer "none").
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "gantry/gantry_boot.h"
#include "gantry/gantry_dpi.h"
#include "mainstay/OVFile.h"
#include "model.h"

namespace {

TEST(GantryBoot, ConfigurationFromThePlatformPackage) {
  const std::string dir = std::string(g_get_tmp_dir()) + "/gantry_boot_" + std::to_string(getpid());
  g_mkdir_with_parents(dir.c_str(), 0700);
  setenv("GANTRY_RENDERER", "none", 1);
  unsetenv("GANTRY_TEST_HOOK");
  // No file.
  FS::MountRoot(u"platformconfig:", dir);
  EXPECT_FALSE(Util::Boot::InitPlatformGantryConfig());
  // Not XML, another root, no <Gantry>.
  for (const char* text : {"<PlatformConfig>", "<Other/>", "<PlatformConfig><Theme/></PlatformConfig>"}) {
    std::ofstream(dir + "/PlatformConfig.xml") << text;
    EXPECT_FALSE(Util::Boot::InitPlatformGantryConfig()) << text;
  }
  // An unknown renderer.
  std::ofstream(dir + "/PlatformConfig.xml") << "<PlatformConfig><Gantry renderer=\"vt100\"/></PlatformConfig>";
  unsetenv("GANTRY_RENDERER");
  EXPECT_FALSE(Util::Boot::InitPlatformGantryConfig());
  // The package's configuration.
  setenv("GANTRY_RENDERER", "none", 1);
  FS::MountRoot(u"platformconfig:", PACKAGE_CONFIG_DIR);
  ASSERT_TRUE(Util::Boot::InitPlatformGantryConfig());
  EXPECT_EQ(96u, Util::Gantry::DPI::GetDPIX());
  for (const char* state : {"loginTapButton", "loginTapButtonSelected", "BlueButton", "DisableBlueButton",
                            "SyncFrameBorder", "SyncFrameFocusBorder", "SyncComboxItem", "SelectVideoSpeedPanel",
                            "UnSelectVideoSpeedPanel", "SelectedDefStatic", "SwitchDefStatic"})
    EXPECT_EQ(1u, gantry::GlobalStyles().byName.count(state)) << state;
  EXPECT_NE(std::string::npos, gantry::DefaultFontDescription().find("WenQuanYi"));
  // A second call changes nothing.
  EXPECT_TRUE(Util::Boot::InitPlatformGantryConfig());
  unsetenv("GANTRY_RENDERER");
  (void)system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
