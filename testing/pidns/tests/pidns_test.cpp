// The PID namespace main: tests run in a namespace of their own, and the
// program leaves nothing of the test environment behind.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <test_support/requires.h>
#include <test_support/scratch_folder.h>

namespace fs = std::filesystem;

namespace {

TEST(PidNamespace, OtherProcess) {
  const char* out = ::getenv("PIDNS_REPORT");
  if (!out) GTEST_SKIP() << "the peer of PidNamespace's tests";
  std::ofstream(out) << ::getpid() << "\n" << (::getenv("DS_WINDOWS_ROOT") ? ::getenv("DS_WINDOWS_ROOT") : "") << "\n";
}

// A copy of this program started as ctest starts it: its tests see a PID
// namespace of their own, and once it ended its temporary folder holds
// nothing it made.
TEST(PidNamespace, AProgramRunsItsTestsInANamespaceAndLeavesNoFolder) {
  if (::geteuid() != 0) TEST_SKIP_MISSING("root (CAP_SYS_ADMIN) for PID namespaces");
  const test_support::scratch_folder report("pidns-report"), tmp("pidns-tmp");
  const std::string out = report.file("copy.txt");
  const std::string command = "env -u DS_TEST_PID_NAMESPACE -u DS_TEST_ENVIRONMENT TMPDIR=" + tmp.path() +
                              " PIDNS_REPORT=" + out + " /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=PidNamespace.OtherProcess >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  std::string pid, root;
  std::getline(in, pid);
  std::getline(in, root);
  EXPECT_EQ(pid, "2") << "the tests' process is the namespace's second";
  EXPECT_EQ(root.rfind(tmp.path() + "/ds-env-", 0), 0u) << root;
  std::string left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left += e.path().filename().string() + " ";
  EXPECT_EQ(left, "");
}

}  // namespace
