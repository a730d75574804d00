#include "os/services.h"

#include "os/atomic_file.h"
#include "os/win_status.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace os {

namespace {

// The process's state letter and start time (clock ticks after boot) from
// /proc/<pid>/stat; false when there is no such process.
bool process_stat(int pid, char& state, unsigned long long& start) {
  std::string text;
  if (pid <= 0 || !read_file("/proc/" + std::to_string(pid) + "/stat", text)) return false;
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream in(text.substr(close + 1));
  std::string field;
  in >> state;
  for (int i = 4; i < 22 && in >> field; ++i) {
  }
  return static_cast<bool>(in >> start);
}

// Alive: neither gone nor a zombie that nobody reaped yet.
bool alive(int pid, unsigned long long start) {
  char state = 0;
  unsigned long long now = 0;
  if (!process_stat(pid, state, now) || now != start) return false;
  if (state != 'Z' && state != 'X') return true;
  waitpid(pid, nullptr, WNOHANG);  // ours: reaped here
  return false;
}

bool valid_name(const std::string& name) {
  return !name.empty() && name.find_first_of("/\n") == std::string::npos && name[0] != '.';
}

}  // namespace

services::services(std::string root) : root_(std::move(root)) {}

std::string services::path(const std::string& name, const char* suffix) const {
  return root_ + "/services/" + name + suffix;
}

std::string services::log_path(const std::string& name) const { return path(name, ".log"); }

bool services::exists(const std::string& name) const {
  std::error_code ec;
  return valid_name(name) && std::filesystem::exists(path(name, ".service"), ec);
}

std::uint32_t services::create(const std::string& name, const std::vector<std::string>& argv) const {
  if (!valid_name(name) || argv.empty()) return win32::invalid_parameter;
  if (exists(name)) return win32::service_exists;
  std::string text;
  for (const auto& a : argv) {
    if (a.find('\n') != std::string::npos) return win32::invalid_parameter;
    text += a + "\n";
  }
  std::error_code ec;
  std::filesystem::create_directories(root_ + "/services", ec);
  return write_file_atomic(path(name, ".service"), text) ? win32::success : win32::access_denied;
}

std::uint32_t services::remove(const std::string& name) const {
  if (!exists(name)) return win32::service_does_not_exist;
  std::error_code ec;
  return std::filesystem::remove(path(name, ".service"), ec) ? win32::success : win32::access_denied;
}

int services::running_pid(const std::string& name) const {
  std::string text;
  if (!valid_name(name) || !read_file(path(name, ".pid"), text)) return 0;
  std::istringstream in(text);
  int pid = 0;
  unsigned long long start = 0;
  if (!(in >> pid >> start)) return 0;
  return alive(pid, start) ? pid : 0;
}

std::uint32_t services::start(const std::string& name, unsigned timeout_ms, int* exit_code) const {
  std::string text;
  if (!exists(name) || !read_file(path(name, ".service"), text)) return win32::service_does_not_exist;
  if (running_pid(name)) return win32::service_already_running;
  std::vector<std::string> argv;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) argv.push_back(line);
  if (argv.empty()) return win32::service_does_not_exist;

  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return win32_from_errno(errno);
  // The child's end goes to descriptor 3, above which nothing of ours stays open.
  const int child_end = fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
  close(ready[1]);
  if (child_end < 0) {
    close(ready[0]);
    return win32_from_errno(errno);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = log_path(name);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_adddup2(&fa, child_end, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string ready_entry = std::string(service_ready_variable) + "=3";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, ready_entry.c_str(), std::strlen(service_ready_variable) + 1) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(ready_entry.c_str()));
  env.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &fa, &attr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(child_end);
  if (spawned != 0) {
    close(ready[0]);
    return win32_from_errno(spawned);
  }

  // Running once the program writes to its descriptor; ended when the pipe
  // closes first. A signal does not shorten the wait.
  char byte = 0;
  pollfd p{ready[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int polled;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    polled = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (polled >= 0 || errno != EINTR) break;
  }
  ssize_t got = 0;
  if (polled == 1) {
    do got = read(ready[0], &byte, 1);
    while (got < 0 && errno == EINTR);
  }
  const bool running = got == 1;
  close(ready[0]);
  if (!running) {
    if (polled != 1) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return polled == 1 ? win32::service_specific_error : win32::service_request_timeout;
  }
  char state = 0;
  unsigned long long begun = 0;
  if (!process_stat(pid, state, begun) ||
      !write_file_atomic(path(name, ".pid"), std::to_string(pid) + " " + std::to_string(begun) + "\n"))
    return win32::access_denied;
  return win32::success;
}

std::uint32_t services::stop(const std::string& name, unsigned timeout_ms) const {
  if (!exists(name)) return win32::service_does_not_exist;
  std::string text;
  read_file(path(name, ".pid"), text);
  std::istringstream in(text);
  int pid = 0;
  unsigned long long start = 0;
  if (!(in >> pid >> start) || !alive(pid, start)) return win32::service_not_active;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (alive(pid, start)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (alive(pid, start)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::error_code ec;
      std::filesystem::remove(path(name, ".pid"), ec);
      return win32::service_request_timeout;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::error_code ec;
  std::filesystem::remove(path(name, ".pid"), ec);
  return win32::success;
}

bool report_service_running() {
  const char* text = std::getenv(service_ready_variable);
  if (!text || !*text) return false;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  unsetenv(service_ready_variable);
  if (*end || fd < 0) return false;
  const char byte = 'R';
  const bool told = write(static_cast<int>(fd), &byte, 1) == 1;
  close(static_cast<int>(fd));
  return told;
}

}  // namespace os
