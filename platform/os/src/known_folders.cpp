#include "os/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment value that holds an absolute path, else "".
std::string absolute_env(const env_lookup& env, const char* name) {
  const char* value = env(name);
  if (!value || value[0] != '/') return {};
  return strip_trailing_slashes(value);
}

const char* user_dirs_key(user_folder kind) {
  switch (kind) {
    case user_folder::desktop: return "XDG_DESKTOP_DIR";
    case user_folder::documents: return "XDG_DOCUMENTS_DIR";
    case user_folder::pictures: return "XDG_PICTURES_DIR";
    case user_folder::videos: return "XDG_VIDEOS_DIR";
  }
  return "";
}

const char* fallback_name(user_folder kind) {
  switch (kind) {
    case user_folder::desktop: return "Desktop";
    case user_folder::documents: return "Documents";
    case user_folder::pictures: return "Pictures";
    case user_folder::videos: return "Videos";
  }
  return "";
}

// Reads one entry of user-dirs.dirs: lines KEY="$HOME/sub" or KEY="/abs",
// '#' comments, backslash escapes inside the quotes.
std::string read_user_dirs_entry(const std::string& file, const std::string& key, const std::string& home) {
  std::ifstream in(file);
  std::string line, found;
  while (std::getline(in, line)) {
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') continue;
    if (line.compare(p, key.size(), key) != 0) continue;
    p = line.find_first_not_of(" \t", p + key.size());
    if (p == std::string::npos || line[p] != '=') continue;
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos || line[p] != '"') continue;
    std::string value;
    bool closed = false;
    for (++p; p < line.size(); ++p) {
      if (line[p] == '\\' && p + 1 < line.size()) {
        value += line[++p];
      } else if (line[p] == '"') {
        closed = true;
        break;
      } else {
        value += line[p];
      }
    }
    if (!closed) continue;
    static const std::string home_var = "$HOME";
    if (value.compare(0, home_var.size(), home_var) == 0 &&
        (value.size() == home_var.size() || value[home_var.size()] == '/')) {
      if (home.empty()) continue;
      value = home + value.substr(home_var.size());
    } else if (value.empty() || value[0] != '/') {
      continue;  // relative paths are not allowed
    }
    found = strip_trailing_slashes(value);  // a later line wins, as when the file is sourced
  }
  return found;
}

std::string join(const std::string& dir, const char* name) {
  return (dir == "/" ? std::string() : dir) + "/" + name;
}

}  // namespace

const env_lookup& process_environment() {
  static const env_lookup env = [](const char* name) -> const char* { return std::getenv(name); };
  return env;
}

std::string home_folder(const env_lookup& env) {
  std::string home = absolute_env(env, "HOME");
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? size_t(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return strip_trailing_slashes(result->pw_dir);
  return {};
}

std::string config_home(const env_lookup& env) {
  std::string dir = absolute_env(env, "XDG_CONFIG_HOME");
  if (!dir.empty()) return dir;
  const std::string home = home_folder(env);
  return home.empty() ? std::string() : join(home, ".config");
}

std::string user_folder_path(user_folder kind, const env_lookup& env) {
  // The variable itself, as a session that sourced user-dirs.dirs has it.
  std::string named = absolute_env(env, user_dirs_key(kind));
  if (!named.empty()) return named;
  const std::string home = home_folder(env);
  const std::string config = config_home(env);
  if (!config.empty()) {
    std::string dir = read_user_dirs_entry(config + "/user-dirs.dirs", user_dirs_key(kind), home);
    if (!dir.empty()) return dir;
  }
  if (home.empty()) return {};
  return join(home, fallback_name(kind));
}

std::string temp_folder(const env_lookup& env) {
  std::string dir = absolute_env(env, "TMPDIR");
  return dir.empty() ? std::string("/tmp") : dir;
}

std::string windows_state_root(const env_lookup& env) {
  const char* root = env("DS_WINDOWS_ROOT");
  if (root && *root) return root;
  return home_folder(env) + "/.local/state/ds-windows";
}

}  // namespace os
