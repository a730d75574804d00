// Tests of calls that a signal interrupts: the threads of this process
// blocked in a system call, an application's own signal handler sent into
// one of them, and a Unix listener whose queue is full, so that a client's
// connect blocks until the test makes room.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "test_support/wait.h"

namespace test_support {

// The threads of this process blocked in system call `number`, of those
// whose name starts with `name`.
inline std::vector<pid_t> threads_in(long number, const std::string& name = "") {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream call(t.path() / "syscall"), comm(t.path() / "comm");
    long n = -1;
    std::string thread_name;
    call >> n;
    std::getline(comm, thread_name);
    if (n == number && thread_name.compare(0, name.size(), name) == 0)
      found.push_back(static_cast<pid_t>(std::stol(t.path().filename().string())));
  }
  return found;
}

inline bool blocked_in(pid_t tid, long number) {
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long n = -1;
  call >> n;
  return n == number;
}

// An application's own handler of SIGUSR1, installed without SA_RESTART (as
// for Ctrl-C, a timer or a child's end): a blocking call of the thread it
// interrupts fails with EINTR.
class application_signal {
 public:
  application_signal() {
    struct sigaction a {};
    a.sa_handler = [](int) { ++caught_; };
    sigemptyset(&a.sa_mask);
    sigaction(SIGUSR1, &a, &old_);
  }
  ~application_signal() { sigaction(SIGUSR1, &old_, nullptr); }
  application_signal(const application_signal&) = delete;
  application_signal& operator=(const application_signal&) = delete;
  // Into thread `tid` of this process; true once the handler has run.
  bool interrupt(pid_t tid) {
    const int before = caught_;
    if (syscall(SYS_tgkill, getpid(), tid, SIGUSR1) != 0) return false;
    return wait_for([&] { return caught_ > before; }, std::chrono::seconds(30));
  }

 private:
  static inline std::atomic<int> caught_{0};
  struct sigaction old_ {};
};

// A SOCK_SEQPACKET listener at `path` whose queue of new connections holds
// one, taken at once by a connection of its own: the next client's connect
// waits until accept_next() makes room.
class full_unix_listener {
 public:
  explicit full_unix_listener(const std::string& path) {
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    first_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || first_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 0) != 0 || ::connect(first_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::system_error(errno, std::generic_category(), "full listener at " + path);
  }
  ~full_unix_listener() {
    if (first_ >= 0) ::close(first_);
    ::close(listener_);
  }
  full_unix_listener(const full_unix_listener&) = delete;
  full_unix_listener& operator=(const full_unix_listener&) = delete;
  // Takes the queue's own connection away, then the next client's; -1 when
  // none comes within `limit`.
  int accept_next(std::chrono::milliseconds limit) {
    ::close(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    ::close(first_);
    first_ = -1;
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return -1;
    return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int listener_ = -1;
  int first_ = -1;
};

}  // namespace test_support
