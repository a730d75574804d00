#pragma once
// Writing straight to a file descriptor, past any stream buffer (for texts
// that must reach the terminal even while std::cerr is redirected).
#include <string>

namespace os {

// Writes all of `text`, retrying short writes; false when a write fails.
bool write_all(int fd, const std::string& text);

}  // namespace os
