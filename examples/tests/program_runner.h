// Runs an example program as a child: its standard input and output on a
// pseudo-terminal, its standard error in a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace examples::test {

class program_runner {
public:
    // Starts `path` with the environment variables given added to ours; with
    // `piped_input` its standard input is a pipe in place of the terminal.
    program_runner(const std::string& path, const std::map<std::string, std::string>& env, bool piped_input = false);
    ~program_runner();  // kills the program if it still runs

    // Reads the terminal until `text` has appeared after `from` (an offset into
    // output()); returns its offset, or npos when the program ended or the
    // deadline passed first.
    size_t wait_for(const std::string& text, size_t from = 0,
                    std::chrono::milliseconds deadline = std::chrono::seconds(60));
    void send(const std::string& keys);
    // Ends the piped input (the program reads the end of its input).
    void close_input();
    // Exit status once the program ended (reading the rest of its output), or
    // -1 when it still runs at the deadline.
    int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(60));

    // Terminal output so far ("\r\n" line ends) and standard error so far.
    const std::string& output() const { return out_; }
    const std::string& errors();
    // Reads standard error until `text` has appeared after `from`; its
    // offset, or npos at the deadline.
    size_t wait_for_error(const std::string& text, size_t from = 0,
                          std::chrono::milliseconds deadline = std::chrono::seconds(60));

private:
    bool pump(int timeout_ms);

    pid_t pid_ = -1;
    int pty_ = -1;
    int err_ = -1;
    int in_ = -1;  // the pipe to standard input, when piped
    std::string out_;
    std::string err_text_;
    int status_ = -1;
};

}  // namespace examples::test
