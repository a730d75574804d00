/*
 * Answers questions about the system the program runs on: folder paths, platform name and the
 * state of standard output. Folder lookups come from the os/known_folders.h functions and pass
 * through local helpers that turn an empty result into an exception and end the path in a slash.
 * The console check leaves an open standard output alone.
 */
#include "kvutils/os.h"

#include "kvutils/log.h"
#include "os/known_folders.h"

#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/utsname.h>
#include <unistd.h>

namespace kvutils::os {
namespace {

std::string with_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The empty test has to come before with_slash, which would turn an empty path into "/", the root
// folder.
std::string require(std::string path, const char* what) {
  if (path.empty()) {
    const std::string message = std::string("cannot determine the ") + what + " folder: no home folder";
    KV_LOG(DEBUG) << "special-folder: " << message;
    throw std::runtime_error(message);
  }
  return with_slash(std::move(path));
}

}  // namespace

std::string get_special_folder(special_folder kind) {
  using ::os::user_folder;
  switch (kind) {
    case special_folder::desktop: return require(::os::user_folder_path(user_folder::desktop), "desktop");
    case special_folder::documents: return require(::os::user_folder_path(user_folder::documents), "documents");
    case special_folder::pictures: return require(::os::user_folder_path(user_folder::pictures), "pictures");
    case special_folder::videos: return require(::os::user_folder_path(user_folder::videos), "videos");
    // Not passed through require, so this case has no "no home folder" error.
    case special_folder::temp: return with_slash(::os::temp_folder());
    case special_folder::app_data: return require(::os::config_home(), "application-data");
  }
  // Reached only by a number cast to the enum outside its values, such as 6.
  throw std::invalid_argument("special_folder value (" + std::to_string(static_cast<int>(kind)) +
                              ") is not supported");
}

std::string os_name() { return "Linux"; }

std::string platform_name() {
  utsname u{};
  // If uname fails the name stays empty and the result is plain "Linux"; machine names other than
  // the two mapped below are kept as they are.
  std::string machine = ::uname(&u) == 0 ? u.machine : "";
  if (machine == "x86_64") machine = "amd64";
  else if (machine == "aarch64") machine = "arm64";
  return machine.empty() ? os_name() : os_name() + " " + machine;
}

// Reading the descriptor flags fails only when the descriptor is not open, so output redirected to
// a file or /dev/null counts as valid.
bool stdout_handle_valid() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

void ensure_console(bool create) {
  if (stdout_handle_valid()) return;  // the streams already go somewhere
  if (!create) {
    KV_LOG(DEBUG) << "ensure-console: parent process has no console; none created";
    return;
  }
  const int tty = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
  if (tty < 0) {
    KV_LOG(ERROR) << "ensure-console: Parent process has no console; failed to open the terminal";
    return;
  }
  ::dup2(tty, STDOUT_FILENO);
  // Standard error is replaced only when it is closed too, so a redirected one keeps its target.
  if (::fcntl(STDERR_FILENO, F_GETFD) == -1) ::dup2(tty, STDERR_FILENO);
  ::close(tty);
  // A write to the closed stream may have left its error state set.
  std::cout.clear();
  std::cerr.clear();
}

}  // namespace kvutils::os
