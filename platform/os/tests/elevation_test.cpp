// The elevated re-start: the prompt's answers, the token an elevated child
// holds only while it runs, and what a declined or impossible start gives.
#include "os/atomic_file.h"
#include "os/elevation.h"
#include "os/win_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Elevation : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("elevation-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_ + "/uac");
    // A child that reports whether it is elevated (by its exit status 10)
    // and keeps its token for the parent to try afterwards.
    child_ = root_ + "/child.sh";
    std::ofstream(child_) << "#!/bin/sh\nprintf '%s' \"$DS_WINDOWS_ELEVATED\" > '" << root_ << "/token'\n"
                          << "[ -f '" << root_ << "/uac/tokens/'\"$DS_WINDOWS_ELEVATED\" ] && exit 10\nexit 3\n";
    fs::permissions(child_, fs::perms::owner_all);
  }
  void TearDown() override {
    ::unsetenv("DS_WINDOWS_ELEVATED");
    fs::remove_all(root_);
  }
  std::string root_, child_;
};

TEST_F(Elevation, AnswersDecideAndTheTokenLivesWithTheChild) {
  ASSERT_TRUE(os::write_file_atomic(root_ + "/uac/answers", "yes\nno\n"));
  struct row {
    const char* what;
    std::string program;
    std::uint32_t error;
    int exit_code;
  } const rows[] = {
      {"accepted: the child runs elevated", child_, os::win32::success, 10},
      {"declined", child_, os::win32::cancelled, -1},
      {"no answer waiting", child_, os::win32::cancelled, -1},
      {"no such program: no prompt", root_ + "/missing", os::win32::file_not_found, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const os::elevated_run run = os::run_elevated(root_, r.program, {"--enable_metadata"});
    EXPECT_EQ(run.error, r.error);
    EXPECT_EQ(run.exit_code, r.exit_code);
  }
  EXPECT_EQ(read(root_ + "/uac/shown"), child_ + "\t--enable_metadata\n" +
                                            child_ + "\t--enable_metadata\n" + child_ + "\t--enable_metadata\n");

  // The token of the finished child no longer counts; neither does a made-up one.
  const std::string token = read(root_ + "/token");
  ASSERT_EQ(token.size(), 32u);
  EXPECT_FALSE(os::is_elevated(root_));
  ::setenv("DS_WINDOWS_ELEVATED", token.c_str(), 1);
  EXPECT_FALSE(os::is_elevated(root_));
  ASSERT_TRUE(os::write_file_atomic(root_ + "/uac/tokens/" + token, ""));
  EXPECT_TRUE(os::is_elevated(root_));
  ::setenv("DS_WINDOWS_ELEVATED", "../../child.sh", 1);
  EXPECT_FALSE(os::is_elevated(root_));
}

}  // namespace
