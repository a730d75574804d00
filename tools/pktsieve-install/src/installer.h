#pragma once
// pktsieve-install: installs and removes the packet filter driver as a
// network service component, over the system services of platform/os.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pktsieve_install {

// Exit statuses: only a completed install or uninstall is 0.
enum exit_status : int {
  exit_success = 0,
  exit_failure = 1,
  exit_usage = 2,
  exit_refused = 3,    // a process holds one of the library files
  exit_cancelled = 4,  // the user did not confirm
  exit_scan_failed = 5,
};

// The library files whose presence in any process blocks the program: the
// Windows names, then the same libraries as this platform names them.
extern const char* const library_files[12];

struct context {
  std::string state_root;   // where the system services keep their state
  std::string program_path; // this program's file
  std::FILE* out = stdout;
};

// The composed error line holds at most this many characters with its NUL.
constexpr std::size_t error_line_size = 400;

// "Error 0x...: " (for a non-zero code), the formatted text and, when the
// system has one, the system text of the code; cut to fit the line.
std::string compose_error(std::uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

int run(const std::vector<std::string>& args, const context& ctx);

}  // namespace pktsieve_install
