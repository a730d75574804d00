#pragma once
// The title of the console window: set through the terminal's title escape
// when standard output is a terminal, and not at all otherwise, so that
// redirected output carries no control bytes.
#include <string>

namespace os {

void set_console_title(const std::string& title);

}  // namespace os
