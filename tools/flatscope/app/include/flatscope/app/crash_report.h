#pragma once
// The crash report of flatscope: fault codes and their texts, the issue text
// the "Report" answer opens, and the crash filter that turns fatal signals
// and escaping exceptions into the report.
//
// Fault codes keep the numbering the report has always used (32-bit codes,
// 0xC0000005 for an access violation and so on); fatal signals are mapped
// onto them by fault_code_of_signal.
#include <os/crash_box.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kv2::flatscope {

namespace fault {
constexpr uint32_t misaligned_data = 0x80000002;
constexpr uint32_t breakpoint = 0x80000003;
constexpr uint32_t single_step = 0x80000004;
constexpr uint32_t access_violation = 0xC0000005;
constexpr uint32_t in_page_error = 0xC0000006;
constexpr uint32_t illegal_instruction = 0xC000001D;
constexpr uint32_t noncontinuable = 0xC0000025;
constexpr uint32_t invalid_disposition = 0xC0000026;
constexpr uint32_t array_bounds = 0xC000008C;
constexpr uint32_t float_denormal = 0xC000008D;
constexpr uint32_t float_divide_by_zero = 0xC000008E;
constexpr uint32_t float_inexact = 0xC000008F;
constexpr uint32_t float_invalid = 0xC0000090;
constexpr uint32_t float_overflow = 0xC0000091;
constexpr uint32_t float_stack_check = 0xC0000092;
constexpr uint32_t float_underflow = 0xC0000093;
constexpr uint32_t integer_divide_by_zero = 0xC0000094;
constexpr uint32_t integer_overflow = 0xC0000095;
constexpr uint32_t privileged_instruction = 0xC0000096;
constexpr uint32_t stack_overflow = 0xC00000FD;
constexpr uint32_t module_not_found = 0xC06D007E;
constexpr uint32_t uncaught_exception = 0xE06D7363;  // an exception object nothing caught
constexpr uint32_t fatal_app_exit = 0x40000015;      // abort()
}  // namespace fault

// The library and function a failed delayed load named (module_not_found).
struct missing_module {
    std::string library;
    std::string function;
};

// The text of a fault code; unknown codes as "Unknown error (<signed>)!".
std::string exception_code_text(uint32_t code, const missing_module* module = nullptr);

// The fault code of a fatal signal with its si_code; `stack_overflow` when
// the faulting address lies in the guard area of the thread's stack.
uint32_t fault_code_of_signal(int signal, int si_code, bool stack_overflow);

// Whether the filters pass a code on without reporting it.
bool is_debugger_code(uint32_t code);

// "Program terminated due to an unrecoverable SEH exception:\n" + text (a
// fault inside main on the main thread), and the worker-thread text.
std::string main_fault_message(uint32_t code);
std::string worker_fault_message(uint32_t code);

// The Markdown issue text of a crash.
std::string crash_issue_text(int api_version, bool debug_build, const std::string& os_name,
                             const std::string& message);

// The tracker's new-issue page with the text as its body.
std::string crash_issue_address(const std::string& issue_text);

// The box and the browser, replaceable for tests.
struct crash_report_services {
    std::function<os::crash_box_answer(const std::string& caption, const std::string& message)> show_box;
    std::function<void(const std::string& url)> open_url;
    static crash_report_services system();
};

// Shows "Something went wrong..." with the message; "Report" opens the
// issue page, any other answer (OK, a close) opens nothing.
void show_crash_report(const std::string& message,
                       const crash_report_services& services = crash_report_services::system());

// Installs the fatal-signal handlers (on an alternate stack, so that a stack
// overflow is reported too) and the terminate handler. A fault ends the
// process by its signal after the report; the main thread's fault inside
// `main` shows the text captured so far (`captured_text`) before its own.
void install_crash_filter(std::function<std::string()> captured_text = {});

// Runs `body` with the crash filter installed and the calling thread marked
// as the main thread; returns its result.
int run_with_crash_handler(int argc, char** argv, int (*body)(int, char**),
                           std::function<std::string()> captured_text = {});

}  // namespace kv2::flatscope
