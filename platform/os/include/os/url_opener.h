#pragma once
// Opens a web address in the user's browser through the desktop's opener
// (xdg-open), started without a shell: the address is one argument.
#include <string>

namespace os {

// Returns true when the opener ran and reported success; false (with the
// reason in `error`) when it is missing or failed.
bool open_url(const std::string& url, std::string* error = nullptr, const std::string& opener = "xdg-open");

}  // namespace os
