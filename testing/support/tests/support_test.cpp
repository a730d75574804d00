// The tests' own helpers: the scratch folder, the program look-up, the
// spawned program, and the scan of a ctest run for skips that lacked what
// the machine should have.
#include <test_support/requires.h>
#include <test_support/scratch_folder.h>
#include <test_support/spawned_program.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <map>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the scope, restoring it after.
class env_var {
 public:
  env_var(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) had_ = true, old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~env_var() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(scratch_folder, each_is_fresh_and_goes_with_everything_in_it) {
  std::string first_path, second_path;
  {
    const test_support::scratch_folder first("support"), second("support");
    first_path = first.path();
    second_path = second.path();
    EXPECT_NE(first_path, second_path);
    EXPECT_TRUE(fs::is_directory(first_path));
    EXPECT_TRUE(fs::is_empty(first_path));
    EXPECT_EQ(fs::path(first_path).filename().string().rfind("support-", 0), 0u) << first_path;
    EXPECT_EQ(first.file("a/b.txt"), first_path + "/a/b.txt");
    // A read-only folder with a file in it does not keep the folder alive
    // (for a user other than root, whom permissions do not stop).
    fs::create_directories(first.file("locked"));
    std::ofstream(first.file("locked/f.txt")) << "x";
    ASSERT_EQ(::chmod(first.file("locked").c_str(), 0500), 0);
  }
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_FALSE(fs::exists(second_path));
}

TEST(scratch_folder, lies_under_tmpdir_and_a_move_hands_it_over) {
  const test_support::scratch_folder outer("outer");
  std::string inner_path;
  {
    const env_var tmpdir("TMPDIR", outer.path());
    test_support::scratch_folder inner("inner");
    inner_path = inner.path();
    EXPECT_EQ(fs::path(inner_path).parent_path(), fs::path(outer.path()));
    test_support::scratch_folder taken(std::move(inner));
    EXPECT_EQ(taken.path(), inner_path);
    EXPECT_TRUE(inner.path().empty());
  }
  EXPECT_FALSE(fs::exists(inner_path));
  EXPECT_TRUE(fs::is_directory(outer.path()));
}

// A spawned program reads end of input at once, writes into its file, sees
// the given variable in place of the caller's, and ends with its status or
// 128 + the signal that killed it.
TEST(spawned_program, says_into_its_file_and_ends_with_its_status_or_signal) {
  const test_support::scratch_folder dir("spawn");
  const env_var mine("DS_SPAWN_PROBE", "caller's");
  const pid_t sh = test_support::spawn_program(
      {"/bin/sh", "-c", "read line || echo eof; echo \"$DS_SPAWN_PROBE\"; env | grep -c ^DS_SPAWN_PROBE=; exit 3"},
      dir.file("said.txt"), {"DS_SPAWN_PROBE=given"});
  ASSERT_GT(sh, 0);
  EXPECT_EQ(test_support::wait_program(sh), 3);
  std::stringstream said;
  said << std::ifstream(dir.file("said.txt")).rdbuf();
  EXPECT_EQ(said.str(), "eof\ngiven\n1\n");

  const pid_t sleeper = test_support::spawn_program({"/bin/sleep", "30"}, dir.file("sleep.txt"));
  ASSERT_GT(sleeper, 0);
  ::kill(sleeper, SIGKILL);
  EXPECT_EQ(test_support::wait_program(sleeper), 128 + SIGKILL);

  EXPECT_EQ(test_support::spawn_program({dir.file("no-such-program")}, dir.file("none.txt")), -1);
  EXPECT_EQ(test_support::wait_program(-1), -1);
}

TEST(requires, programs_are_found_on_the_path_unless_hidden) {
  EXPECT_TRUE(test_support::have_program("sh"));
  EXPECT_FALSE(test_support::have_program("no-such-program-here"));
  {
    const env_var hide("DS_TEST_HIDE", "tshark,sh");
    EXPECT_FALSE(test_support::have_program("sh"));
    EXPECT_TRUE(test_support::have_program("env"));
  }
  // A program outside the folders of PATH is not found.
  const env_var path("PATH", "/nonexistent");
  EXPECT_FALSE(test_support::have_program("sh"));
}

// Runs the skip scan on a ctest JUnit file; its exit status and stderr.
struct scan {
  int status;
  std::string text;
};
scan run_scan(const test_support::scratch_folder& folder, const std::string& junit) {
  std::ofstream(folder.file("junit.xml")) << junit;
  const std::string command =
      std::string("python3 '") + CHECK_SKIPS + "' '" + folder.file("junit.xml") + "' 2>'" + folder.file("err") + "'";
  const int raw = std::system(command.c_str());
  std::ifstream in(folder.file("err"));
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

// Cases as ctest writes them: a pass, a skip for lack of a program, a plain skip.
const char* const kPassed = R"(<testcase name="a.passes" status="run"><system-out>[ OK ]</system-out></testcase>)";
const char* const kLacking = R"(<testcase name="b.captures" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
<system-out>[ RUN      ] b.captures
x.cpp:3: Skipped
requires: tshark
[  SKIPPED ] b.captures (1 ms)</system-out></testcase>)";
const char* const kPlain = R"(<testcase name="c.peer" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
<system-out>x.cpp:9: Skipped
a build this machine cannot make</system-out></testcase>)";

std::string suite(const std::string& cases) { return "<testsuite>" + cases + "</testsuite>"; }

