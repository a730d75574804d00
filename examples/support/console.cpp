#include "console.h"

#include <sys/select.h>
#include <unistd.h>

namespace examples {

namespace {
// The terminal's settings before the raw console changed them.
termios g_saved{};
bool g_raw = false;

void set_line_mode(bool line) {
    termios t = g_saved;
    if (!line) {
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}
}  // namespace

raw_console::raw_console() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    g_saved = saved_;
    g_raw = active_ = true;
    set_line_mode(false);
}

raw_console::~raw_console() {
    if (!active_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    g_raw = false;
}

int raw_console::poll_key() {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    timeval none{0, 0};
    if (select(STDIN_FILENO + 1, &in, nullptr, nullptr, &none) <= 0) return -1;
    unsigned char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) return -1;
    return c;
}

raw_console::line_input::line_input() {
    if (!g_raw) return;
    active_ = true;
    set_line_mode(true);
}

raw_console::line_input::~line_input() {
    if (active_) set_line_mode(false);
}

}  // namespace examples
