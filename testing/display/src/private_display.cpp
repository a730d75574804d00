// ds-private-display COMMAND [ARGS...]
//
// Runs COMMAND on an X server of its own: a fresh Xvfb (1920x1080, 24 bit,
// an abstract socket only) on the display number the server picks itself (-displayfd), with a
// cookie of its own. The command sees DISPLAY and XAUTHORITY of that server
// only; windows, pointer, clipboard and screen contents are the command's
// alone, so tests that read the screen back run beside each other.
//
// The server ends with the command, however the command ends. It is sent
// SIGTERM (on which it removes its socket and lock file) when the command
// has ended, and also by the kernel when this program dies, even by SIGKILL
// (PR_SET_PDEATHSIG); it runs in a process group of its own, so that a kill
// of this program's group reaches the command but leaves the server its
// clean end. The command gets SIGKILL when this program dies; SIGTERM,
// SIGINT, SIGHUP and SIGQUIT sent here are passed on to it. The exit status
// is the command's; a command ended by a signal ends this program by the
// same signal.
//
// A GoogleTest listing (--gtest_list_tests among the arguments) runs without
// a server: test discovery needs no display.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "ds-private-display";
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// A loaded machine can take a while to start a server.
constexpr int kStartSeconds = 60;
constexpr int kStopSeconds = 10;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", kName, what.c_str());
    std::exit(125);
}

std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

void put16(std::string& out, size_t n) {
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
}

// An authority file held in memory: one entry for any display of this host,
// which the server (-auth) and every client (XAUTHORITY) read by the path of
// this process's descriptor. Nothing is left on disk, whatever the end.
std::string write_cookie() {
    unsigned char cookie[16];
    for (size_t got = 0; got < sizeof cookie;) {
        const ssize_t n = getrandom(cookie + got, sizeof cookie - got, 0);
        if (n < 0 && errno != EINTR) fail(error_text("getrandom"));
        if (n > 0) got += static_cast<size_t>(n);
    }
    const std::string protocol = "MIT-MAGIC-COOKIE-1";
    std::string entry;
    put16(entry, 0xffff);  // FamilyWild: any address, any display number
    put16(entry, 0);       // address
    put16(entry, 0);       // display number
    put16(entry, protocol.size());
    entry += protocol;
    put16(entry, sizeof cookie);
    entry.append(reinterpret_cast<const char*>(cookie), sizeof cookie);
    const int fd = memfd_create("xauthority", MFD_CLOEXEC);
    if (fd < 0) fail(error_text("memfd_create"));
    if (write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) fail(error_text("authority"));
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
}

// In a child, before exec: the kernel sends `sig` once this program dies,
// also when it died before the call.
void die_with_parent(pid_t parent, int sig) {
    if (prctl(PR_SET_PDEATHSIG, sig) != 0 || getppid() != parent) _exit(125);
}

void unblock_all() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct Server {
    pid_t pid = -1;
    std::string display;  // ":N"
    int log = -1;         // its output, shown when it failed
};

Server start_server(pid_t self, const std::string& authority) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) fail(error_text("pipe"));
    Server s;
    s.log = memfd_create("xvfb-log", MFD_CLOEXEC);
    if (s.log < 0) fail(error_text("memfd_create"));
    s.pid = fork();
    if (s.pid < 0) fail(error_text("fork"));
    if (s.pid == 0) {
        die_with_parent(self, SIGTERM);
        setpgid(0, 0);
        unblock_all();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(s.log, 1);
        dup2(s.log, 2);
        // The write end without close-on-exec: the server writes its number there.
        const int fd = dup(ready[1]);
        const std::string fd_arg = std::to_string(fd);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               // Abstract sockets only: servers that race for a display
               // number never replace each other's socket file, and none is
               // left behind.
               "-nolisten", "unix",
               // Not reset as its last client goes: a case's clients come and go.
               "-noreset", "-auth", authority.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "%s: Xvfb: %s\n", kName, std::strerror(errno));
        _exit(127);
    }
    close(ready[1]);
    // The number and a newline, once the server accepts clients; end of file
    // when it died first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    std::string number;
    bool done = false;
    while (!done) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{ready[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[32];
        const ssize_t n = read(ready[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !done; ++i) {
            if (buf[i] == '\n') done = true;
            else number += buf[i];
        }
    }
    close(ready[0]);
    if (done && !number.empty()) s.display = ":" + number;
    return s;
}

// Ends the server: SIGTERM, then SIGKILL when it does not go in time.
void stop_server(Server& s) {
    if (s.pid <= 0) return;
    kill(s.pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStopSeconds);
    while (waitpid(s.pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, nullptr, 0);
            break;
        }
        usleep(10000);
    }
    s.pid = -1;
}

void show_log(int fd) {
    char buf[4096];
    off_t at = 0;
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
        fwrite(buf, 1, static_cast<size_t>(n), stderr);
        at += n;
    }
}

[[noreturn]] void end_like(int status) {
    if (WIFEXITED(status)) std::exit(WEXITSTATUS(status));
    const int sig = WTERMSIG(status);
    // The command has dumped its core already, if any.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(sig, SIG_DFL);
    unblock_all();
    raise(sig);
    std::exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", kName);
        return 2;
    }
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            execvp(argv[1], argv + 1);
            fail(error_text(argv[1]));
        }

    // Signals are taken in turn below; the children start with none blocked.
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGCHLD);
    for (int sig : kForwarded) sigaddset(&taken, sig);
    sigprocmask(SIG_BLOCK, &taken, nullptr);

    const pid_t self = getpid();
    const std::string authority = write_cookie();
    Server server = start_server(self, authority);
    if (server.display.empty()) {
        stop_server(server);
        show_log(server.log);
        fail("Xvfb did not start");
    }
    // A signal while the server started: the command never runs.
    sigset_t pending;
    sigpending(&pending);
    for (int sig : kForwarded)
        if (sigismember(&pending, sig)) {
            stop_server(server);
            signal(sig, SIG_DFL);
            unblock_all();
            raise(sig);
            return 128 + sig;
        }

    const pid_t command = fork();
    if (command < 0) {
        stop_server(server);
        fail(error_text("fork"));
    }
    if (command == 0) {
        die_with_parent(self, SIGKILL);
        unblock_all();
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("XAUTHORITY", authority.c_str(), 1);
        // Nothing of a desktop session the caller may run in.
        unsetenv("WAYLAND_DISPLAY");
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "%s: %s: %s\n", kName, argv[1], std::strerror(errno));
        _exit(127);
    }

    int status = 0;
    for (;;) {
        siginfo_t info;
        const int sig = sigwaitinfo(&taken, &info);
        if (sig < 0) continue;
        if (sig != SIGCHLD) {
            kill(command, sig);
            continue;
        }
        if (server.pid > 0 && waitpid(server.pid, nullptr, WNOHANG) == server.pid) {
            server.pid = -1;
            std::fprintf(stderr, "%s: Xvfb on %s ended before the command\n", kName, server.display.c_str());
            show_log(server.log);
        }
        if (waitpid(command, &status, WNOHANG) == command) break;
    }
    stop_server(server);
    end_like(status);
}
