// A program that a test starts and later waits for (or kills first): its
// standard input is /dev/null and its standard output goes to a file, so
// that the test reads what it said after it ended. Started with
// posix_spawn in the calling thread's network namespace.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// Starts argv[0] (a path) with the rest as its arguments, its standard
// output written to `output` (made or emptied). `environment` ("NAME=value"
// entries) replaces the variables of the same names in the caller's
// environment. The process id, or -1 when it could not be started.
inline pid_t spawn_program(const std::vector<std::string>& argv, const std::string& output,
                           const std::vector<std::string>& environment = {}) {
  if (argv.empty()) return -1;
  std::vector<std::string> args(argv), env(environment);
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& set : environment) {
      const size_t name = set.find('=');
      if (name != std::string::npos && std::strncmp(*e, set.c_str(), name + 1) == 0) replaced = true;
    }
    if (!replaced) env.emplace_back(*e);
  }
  std::vector<char*> a, envp;
  for (auto& s : args) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for a spawned program: its exit status, 128 + the signal that ended
// it, or -1 when there is no such child.
inline int wait_program(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace test_support
