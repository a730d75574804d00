// Console helpers of the example programs: single key presses without
// blocking, and the error report of their main functions.
#pragma once

#include <termios.h>

#include <iostream>
#include <optional>
#include <string>

#include <kvwrap/kvwrap.h>

namespace examples {

// While alive, a terminal on standard input delivers keys one at a time and
// does not echo them; nothing changes when standard input is no terminal.
class raw_console {
public:
    raw_console();
    ~raw_console();
    raw_console(const raw_console&) = delete;
    raw_console& operator=(const raw_console&) = delete;

    // The next key when one is waiting, else -1; never blocks.
    static int poll_key();

    // Line input with echo for the duration of a read from std::cin.
    class line_input {
    public:
        line_input();
        ~line_input();

    private:
        bool active_ = false;
    };

private:
    bool active_ = false;
    termios saved_{};
};

// Reads one line from standard input, without its line end, a byte at a
// time so that the keys typed after it stay for poll_key (echoed while it
// reads, on a terminal). False at the end of input with nothing read.
bool read_line(std::string& line);

// The whole number a line holds, blanks around it allowed; none for an
// empty line, other text, or a number outside `long`.
std::optional<long> parse_number(const std::string& line);

// Reads lines until one holds a whole number from `low` to `high`; after any
// other line prints `again` (no line end) and reads the next. Throws
// std::runtime_error when the input ends first.
long read_number(long low, long high, const std::string& again);

// The examples' report of an SDK error on standard error.
inline void report_error(const kv2::error& e) {
    std::cerr << "Korvane error calling " << e.get_failed_function() << "(" << e.get_failed_args() << "):\n    "
              << e.what() << std::endl;
}

// Runs an example's body: its status, or 1 after reporting an SDK error or
// any other exception on standard error.
template <class Body>
int run_reporting(Body body) {
    try {
        return body();
    } catch (const kv2::error& e) {
        report_error(e);
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

}  // namespace examples
