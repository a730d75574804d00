// ds-private-display: each command on a server of its own, and the server
// gone with the command however it ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <utility>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_support/requires.h"
#include "test_support/scratch_folder.h"
#include "test_support/spawned_program.h"

// After gtest: Xlib defines names gtest uses.
#include <X11/Xlib.h>

namespace {

// readlink adds no terminating zero, so the string is built from the returned length; a failure
// gives an empty string.
std::string self_path() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A file that is absent or can't be opened reads as an empty string, which lets callers poll for a
// file that doesn't exist yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the peer saw of its display.
struct Seen {
    std::string display;
    pid_t peer = -1;
    int width = 0, height = 0, depth = 0;
    bool refused_without_cookie = false;
    pid_t server = -1;  // the launcher's Xvfb
};

// Waits (on a loaded machine: long) until `done` holds.
template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The condition is tested before the clock, so it is tried at least once even with a zero
    // limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Fields are split at whitespace in the order OtherProcess writes them. False means the report is
// absent or short, and `seen` may then be partly filled.
bool read_seen(const std::string& path, Seen& seen) {
    std::istringstream in(read_file(path));
    int refused = 0;
    if (!(in >> seen.display >> seen.peer >> seen.width >> seen.height >> seen.depth >> refused)) return false;
    seen.refused_without_cookie = refused != 0;
    return static_cast<bool>(in >> seen.server);
}

// The launcher's child that runs Xvfb, or -1.
pid_t server_of(pid_t launcher) {
    // The kernel lists children per thread; the launcher forks from its main thread, whose thread
    // id equals the process id.
    const std::string task = "/proc/" + std::to_string(launcher) + "/task/" + std::to_string(launcher);
    std::istringstream children(read_file(task + "/children"));
    for (pid_t child; children >> child;) {
        std::string comm = read_file("/proc/" + std::to_string(child) + "/comm");
        // The peer is a child of the launcher too, so the name decides; the kernel ends comm with
        // a newline.
        if (comm == "Xvfb\n") return child;
    }
    return -1;
}

// A launcher the test started: killed and waited for when the test leaves
// it early.
struct Launched {
    explicit Launched(pid_t p) : pid(p) {}
    ~Launched() {
        // After wait() the pid is -1 and nothing is killed, so a number the system may have reused
        // is never signalled.
        if (pid > 0) kill(pid, SIGKILL), test_support::wait_program(pid);
    }
    int wait() { return test_support::wait_program(std::exchange(pid, -1)); }
    pid_t pid;
};

// True while `pid` runs (a zombie counts as gone).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The name in parentheses may itself hold spaces or parentheses, so the search runs from the
    // end: in "71 (a) b) Z 1" the last one is followed by a space and then the state, Z.
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

class PrivateDisplay : public testing::Test {
 protected:
    void SetUp() override {
        if (!test_support::have_program("Xvfb")) TEST_SKIP_MISSING("Xvfb");
    }
    // The launcher running this program's peer, which reports to `out`
    // and, with `hold`, then waits to be killed.
    pid_t start_peer(const std::string& out, bool hold) {
        // Runs this same test binary again as the launcher's command, filtered to the one peer
        // test. The bogus DISPLAY would show up in the report if the launcher passed it on.
        return test_support::spawn_program(
            {PRIVATE_DISPLAY, self_path(), "--gtest_filter=PrivateDisplayPeer.OtherProcess"}, folder.file("log"),
            {"PEER_OUT=" + out, std::string("PEER_HOLD=") + (hold ? "1" : "0"), "DISPLAY=:bogus"});
    }
    test_support::scratch_folder folder{"private-display"};
};

TEST_F(PrivateDisplay, EachCommandHasAServerOfItsOwnThatEndsWithIt) {
    const std::string out[2] = {folder.file("a"), folder.file("b")};
    // Both at once: neither waits for or takes the other's display.
    Launched launchers[2] = {Launched(start_peer(out[0], false)), Launched(start_peer(out[1], false))};
    Seen seen[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(launchers[i].wait(), 0) << read_file(folder.file("log"));
        ASSERT_TRUE(read_seen(out[i], seen[i])) << read_file(out[i]);
        // Without this check a server of -1 would have no /proc entry and pass as gone below.
        ASSERT_GT(seen[i].server, 0);
        // Checked once, without polling: the launcher reaps its server before it exits.
        EXPECT_FALSE(running(seen[i].server)) << "the server outlived the command";
        EXPECT_NE(seen[i].display, ":bogus");
        EXPECT_EQ(seen[i].width, 1920);
        EXPECT_EQ(seen[i].height, 1080);
        EXPECT_EQ(seen[i].depth, 24);
        EXPECT_TRUE(seen[i].refused_without_cookie) << "a client without the cookie was let in";
    }
    EXPECT_NE(seen[0].display, seen[1].display);
}

TEST_F(PrivateDisplay, ServerAndCommandGoWhenTheLauncherIsEnded) {
    for (const int sig : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        // A report file for each signal, so that a round can't mistake the previous round's report
        // for its own.
        const std::string out = folder.file("seen-" + std::to_string(sig));
        Launched launcher(start_peer(out, true));
        Seen seen;
        ASSERT_TRUE(eventually([&] { return read_seen(out, seen); })) << read_file(folder.file("log"));
        const pid_t server = seen.server;
        ASSERT_GT(server, 0);
        // Must come before wait(), which sets pid to -1, and kill() with -1 signals every process
        // it may reach.
        kill(launcher.pid, sig);
        // SIGKILL ends the launcher itself; the others reach the peer, whose
        // end by that signal is the launcher's.
        EXPECT_EQ(launcher.wait(), 128 + sig);
        // Polled because after SIGKILL the kernel signals both children only as the launcher dies,
        // and the server still needs time to shut down on its SIGTERM.
        EXPECT_TRUE(eventually([&] { return !running(seen.peer); })) << "the command outlived the launcher";
        EXPECT_TRUE(eventually([&] { return !running(server); })) << "the server outlived the launcher";
    }
}

TEST_F(PrivateDisplay, ExitStatusIsTheCommands) {
    const struct {
        std::string script;
        int status;  // as wait_program gives it
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -SEGV $$", 128 + SIGSEGV},
        {"kill -TERM $$", 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The shell is the launcher's direct child, so `$$` names the command itself: a SIGSEGV
        // there must come back as 128 + 11 = 139.
        Launched launcher(test_support::spawn_program({PRIVATE_DISPLAY, "/bin/sh", "-c", c.script}, folder.file("log")));
        EXPECT_EQ(launcher.wait(), c.status);
    }
    Launched missing(test_support::spawn_program({PRIVATE_DISPLAY, folder.file("no-such-program")}, folder.file("log")));
    // The failed exec happens in the forked child, which exits with 127; the launcher's own
    // failures give 125.
    EXPECT_EQ(missing.wait(), 127);
}

TEST_F(PrivateDisplay, ATestListingRunsWithoutAServer) {
    // The first argument after the script becomes the shell's `$0`, here the output path; the
    // listing flag is only there for the launcher to see. An unchanged DISPLAY shows that no
    // server was put in between.
    const std::string out = folder.file("display");
    Launched launcher(test_support::spawn_program(
        {PRIVATE_DISPLAY, "/bin/sh", "-c", "printf %s \"${DISPLAY-none}\" >\"$0\"", out, "--gtest_list_tests"},
        folder.file("log"), {"DISPLAY=:bogus"}));
    ASSERT_EQ(launcher.wait(), 0);
    EXPECT_EQ(read_file(out), ":bogus");
}

// The launcher's command: reports its display to $PEER_OUT.
TEST(PrivateDisplayPeer, OtherProcess) {
    const char* out = std::getenv("PEER_OUT");
    const char* display_name = std::getenv("DISPLAY");
    ASSERT_TRUE(out && display_name);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    // Copied, since the setenv below may invalidate the pointer getenv returned.
    const std::string cookie = std::getenv("XAUTHORITY") ? std::getenv("XAUTHORITY") : "";
    // An empty authority file offers no cookie, so the second connection should be refused while
    // the first stays open.
    setenv("XAUTHORITY", "/dev/null", 1);
    Display* stranger = XOpenDisplay(nullptr);
    if (stranger) XCloseDisplay(stranger);
    setenv("XAUTHORITY", cookie.c_str(), 1);
    const std::string part = std::string(out) + ".part";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the rename makes it visible to a polling test.
    std::ofstream(part) << display_name << ' ' << getpid() << ' ' << DisplayWidth(display, screen) << ' '
                        << DisplayHeight(display, screen) << ' ' << DefaultDepth(display, screen) << ' '
                        << (stranger == nullptr) << ' ' << server_of(getppid()) << '\n';
    ASSERT_EQ(std::rename(part.c_str(), out), 0);
    // Reached after the report is in place, so the test signals a peer that has already connected;
    // the loop resumes waiting if a handled signal ends pause().
    if (std::string(std::getenv("PEER_HOLD") ? std::getenv("PEER_HOLD") : "") == "1")
        for (;;) pause();
    XCloseDisplay(display);
}

}  // namespace
