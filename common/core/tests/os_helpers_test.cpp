/*
 * Checks the helpers that reach out to the desktop: opening a web address, asking for a file and
 * naming a file by time. No real browser or dialog is used: the tests point PATH at nothing or at
 * a small script, so what would be launched can be controlled and logged. These environment
 * changes last for the whole process, which is why the dialog fixture sets all it needs again for
 * each test.
 */
#include "core/os_helpers.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace {

TEST(OpenUrl, AddressPattern) {
  // The host must end in a dot and at least two letters, so "a.b.c" and the numeric address fail.
  // A colon needs digits after it, and a query is accepted only after a slash: "example.com?x"
  // fails where "/a/b?q=1" passes.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true},
      {"HTTP://Docs.Example.ORG:8080/a/b?q=1&r=%20#top", true},
      {"https://sub-1.example.co/", true},
      {"example.com", false},
      {"ftp://example.com", false},
      {"https://192.168.0.1/", false},
      {"https://example.com/a b", false},
      {"https://example.c", false},
      {"https://example.com:/x", false},
      {"https://-x/", false},
      {"https://example.com\n", false},
      {"https://example.com/a\tb", false},
      {"https://a.b.c", false},
      {"https://example.com.", false},
      {"https://.example.com", false},
      {"https://example.com:80", true},
      {"https://example.com?x", false},
      {"https://ex_ample.com", false},
  };
  for (const auto& [url, valid] : cases) EXPECT_EQ(kv2::is_valid_url(url), valid) << url;
}

TEST(OpenUrl, Failures) {
  try {
    kv2::open_url("javascript:alert(1)");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The URL provided is not valid: javascript:alert(1)");
  }
  // A null address is a runtime_error, not the invalid_argument of a malformed one; neither type
  // derives from the other.
  EXPECT_THROW(kv2::open_url(nullptr), std::runtime_error);
  // No opener in PATH: the shell-free launch fails and is reported.
  ::setenv("PATH", "/nonexistent", 1);
  try {
    kv2::open_url("https://example.com");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed opening URL");
  }
}

// A stand-in zenity in PATH that logs its arguments and answers.
class FileDialogOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string zenity = dir_.file("zenity");
    // The script appends each argument to "log" on a line of its own. It exits with 1 if a file
    // named "cancel" exists, and otherwise prints a path as the user's choice.
    temp_folder::write(zenity, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + dir_.file("log") +
                                   "'; done\n[ -f '" + dir_.file("cancel") + "' ] && exit 1\necho /picked/file.json\n");
    ::chmod(zenity.c_str(), 0755);
    ::setenv("PATH", (dir_.path() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
  }
  std::string log() const { return temp_folder::read(dir_.file("log")); }
  temp_folder dir_;
};

TEST_F(FileDialogOpen, PassesFilterAndDefaultPath) {
  // Parts are separated by NUL: first the description, then the patterns. The literal's own final
  // NUL follows the written one, so an empty part ends the list.
  const char filter[] = "JavaScript Object Notation (JSON)\0*.json\0*.JSON\0";
  const char* path = kv2::file_dialog_open(kv2::file_dialog_save_mode, filter, "/home/ada\\", "run.json");
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "/picked/file.json");
  // The backslash stays part of the folder name, so a slash is still added before "run.json". The
  // two patterns are joined with a blank behind the description.
  EXPECT_EQ(log(),
            "--file-selection\n--title=Save File\n--save\n--confirm-overwrite\n--filename=/home/ada\\/run.json\n"
            "--file-filter=JavaScript Object Notation (JSON) | *.json *.JSON\n");
}

TEST_F(FileDialogOpen, DefaultsAndOutcomes) {
  const char description_only[] = "XML file\0";
  EXPECT_NE(kv2::file_dialog_open(kv2::file_dialog_open_mode, description_only, nullptr, "a.xml"), nullptr);
  // A description without a pattern gives no filter argument, and without a folder the name is
  // passed alone.
  EXPECT_EQ(log(), "--file-selection\n--title=Open File\n--filename=a.xml\n");

  EXPECT_EQ(kv2::file_dialog_open(3, nullptr, nullptr, nullptr), nullptr);
  temp_folder::write(dir_.file("cancel"), "");
  // The "cancel" file now makes the script exit with 1, which counts as the user's choice and not
  // as a failure.
  EXPECT_EQ(kv2::file_dialog(kv2::file_dialog_open_mode, nullptr, "/x", nullptr).outcome,
            os::dialog_outcome::cancelled);
  ::unsetenv("DISPLAY");
  // Without DISPLAY the outcome is "unavailable", even though "cancel" is still there. The plain
  // call below reduces such outcomes to null.
  EXPECT_EQ(kv2::file_dialog(kv2::file_dialog_open_mode, nullptr, nullptr, nullptr).outcome,
            os::dialog_outcome::unavailable);
  EXPECT_EQ(kv2::file_dialog_open(kv2::file_dialog_open_mode, nullptr, nullptr, nullptr), nullptr);
}

TEST(TimestampedName, Layout) {
  const std::string name = kv2::get_timestamped_file_name();
  // Eight digits, an underscore and six digits make 15. The check is fatal because name[8] is read
  // next.
  ASSERT_EQ(name.size(), 15u);
  EXPECT_EQ(name[8], '_');
  for (size_t i = 0; i < name.size(); ++i)
    if (i != 8) {
      // The cast is needed because isdigit() is undefined for negative char values.
      EXPECT_TRUE(isdigit(static_cast<unsigned char>(name[i]))) << name;
    }
}

}  // namespace
