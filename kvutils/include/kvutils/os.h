#pragma once
// The user's special folders, the system names, and the console check of a
// program that may have to print.
#include <string>

namespace kvutils::os {

enum class special_folder { desktop = 0, documents = 1, pictures = 2, videos = 3, temp = 4, app_data = 5 };

// The folder's path, ending in one "/". app_data is the user's configuration
// folder ($XDG_CONFIG_HOME or ~/.config), temp the temporary folder; the
// others follow the XDG user directories. Throws std::runtime_error when the
// folder cannot be determined and std::invalid_argument for an unknown kind.
std::string get_special_folder(special_folder kind);

// "Linux", and the platform key of the versions database ("Linux amd64").
std::string os_name();
std::string platform_name();

// Makes sure the standard streams reach a terminal: when standard output is
// closed and `create` is set, the controlling terminal takes its place.
void ensure_console(bool create);

// Standard output is an open descriptor.
bool stdout_handle_valid();

}  // namespace kvutils::os
