/*
 * Checks how a crash becomes a message and, if the user chooses to report it, an issue page. A
 * signal and its si_code map to a fault code, the code to a text, and the text goes into a box and
 * from there into the body of an issue address. The first tests call these steps directly, with
 * the box and the browser replaced by lambdas. The death tests cause real faults in a child
 * process and check both the text it prints and the signal that ends it.
 */
#include "flatscope/app/crash_report.h"

#include <core/string_helpers.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace kv2::flatscope {
namespace {

// Codes without a text of their own are printed as signed 32-bit decimals: 0xC0000008 is
// 3221225480, and less 4294967296 that gives -1073741816, while 0x11 stays 17.
TEST(CrashReport, CodeTexts) {
    struct row {
        uint32_t code;
        const char* text;
    } const rows[] = {
        {0x80000002, "Read / write of misaligned data!"},
        {0xC0000005, "Access Violation!"},
        {0xC0000006, "In page error!\nPossibly network connection error when running the program over network"},
        {0xC000001D, "Illegal CPU instruction!\nPossibly newer CPU architecture is required"},
        {0xC0000025, "Noncontinuable exception occured!"},
        {0xC000008C, "Array out of bounds access error!"},
        {0xC000008E, "Unhandled floating point division by zero!"},
        {0xC0000092, "Floating point stack overflow / underflow!"},
        {0xC0000094, "Unhandled integer division by zero!"},
        {0xC0000096, "Error due to invalid call to priviledged instruction!"},
        {0xC00000FD, "Stack overflow error!"},
        {0xC0000008, "Unknown error (-1073741816)!"},
        {0xE06D7363, "Unknown error (-529697949)!"},
        {0x00000011, "Unknown error (17)!"},
    };
    for (const row& r : rows) EXPECT_EQ(exception_code_text(r.code), r.text) << std::hex << r.code;
    const missing_module m{"korvane2.so", "kv2_create_context"};
    EXPECT_EQ(exception_code_text(0xC06D007E, &m),
              "Could not find korvane2.so library required for kv2_create_context.\nMake sure all program "
              "dependencies are reachable or download standalone version of the App from our GitHub");
}

// The signal alone does not settle the code: SIGFPE covers integer and floating-point faults as
// well as array bounds, so si_code decides. The overflow flag marks the SIGSEGV row that has to
// come out as a stack overflow instead of an access violation.
TEST(CrashReport, SignalsMapToCodes) {
    struct row {
        int signal, si_code;
        bool overflow;
        uint32_t code;
    } const rows[] = {
        {SIGSEGV, SEGV_MAPERR, false, fault::access_violation},
        {SIGSEGV, SEGV_ACCERR, true, fault::stack_overflow},
        {SIGBUS, BUS_ADRALN, false, fault::misaligned_data},
        {SIGBUS, BUS_OBJERR, false, fault::in_page_error},
        {SIGILL, ILL_ILLOPC, false, fault::illegal_instruction},
        {SIGILL, ILL_PRVOPC, false, fault::privileged_instruction},
        {SIGFPE, FPE_INTDIV, false, fault::integer_divide_by_zero},
        {SIGFPE, FPE_INTOVF, false, fault::integer_overflow},
        {SIGFPE, FPE_FLTDIV, false, fault::float_divide_by_zero},
        {SIGFPE, FPE_FLTOVF, false, fault::float_overflow},
        {SIGFPE, FPE_FLTUND, false, fault::float_underflow},
        {SIGFPE, FPE_FLTRES, false, fault::float_inexact},
        {SIGFPE, FPE_FLTINV, false, fault::float_invalid},
        {SIGFPE, FPE_FLTSUB, false, fault::array_bounds},
        {SIGTRAP, TRAP_BRKPT, false, fault::breakpoint},
        {SIGTRAP, TRAP_TRACE, false, fault::single_step},
        {SIGABRT, SI_TKILL, false, fault::fatal_app_exit},
    };
    for (const row& r : rows)
        EXPECT_EQ(fault_code_of_signal(r.signal, r.si_code, r.overflow), r.code) << r.signal << "/" << r.si_code;
    EXPECT_TRUE(is_debugger_code(fault::breakpoint));
    EXPECT_TRUE(is_debugger_code(fault::single_step));
    EXPECT_FALSE(is_debugger_code(fault::access_violation));
}

TEST(CrashReport, IssueText) {
    const std::string expected =
        "| | |\n|---|---|\n|**libkorvane**|2.58.10 RELEASE|\n|**OS**|Linux|\n\n"
        "Korvane Viewer / Flatscope has crashed with the following error message:\n```\nAccess Violation!\n```";
    // The version number splits into two-digit groups from the right, so 25810 reads 2.58.10; the
    // 9999 of the next check is printed unsplit.
    EXPECT_EQ(crash_issue_text(25810, false, "Linux", "Access Violation!"), expected);
    EXPECT_NE(crash_issue_text(9999, true, "Linux", "m").find("|**libkorvane**|9999 DEBUG|\n"), std::string::npos);
    const std::string address = crash_issue_address("a b");
    // The expected tail is exactly 11 characters long, so this pins the encoded space and the
    // parameter name but not the page in front of them.
    EXPECT_EQ(address.substr(address.size() - 11), "?body=a%20b");
}

TEST(CrashReport, OnlyReportOpensTheIssuePage) {
    for (auto answer : {os::crash_box_answer::ok, os::crash_box_answer::report, os::crash_box_answer::dismissed}) {
        std::string caption, message, opened;
        crash_report_services s;
        s.show_box = [&](const std::string& c, const std::string& m) {
            caption = c;
            message = m;
            return answer;
        };
        s.open_url = [&](const std::string& url) { opened = url; };
        show_crash_report("Korvane error calling kv2_x(a):\n    broken\n", s);
        EXPECT_EQ(caption, "Something went wrong...");
        EXPECT_EQ(message, "Korvane error calling kv2_x(a):\n    broken\n");
        if (answer == os::crash_box_answer::report) {
            // The message already ends in a newline and the issue text adds another before the
            // closing fence, hence the empty line in the expected body.
            EXPECT_NE(opened.find(kv2::url_encode("```\nKorvane error calling kv2_x(a):\n    broken\n\n```")),
                      std::string::npos);
            EXPECT_EQ(opened.find("https://"), 0u);
        } else {
            EXPECT_EQ(opened, "");
        }
    }
}

// Death tests: the filter writes the box's text to descriptor 2 (no display
// in the child) and the process ends by the signal.
void without_display() { ::unsetenv("DISPLAY"); ::unsetenv("WAYLAND_DISPLAY"); }

int fault_in_main(int, char**) {
    // A raised signal carries an si_code that is none of the SEGV values in the signal table, and
    // the text must still be that of an access violation.
    std::raise(SIGSEGV);
    return 0;
}

TEST(CrashFilterDeathTest, FaultInMainShowsCapturedTextAndItsCode) {
    auto run = [] {
        without_display();
        char name[] = "flatscope";
        char* argv[] = {name, nullptr};
        // The last argument supplies the captured text, which the box shows ahead of the reason
        // for the crash.
        run_with_crash_handler(1, argv, fault_in_main, [] { return std::string("written before\n"); });
    };
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGSEGV),
                "Something went wrong...\nwritten before\nProgram terminated due to an unrecoverable SEH "
                "exception:\nAccess Violation!");
}

TEST(CrashFilterDeathTest, ExceptionEscapingAWorkerThread) {
    auto run = [] {
        without_display();
        install_crash_filter();
        // An exception that leaves a thread's function calls std::terminate, which aborts, so the
        // process dies by SIGABRT. The number in the expected text is 0xE06D7363 as a signed
        // value, as in the code table.
        std::thread([] { throw std::runtime_error("lost"); }).join();
    };
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGABRT),
                "Something went wrong...\nUnhandled exception escaping from a worker thread!\nError type: Unknown "
                "error \\(-529697949\\)!");
}

TEST(CrashFilterDeathTest, BusErrorOfAWorker) {
    auto run = [] {
        without_display();
        install_crash_filter();
        // The signal goes to the thread that raises it, so the text speaks of a worker thread
        // although nothing was thrown here.
        std::thread([] { std::raise(SIGBUS); }).join();
    };
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGBUS),
                "Unhandled exception escaping from a worker thread!\nError type: In page error!");
}

}  // namespace
}  // namespace kv2::flatscope
