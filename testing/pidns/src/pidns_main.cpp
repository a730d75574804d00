// Runs the program's tests in a new PID namespace with its own /proc when
// the program may create one (as root), else as they are. The namespace's
// first process only reaps orphans and waits for the tests, which run in
// its child (the sanitizers cannot stop the threads of a namespace's first
// process); when it ends, every process the tests left behind ends too.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "test_support/test_environment.h"

namespace {

constexpr const char* kInsideVariable = "DS_TEST_PID_NAMESPACE";
volatile sig_atomic_t gChild = 0;

int RunTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The namespace's first process ignores signals it has no handler for, so a
// stop asked of the outer process ends it outright.
void Forward(int) {
  if (gChild > 0) kill(gChild, SIGKILL);
  _exit(128 + SIGTERM);
}

// Waits for `child`, reaping every other process that ends meanwhile; its
// exit status as a shell gives it.
int WaitFor(pid_t child) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return 2;
    if (pid == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

bool Listing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (Listing(argc, argv) || geteuid() != 0 || std::getenv(kInsideVariable) || unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
    return RunTests(argc, argv);
  const pid_t child = fork();
  if (child < 0) return RunTests(argc, argv);
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setenv(kInsideVariable, "1", 1);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      std::fprintf(stderr, "cannot mount /proc of the test PID namespace: %s\n", std::strerror(errno));
      _exit(2);
    }
    const pid_t tests = fork();
    if (tests < 0) _exit(2);
    if (tests == 0) std::exit(RunTests(argc, argv));
    _exit(WaitFor(tests));
  }
  gChild = child;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, Forward);
  // No exit handlers: this process ran no test, and a leak check would try
  // to start its helper in the namespace that has ended. The folder of the
  // test environment, which this process made before main, goes by hand.
  const int status = WaitFor(child);
  test_support::remove_test_environment();
  _exit(status);
}
