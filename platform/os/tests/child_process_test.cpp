#include "os/child_process.h"
#include "os/url_opener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/os_child_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // A program that writes each of its arguments on a line of `log`.
  std::string recorder(int status) {
    const std::string path = dir_ + "/recorder";
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << dir_ << "/log'; done\nexit "
                        << status << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string log() const {
    std::ifstream in(dir_ + "/log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(ChildProcess, CapturesOutputAndExitStatus) {
  auto r = os::run_child({"sh", "-c", "printf 'a b'; exit 3"}, true);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "a b");

  r = os::run_child({dir_ + "/missing"}, true);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
}

TEST_F(ChildProcess, FindsProgramsInGivenPath) {
  const std::string prog = recorder(0);
  const std::string path = "/nonexistent:" + dir_;
  EXPECT_EQ(os::find_program("recorder", path.c_str()), prog);
  EXPECT_EQ(os::find_program("missing", path.c_str()), "");
  EXPECT_EQ(os::find_program(prog), prog);
}

TEST_F(ChildProcess, UrlReachesOpenerAsOneArgumentWithoutShell) {
  const std::string opener = recorder(0);
  const std::string url = "https://example.com/a;touch${IFS}" + dir_ + "/pwned&$(id)|`id`";
  EXPECT_TRUE(os::open_url(url, nullptr, opener));
  EXPECT_EQ(log(), url + "\n");
  EXPECT_NE(::access((dir_ + "/pwned").c_str(), F_OK), 0);
}

TEST_F(ChildProcess, UrlFailuresAreReported) {
  std::string error;
  EXPECT_FALSE(os::open_url("https://example.com", &error, recorder(4)));
  EXPECT_NE(error.find("status 4"), std::string::npos);
  EXPECT_FALSE(os::open_url("https://example.com", &error, dir_ + "/no-opener"));
  EXPECT_FALSE(os::open_url("--help", &error, recorder(0)));
  EXPECT_EQ(log(), "https://example.com\n");  // the option-like text never reached the opener
}

}  // namespace
