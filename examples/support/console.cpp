#include "console.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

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

bool read_line(std::string& line) {
    const raw_console::line_input echo;
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        any = true;
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::optional<long> parse_number(const std::string& line) {
    const char* begin = line.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == '\0') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
    return value;
}

long read_number(long low, long high, const std::string& again) {
    for (;;) {
        std::string line;
        if (!read_line(line)) throw std::runtime_error("The input ended before a number was given");
        const std::optional<long> n = parse_number(line);
        if (n && *n >= low && *n <= high) return *n;
        std::cout << again << std::flush;
    }
}

}  // namespace examples
