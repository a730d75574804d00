#include "os/console_title.h"

#include <unistd.h>

#include <cstdio>

namespace os {

void set_console_title(const std::string& title) {
  if (!isatty(STDOUT_FILENO)) return;
  std::string clean;
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  std::printf("\033]0;%s\007", clean.c_str());
  std::fflush(stdout);
}

}  // namespace os
