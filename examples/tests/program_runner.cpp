#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace examples::test {

program_runner::program_runner(const std::string& path, const std::map<std::string, std::string>& env,
                               bool piped_input) {
    int err_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (piped_input) {
        if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        signal(SIGPIPE, SIG_IGN);  // a program that has ended fails the write instead
    }
    pid_ = forkpty(&pty_, nullptr, nullptr, nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        dup2(err_pipe[1], STDERR_FILENO);
        if (piped_input) dup2(in_pipe[0], STDIN_FILENO);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err_pipe[1]);
    err_ = err_pipe[0];
    if (piped_input) {
        close(in_pipe[0]);
        in_ = in_pipe[1];
    }
    fcntl(pty_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
}

program_runner::~program_runner() {
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (pty_ >= 0) close(pty_);
    if (err_ >= 0) close(err_);
    close_input();
}

void program_runner::close_input() {
    if (in_ >= 0) close(in_), in_ = -1;
}

// Reads what is there on both channels, waiting up to `timeout_ms` for the
// first bytes; false when both have ended.
bool program_runner::pump(int timeout_ms) {
    std::vector<pollfd> fds;
    if (pty_ >= 0) fds.push_back({pty_, POLLIN, 0});
    if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
    if (fds.empty()) return false;
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return true;
    char buf[4096];
    for (auto& p : fds) {
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(p.fd, buf, sizeof buf);
        std::string& into = p.fd == pty_ ? out_ : err_text_;
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EAGAIN) {
            // The terminal reports EIO once the program has closed it.
            if (p.fd == pty_) close(pty_), pty_ = -1;
            else close(err_), err_ = -1;
        }
    }
    return true;
}

size_t program_runner::wait_for(const std::string& text, size_t from, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const size_t at = out_.find(text, from);
        if (at != std::string::npos) return at;
        if (std::chrono::steady_clock::now() >= end || !pump(50)) return std::string::npos;
    }
}

size_t program_runner::wait_for_error(const std::string& text, size_t from, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const size_t at = err_text_.find(text, from);
        if (at != std::string::npos) return at;
        if (std::chrono::steady_clock::now() >= end || !pump(50)) return std::string::npos;
    }
}

void program_runner::send(const std::string& keys) {
    const int to = in_ >= 0 ? in_ : pty_;
    if (to < 0) return;
    size_t done = 0;
    while (done < keys.size()) {
        const ssize_t n = write(to, keys.data() + done, keys.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (errno != EAGAIN) return;
    }
}

const std::string& program_runner::errors() {
    pump(0);
    return err_text_;
}

int program_runner::wait_exit(std::chrono::milliseconds deadline) {
    if (status_ >= 0) return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = st;
            while (pump(100)) {
            }
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        if (std::chrono::steady_clock::now() >= end) return -1;
        pump(50);
    }
}

}  // namespace examples::test
