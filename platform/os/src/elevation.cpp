#include "os/elevation.h"

#include "answer_file.h"
#include "os/atomic_file.h"
#include "os/child_process.h"
#include "os/win_status.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace os {
namespace {

namespace fs = std::filesystem;

constexpr const char* token_variable = "DS_WINDOWS_ELEVATED";
constexpr std::size_t token_bytes = 16;

bool is_token(const std::string& t) {
  return t.size() == 2 * token_bytes && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A fresh random token in hexadecimal; "" when the system has no randomness.
std::string new_token() {
  std::ifstream random("/dev/urandom", std::ios::binary);
  unsigned char bytes[token_bytes];
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(digits[b >> 4]);
    token.push_back(digits[b & 15]);
  }
  return token;
}

}  // namespace

bool is_elevated(const std::string& root) {
  const char* token = std::getenv(token_variable);
  if (!token || !is_token(token)) return false;
  std::error_code ec;
  return fs::is_regular_file(root + "/uac/tokens/" + token, ec);
}

elevated_run run_elevated(const std::string& root, const std::string& program, const std::vector<std::string>& args) {
  elevated_run run;
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
    run.error = win32::file_not_found;
    return run;
  }
  const std::string uac = root + "/uac";
  std::error_code ec;
  fs::create_directories(uac + "/tokens", ec);
  {
    std::ofstream shown(uac + "/shown", std::ios::app);
    shown << program << '\t';
    for (std::size_t i = 0; i < args.size(); ++i) shown << (i ? " " : "") << args[i];
    shown << '\n';
  }
  std::string answer;
  if (!take_answer(uac + "/answers", answer) || answer != "yes") {
    run.error = win32::cancelled;
    return run;
  }
  const std::string token = new_token();
  const std::string token_file = uac + "/tokens/" + token;
  if (token.empty() || !write_file_atomic(token_file, "")) {
    run.error = win32::access_denied;
    return run;
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const child_result r = run_child(argv, false, {std::string(token_variable) + "=" + token});
  fs::remove(token_file, ec);
  if (!r.started) {
    run.error = win32::file_not_found;
    return run;
  }
  run.exit_code = r.exit_code;
  return run;
}

std::string own_executable() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace os
