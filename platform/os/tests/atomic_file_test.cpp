#include "os/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/os_atomic_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  int entries() const {
    int n = 0;
    DIR* d = ::opendir(dir_.c_str());
    while (auto* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
  }
  std::string dir_;
};

TEST_F(TempDir, ReplacesContentAndLeavesNoTemporary) {
  const std::string path = dir_ + "/settings.json";
  for (const std::string& content : {std::string("first"), std::string(), std::string(200000, 'x'), std::string("a\0b", 3)}) {
    ASSERT_TRUE(os::write_file_atomic(path, content));
    std::string back;
    ASSERT_TRUE(os::read_file(path, back));
    EXPECT_EQ(back, content);
    EXPECT_EQ(entries(), 1);
  }
}

TEST_F(TempDir, FailedRenameKeepsTargetAndRemovesTemporary) {
  // A non-empty folder in the target's place makes the rename fail, even as root.
  const std::string target = dir_ + "/occupied";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_TRUE(os::write_file_atomic(target + "/inner", "keep"));
  std::string err;
  EXPECT_FALSE(os::write_file_atomic(target, "new", &err));
  EXPECT_NE(err.find("occupied"), std::string::npos);
  EXPECT_EQ(entries(), 1);
  std::string back;
  ASSERT_TRUE(os::read_file(target + "/inner", back));
  EXPECT_EQ(back, "keep");
}

TEST_F(TempDir, MissingFolderAndFileAreErrors) {
  std::string err, out;
  EXPECT_FALSE(os::write_file_atomic(dir_ + "/no/such/file", "x", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(os::read_file(dir_ + "/absent", out, &err));
}

}  // namespace
