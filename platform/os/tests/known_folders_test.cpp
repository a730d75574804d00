#include "os/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// A fake environment and a config folder holding an optional user-dirs.dirs.
class KnownFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/os_folders_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    vars_["HOME"] = "/home/ada";
    vars_["XDG_CONFIG_HOME"] = root_;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  os::env_lookup env() const {
    return [this](const char* name) -> const char* {
      auto it = vars_.find(name);
      return it == vars_.end() ? nullptr : it->second.c_str();
    };
  }
  void write_user_dirs(const std::string& text) { std::ofstream(root_ + "/user-dirs.dirs") << text; }

  std::string root_;
  std::map<std::string, std::string> vars_;
};

TEST_F(KnownFolders, FallsBackToHomeSubfoldersWithoutUserDirs) {
  const std::pair<os::user_folder, const char*> cases[] = {
      {os::user_folder::desktop, "/home/ada/Desktop"},
      {os::user_folder::documents, "/home/ada/Documents"},
      {os::user_folder::pictures, "/home/ada/Pictures"},
      {os::user_folder::videos, "/home/ada/Videos"},
  };
  for (const auto& [kind, expected] : cases) EXPECT_EQ(os::user_folder_path(kind, env()), expected);
}

TEST_F(KnownFolders, ReadsUserDirsFile) {
  write_user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
      "XDG_PICTURES_DIR=\"relative/ignored\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"\"\n"
      "XDG_DOCUMENTS_DIR_OTHER=\"/not/this\"\n");
  EXPECT_EQ(os::user_folder_path(os::user_folder::desktop, env()), "/home/ada/Schreibtisch");
  EXPECT_EQ(os::user_folder_path(os::user_folder::documents, env()), "/data/docs");
  EXPECT_EQ(os::user_folder_path(os::user_folder::pictures, env()), "/home/ada/Pictures");
  EXPECT_EQ(os::user_folder_path(os::user_folder::videos, env()), "/home/ada/My \"Films\"");
}

// The session's own variable wins over the file; a relative one is ignored.
TEST_F(KnownFolders, UserFolderVariablesOverrideTheFile) {
  write_user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/ada/docs/", "/srv/ada/docs"},
      {"docs", "/home/ada/Papiere"},
      {"", "/home/ada/Papiere"},
  };
  for (const auto& [value, expected] : cases) {
    vars_["XDG_DOCUMENTS_DIR"] = value;
    EXPECT_EQ(os::user_folder_path(os::user_folder::documents, env()), expected) << value;
  }
  vars_["XDG_PICTURES_DIR"] = "/srv/ada/pictures";
  EXPECT_EQ(os::user_folder_path(os::user_folder::pictures, env()), "/srv/ada/pictures");
}

TEST_F(KnownFolders, BaseFoldersHonourAbsoluteVariablesOnly) {
  EXPECT_EQ(os::config_home(env()), root_);
  vars_["XDG_CONFIG_HOME"] = "relative/config";
  EXPECT_EQ(os::config_home(env()), "/home/ada/.config");
  vars_["HOME"] = "/";
  EXPECT_EQ(os::config_home(env()), "/.config");

  EXPECT_EQ(os::temp_folder(env()), "/tmp");
  vars_["TMPDIR"] = "/var/scratch/";
  EXPECT_EQ(os::temp_folder(env()), "/var/scratch");
  vars_["TMPDIR"] = "scratch";
  EXPECT_EQ(os::temp_folder(env()), "/tmp");
}

TEST_F(KnownFolders, HomeComesFromPasswordEntryWithoutHomeVariable) {
  vars_.erase("HOME");
  const std::string home = os::home_folder(env());
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(home[0], '/');
}

}  // namespace
