// Fatal signals and std::terminate become the crash report. The report is
// made on the faulting thread; afterwards the signal's default action ends
// the process, so a core dump still shows the fault.
#include "flatscope/app/crash_report.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace kv2::flatscope {
namespace {

std::atomic<bool> main_running{false};
pthread_t main_thread;
std::function<std::string()> captured;  // set before the handlers are installed
std::atomic_flag reporting = ATOMIC_FLAG_INIT;
std::vector<char> alternate_stack;

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

bool on_main_thread() { return main_running.load() && pthread_equal(pthread_self(), main_thread); }

// The faulting address lies at or just below the low end of this thread's
// stack (its guard area).
bool in_stack_guard(const void* address) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* low = nullptr;
    size_t size = 0, guard = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    const auto a = reinterpret_cast<uintptr_t>(address);
    const auto l = reinterpret_cast<uintptr_t>(low);
    const uintptr_t margin = guard + 64 * 1024;
    return a < l + 4096 && a + margin >= l;
}

void report(uint32_t code) {
    if (reporting.test_and_set()) return;  // one report per process
    std::string message;
    if (on_main_thread()) {
        if (captured) message = captured();
        message += main_fault_message(code);
    } else {
        message = worker_fault_message(code);
    }
    show_crash_report(message);
}

void end_by(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void on_signal(int signal, siginfo_t* info, void*) {
    const bool overflow = (signal == SIGSEGV || signal == SIGBUS) && info && in_stack_guard(info->si_addr);
    const uint32_t code = fault_code_of_signal(signal, info ? info->si_code : 0, overflow);
    if (!is_debugger_code(code)) report(code);
    end_by(signal);
}

void on_terminate() {
    report(fault::uncaught_exception);
    end_by(SIGABRT);
}

}  // namespace

void install_crash_filter(std::function<std::string()> captured_text) {
    captured = std::move(captured_text);
    if (alternate_stack.empty()) {
        alternate_stack.resize(256 * 1024);
        stack_t ss{};
        ss.ss_sp = alternate_stack.data();
        ss.ss_size = alternate_stack.size();
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : fatal_signals) sigaction(s, &sa, nullptr);
    std::set_terminate(on_terminate);
}

int run_with_crash_handler(int argc, char** argv, int (*body)(int, char**),
                           std::function<std::string()> captured_text) {
    main_thread = pthread_self();
    install_crash_filter(std::move(captured_text));
    main_running = true;
    const int result = body(argc, argv);
    main_running = false;
    return result;
}

}  // namespace kv2::flatscope
