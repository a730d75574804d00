// Services started and stopped by name: programs written in the shell that
// report on the descriptor they are given, end early, never report, or
// ignore the stop.
#include "os/atomic_file.h"
#include "os/services.h"
#include "os/win_status.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/services-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
  }
  void TearDown() override {
    for (const char* name : {"runs", "stubborn"}) svc().stop(name, 2000);
    fs::remove_all(root_);
  }
  os::services svc() const { return os::services(root_); }
  void add(const std::string& name, const std::string& script) {
    ASSERT_EQ(svc().create(name, {"/bin/sh", "-c", script}), os::win32::success);
  }
  std::string root_;
};

TEST_F(Services, StartWaitsForTheReportAndStopEndsTheProgram) {
  add("runs", "echo started; printf R >&3; exec sleep 30");
  EXPECT_EQ(svc().running_pid("runs"), 0);
  ASSERT_EQ(svc().start("runs", 5000), os::win32::success);
  const int pid = svc().running_pid("runs");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(getsid(pid), pid) << "a session of its own";
  EXPECT_EQ(svc().start("runs", 5000), os::win32::service_already_running);
  EXPECT_EQ(svc().running_pid("runs"), pid);
  std::string log;
  ASSERT_TRUE(os::read_file(svc().log_path("runs"), log));
  EXPECT_EQ(log, "started\n");

  EXPECT_EQ(svc().stop("runs", 5000), os::win32::success);
  EXPECT_EQ(svc().running_pid("runs"), 0);
  EXPECT_EQ(svc().stop("runs", 5000), os::win32::service_not_active);
  // Started again from the same record.
  ASSERT_EQ(svc().start("runs", 5000), os::win32::success);
  EXPECT_NE(svc().running_pid("runs"), 0);
}

TEST_F(Services, ProgramsThatDoNotReportOrDoNotStop) {
  struct Case {
    const char* what;
    const char* script;
    unsigned timeout;
    std::uint32_t status;
    int exit_code;
  } cases[] = {
      {"ends before it reports", "exit 7", 5000, os::win32::service_specific_error, 7},
      {"never reports", "exec sleep 30", 300, os::win32::service_request_timeout, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "late" + std::to_string(n++);
    add(name, c.script);
    int code = 99;
    EXPECT_EQ(svc().start(name, c.timeout, &code), c.status);
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(svc().running_pid(name), 0);
  }

  // A program that ignores SIGTERM is killed once the stop's wait ends.
  add("stubborn", "trap '' TERM; printf R >&3; exec sleep 30");
  ASSERT_EQ(svc().start("stubborn", 5000), os::win32::success);
  const int pid = svc().running_pid("stubborn");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(svc().stop("stubborn", 300), os::win32::service_request_timeout);
  EXPECT_EQ(svc().running_pid("stubborn"), 0);
}

TEST_F(Services, RecordsAndAPidThatNoLongerNamesTheService) {
  EXPECT_EQ(svc().start("none", 1000), os::win32::service_does_not_exist);
  EXPECT_EQ(svc().stop("none", 1000), os::win32::service_does_not_exist);
  EXPECT_EQ(svc().remove("none"), os::win32::service_does_not_exist);
  EXPECT_EQ(svc().create("../escape", {"/bin/true"}), os::win32::invalid_parameter);
  add("runs", "printf R >&3; exec sleep 30");
  EXPECT_EQ(svc().create("runs", {"/bin/true"}), os::win32::service_exists);
  // This very process, recorded with another start time: a reused id.
  ASSERT_TRUE(os::write_file_atomic(root_ + "/services/runs.pid", std::to_string(getpid()) + " 1\n"));
  EXPECT_EQ(svc().running_pid("runs"), 0);
  EXPECT_EQ(svc().stop("runs", 1000), os::win32::service_not_active);
  ASSERT_EQ(svc().start("runs", 5000), os::win32::success);
  EXPECT_EQ(svc().remove("runs"), os::win32::success);
  EXPECT_NE(svc().running_pid("runs"), 0) << "removing the record leaves the program running";
  kill(svc().running_pid("runs"), SIGKILL);
}

std::atomic<int> gCaught{0};

// A signal of the calling program's own (a handler without SA_RESTART) in
// the thread that waits for the service's report: the wait goes on until
// the report comes.
TEST_F(Services, ASignalWhileStartWaitsForTheReportEndsNoWait) {
  const std::string go = root_ + "/go";
  add("runs", "while [ ! -e '" + go + "' ]; do sleep 0.01; done; printf R >&3; exec sleep 30");
  struct sigaction handler {}, old {};
  handler.sa_handler = [](int) { ++gCaught; };
  sigemptyset(&handler.sa_mask);
  sigaction(SIGUSR1, &handler, &old);
  std::atomic<pid_t> tid{0};
  std::uint32_t started = 1;
  std::thread starting([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    started = svc().start("runs", 60000);
  });
  const auto blockedInPoll = [&] {
    std::ifstream call("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
    long n = -1;
    call >> n;
    return n == SYS_poll || n == SYS_ppoll;
  };
  bool waiting = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); !waiting;) {
    waiting = tid && blockedInPoll();
    if (std::chrono::steady_clock::now() > end) break;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(waiting);
  if (waiting) {
    syscall(SYS_tgkill, getpid(), tid.load(), SIGUSR1);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         gCaught == 0 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gCaught, 1);
  }
  std::ofstream{go};
  starting.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(started, os::win32::success);
  EXPECT_GT(svc().running_pid("runs"), 0);
}

}  // namespace

