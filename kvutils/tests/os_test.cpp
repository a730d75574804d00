#include "kvutils/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using kvutils::os::special_folder;

// Each test runs in its own process (gtest_discover_tests), so the
// environment may be changed here.
TEST(SpecialFolder, FollowsXdgVariablesAndEndsInOneSlash) {
  ::setenv("HOME", "/home/grace", 1);
  ::setenv("XDG_CONFIG_HOME", "/home/grace/conf/", 1);
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(kvutils::os::get_special_folder(special_folder::app_data), "/home/grace/conf/");
  EXPECT_EQ(kvutils::os::get_special_folder(special_folder::temp), "/var/tmp/");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(kvutils::os::get_special_folder(special_folder::app_data), "/home/grace/.config/");
  // No user-dirs.dirs under /home/grace/.config: the usual fallbacks.
  EXPECT_EQ(kvutils::os::get_special_folder(special_folder::documents), "/home/grace/Documents/");
  EXPECT_EQ(kvutils::os::get_special_folder(special_folder::desktop), "/home/grace/Desktop/");
  EXPECT_THROW(kvutils::os::get_special_folder(static_cast<special_folder>(9)), std::invalid_argument);
}

TEST(SpecialFolder, PlatformNames) {
  EXPECT_EQ(kvutils::os::os_name(), "Linux");
  EXPECT_EQ(kvutils::os::platform_name().rfind("Linux", 0), 0u);
  EXPECT_TRUE(kvutils::os::stdout_handle_valid());
}
