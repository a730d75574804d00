#pragma once
// Administrator rights and the elevated re-start of a program (the shell's
// "runas"). There is no account control behind the stand-in: each elevation
// prompt is appended to root/uac/shown (program, a tab, the arguments), and
// the answer is the next line of root/uac/answers ("yes" or "no"), which the
// prompt consumes; with no answer waiting the prompt goes unanswered and
// counts as declined. An accepted prompt starts the program with a fresh
// elevation token in its environment (DS_WINDOWS_ELEVATED), listed under
// root/uac/tokens while the program runs: a process is an administrator only
// while it holds a listed token.
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct elevated_run {
  std::uint32_t error = 0;  // Win32: cancelled when declined, file_not_found for a missing program
  int exit_code = -1;       // the program's exit status when it ran
};

// Whether this process runs elevated.
bool is_elevated(const std::string& root);

// Asks for elevation, then starts `program` with `args` elevated and waits
// for it to end.
elevated_run run_elevated(const std::string& root, const std::string& program, const std::vector<std::string>& args);

// The full path of the running executable; "" when it cannot be read.
std::string own_executable();

}  // namespace os
