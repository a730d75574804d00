#pragma once
// The user's known folders on a freedesktop system: the XDG base and user
// directories with their usual fallbacks. Paths come without a trailing
// slash; an empty result means the folder cannot be determined.
#include <functional>
#include <string>

namespace os {

// Looks up an environment variable; null when it is not set.
using env_lookup = std::function<const char*(const char*)>;

// The process environment.
const env_lookup& process_environment();

// $HOME, else the home folder of the user's password entry.
std::string home_folder(const env_lookup& env = process_environment());

// $XDG_CONFIG_HOME when it is an absolute path, else home/.config.
std::string config_home(const env_lookup& env = process_environment());

enum class user_folder { desktop, documents, pictures, videos };

// $XDG_DESKTOP_DIR, $XDG_DOCUMENTS_DIR, ... when absolute, else the folder
// named in config_home/user-dirs.dirs (XDG_DESKTOP_DIR and the
// like, "$HOME/..." or an absolute path), else home/Desktop, home/Documents,
// home/Pictures or home/Videos.
std::string user_folder_path(user_folder kind, const env_lookup& env = process_environment());

// Where the Windows-service stand-ins (registry, elevation, message boxes,
// network configuration) keep their state: $DS_WINDOWS_ROOT when it is set
// and not empty, else home/.local/state/ds-windows.
std::string windows_state_root(const env_lookup& env = process_environment());

// $TMPDIR when it is an absolute path, else /tmp.
std::string temp_folder(const env_lookup& env = process_environment());

}  // namespace os
