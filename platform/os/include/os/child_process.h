#pragma once
// Runs a program with an argument vector, never through a shell, so no
// argument text can change what is run.
#include <string>
#include <vector>

namespace os {

struct child_result {
  bool started = false;  // the program could be started
  int exit_code = -1;    // its exit status; -1 when it did not exit normally
  std::string output;    // its standard output, when captured
  std::string error;     // why it could not be started or waited for
};

// Starts argv[0] (looked up in PATH when it has no slash) with the given
// arguments, standard input from /dev/null, and waits for it to end.
// Standard output is captured when `capture_output` is set, otherwise the
// child shares the caller's.
child_result run_child(const std::vector<std::string>& argv, bool capture_output);
// The same with `environment` ("NAME=value" entries) added to the caller's
// environment, replacing variables of the same names.
child_result run_child(const std::vector<std::string>& argv, bool capture_output,
                       const std::vector<std::string>& environment);

// The full path of an executable found in PATH (or `name` itself when it
// holds a slash and is executable); "" when there is none.
std::string find_program(const std::string& name, const char* path_variable = nullptr);

}  // namespace os