TEST(check_skips, a_skip_for_lack_of_a_program_fails_the_run_by_name) {
  const test_support::scratch_folder folder("check-skips");
  const scan with = run_scan(folder, suite(std::string(kPassed) + kLacking + kPlain));
  EXPECT_EQ(with.status, 1) << with.text;
  EXPECT_NE(with.text.find("b.captures: requires tshark"), std::string::npos) << with.text;
  EXPECT_EQ(with.text.find("c.peer"), std::string::npos) << with.text;
  EXPECT_EQ(with.text.find("a.passes"), std::string::npos) << with.text;

  const scan without = run_scan(folder, suite(std::string(kPassed) + kPlain));
  EXPECT_EQ(without.status, 0) << without.text;
  EXPECT_TRUE(without.text.empty()) << without.text;

  const scan unreadable = run_scan(folder, "<testsuite>");
  EXPECT_EQ(unreadable.status, 2) << unreadable.text;
}

// The names a copy of this test program was given for what the machine
// shares, run with `settings` (for env: "-u NAME" first, then "NAME=value"), and
// whether the folder of each outlived the copy.
struct environment_report {
  std::map<std::string, std::string> names;
  bool folders_left = false;
};
const char* const kSharedNames[] = {"USBSIEVE_SOCKET", "NDIS_DEVICE_DIR", "DS_WINDOWS_ROOT"};
environment_report environment_of_a_copy(const test_support::scratch_folder& folder,
                                         const std::vector<std::string>& settings) {
  const std::string out = folder.file("environment.txt");
  std::string command = "env";
  for (const std::string& s : settings) command += " " + s;
  command += " ENVIRONMENT_REPORT=" + out + " /proc/" + std::to_string(::getpid()) +
             "/exe --gtest_filter=own_environment.OtherProcess >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  environment_report r;
  std::ifstream in(out);
  for (const char* name : kSharedNames) {
    std::getline(in, r.names[name]);
    const fs::path p(r.names[name]);
    if (!r.names[name].empty() && (fs::exists(p) || fs::exists(p.parent_path()))) r.folders_left = true;
  }
  return r;
}

TEST(own_environment, OtherProcess) {
  const char* out = ::getenv("ENVIRONMENT_REPORT");
  if (!out) GTEST_SKIP() << "the peer of own_environment's tests";
  std::ofstream report(out);
  for (const char* name : kSharedNames) {
    const char* value = ::getenv(name);
    report << (value ? value : "") << "\n";
  }
}

// What ctest starts: whatever the shell had (a driver installed in the
// default folders, its host serving) is replaced by a fresh folder's names.
TEST(own_environment, a_test_program_of_the_run_has_its_own_whatever_it_inherits) {
  const test_support::scratch_folder folder("own-environment");
  const std::vector<std::string> unset{"-u DS_TEST_ENVIRONMENT", "-u USBSIEVE_SOCKET", "-u NDIS_DEVICE_DIR",
                                       "-u DS_WINDOWS_ROOT"};
  std::vector<std::string> machine{"-u DS_TEST_ENVIRONMENT", "USBSIEVE_SOCKET=/run/usbsieve/driver",
                                   "NDIS_DEVICE_DIR=/run/ndis", "DS_WINDOWS_ROOT=/root/.local/state/ds-windows"};
  const environment_report first = environment_of_a_copy(folder, unset), second = environment_of_a_copy(folder, unset),
                           given = environment_of_a_copy(folder, machine);
  for (const auto& r : {first, second, given}) {
    const fs::path socket = r.names.at("USBSIEVE_SOCKET");
    EXPECT_EQ(socket.filename(), "driver") << socket;
    const fs::path own = socket.parent_path().parent_path();
    EXPECT_EQ(own.filename().string().rfind("ds-env-", 0), 0u) << own;
    EXPECT_EQ(fs::path(r.names.at("NDIS_DEVICE_DIR")).parent_path(), own);
    EXPECT_EQ(fs::path(r.names.at("DS_WINDOWS_ROOT")).parent_path(), own);
    EXPECT_FALSE(r.folders_left) << own;
  }
  EXPECT_NE(first.names, second.names);
  EXPECT_NE(first.names, given.names);
}

// A copy that a test starts keeps the names that test chose, and gets its
// own for the ones left unset.
TEST(own_environment, a_test_program_a_test_starts_keeps_the_names_it_was_given) {
  const test_support::scratch_folder folder("own-environment");
  const environment_report r = environment_of_a_copy(
      folder, {"-u DS_WINDOWS_ROOT", "DS_TEST_ENVIRONMENT=1", "USBSIEVE_SOCKET=/x/given", "NDIS_DEVICE_DIR=/x/dev"});
  EXPECT_EQ(r.names.at("USBSIEVE_SOCKET"), "/x/given");
  EXPECT_EQ(r.names.at("NDIS_DEVICE_DIR"), "/x/dev");
  const fs::path root = r.names.at("DS_WINDOWS_ROOT");
  EXPECT_EQ(root.parent_path().filename().string().rfind("ds-env-", 0), 0u) << root;
  EXPECT_FALSE(fs::exists(root.parent_path())) << root;
}

// This program's own names point into folders that exist: a driver's host
// started with them serves there.
TEST(own_environment, this_program_runs_on_folders_of_its_own) {
  for (const char* name : {"NDIS_DEVICE_DIR", "DS_WINDOWS_ROOT"}) {
    const char* value = ::getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_TRUE(fs::is_directory(value)) << value;
  }
  const char* socket = ::getenv("USBSIEVE_SOCKET");
  ASSERT_NE(socket, nullptr);
  EXPECT_TRUE(fs::is_directory(fs::path(socket).parent_path())) << socket;
}

}  // namespace
