/*
 * Turns a fault into text for the user and offers to file it as an issue. A signal first becomes
 * one of the fault codes, the code becomes a sentence, and the main or worker wording goes in
 * front of it. show_crash_report then shows the result and, if the user agrees, packs it with
 * version, build type and system into a page address. Box and browser are reached through
 * crash_report_services, so the flow itself does not depend on them.
 */
#include "flatscope/app/crash_report.h"

#include <core/os_helpers.h>
#include <core/string_helpers.h>
#include <korvane2/kv2.h>

#include <csignal>
#include <sstream>

namespace kv2::flatscope {

namespace {
const char* const new_issue_page = "https://source.korvane.example/korvane/flatscope/issues/new";
}  // namespace

// `module` is read for module_not_found alone and may be null, in which case placeholder words
// stand in for the library and function names.
std::string exception_code_text(uint32_t code, const missing_module* module) {
    switch (code) {
    case fault::misaligned_data: return "Read / write of misaligned data!";
    case fault::access_violation: return "Access Violation!";
    case fault::in_page_error:
        return "In page error!\nPossibly network connection error when running the program over network";
    case fault::illegal_instruction: return "Illegal CPU instruction!\nPossibly newer CPU architecture is required";
    case fault::noncontinuable: return "Noncontinuable exception occured!";
    case fault::invalid_disposition: return "Invalid disposition error!";
    case fault::array_bounds: return "Array out of bounds access error!";
    case fault::float_denormal: return "Denormal floating point operation!";
    case fault::float_divide_by_zero: return "Unhandled floating point division by zero!";
    case fault::float_inexact: return "Inexact floating point result!";
    case fault::float_invalid: return "Invalid floating point operation!";
    case fault::float_overflow: return "Floating point overflow!";
    case fault::float_stack_check: return "Floating point stack overflow / underflow!";
    case fault::float_underflow: return "Floating point underflow!";
    case fault::integer_divide_by_zero: return "Unhandled integer division by zero!";
    case fault::integer_overflow: return "Integer overflow!";
    case fault::privileged_instruction: return "Error due to invalid call to priviledged instruction!";
    case fault::stack_overflow: return "Stack overflow error!";
    case fault::module_not_found: {
        const std::string library = module ? module->library : std::string("an unknown");
        const std::string function = module ? module->function : std::string("an unknown function");
        return "Could not find " + library + " library required for " + function +
               ".\nMake sure all program dependencies are reachable or download standalone version of the App "
               "from our GitHub";
    }
    // Codes without a case, fatal_app_exit among them, are shown as a signed number: 0xE0000001
    // reads as -536870911.
    default: return "Unknown error (" + std::to_string(static_cast<int32_t>(code)) + ")!";
    }
}

// The signal picks the group and si_code the exact fault. `stack_overflow` is worked out by the
// caller from the faulting address and matters for SIGSEGV and SIGBUS alone.
uint32_t fault_code_of_signal(int signal, int si_code, bool stack_overflow) {
    switch (signal) {
    case SIGSEGV: return stack_overflow ? fault::stack_overflow : fault::access_violation;
    case SIGBUS:
        // Tested before si_code, because running into the guard area may arrive as SIGBUS too and
        // would otherwise be reported as a page error.
        if (stack_overflow) return fault::stack_overflow;
        return si_code == BUS_ADRALN ? fault::misaligned_data : fault::in_page_error;
    case SIGILL:
        return si_code == ILL_PRVOPC || si_code == ILL_PRVREG ? fault::privileged_instruction
                                                                : fault::illegal_instruction;
    case SIGFPE:
        switch (si_code) {
        case FPE_INTDIV: return fault::integer_divide_by_zero;
        case FPE_INTOVF: return fault::integer_overflow;
        case FPE_FLTDIV: return fault::float_divide_by_zero;
        case FPE_FLTOVF: return fault::float_overflow;
        case FPE_FLTUND: return fault::float_underflow;
        case FPE_FLTRES: return fault::float_inexact;
        case FPE_FLTSUB: return fault::array_bounds;
        // Any other si_code, FPE_FLTINV included, counts as an invalid operation.
        default: return fault::float_invalid;
        }
    case SIGTRAP: return si_code == TRAP_TRACE ? fault::single_step : fault::breakpoint;
    case SIGABRT: return fault::fatal_app_exit;
    // A signal without a case keeps its own number as the code, so the report can still name it.
    default: return static_cast<uint32_t>(signal);
    }
}

// The signal handler skips the report for these codes and goes straight to ending the process.
bool is_debugger_code(uint32_t code) { return code == fault::breakpoint || code == fault::single_step; }

std::string main_fault_message(uint32_t code) {
    return "Program terminated due to an unrecoverable SEH exception:\n" + exception_code_text(code);
}

std::string worker_fault_message(uint32_t code) {
    return "Unhandled exception escaping from a worker thread!\nError type: " + exception_code_text(code);
}

std::string crash_issue_text(int api_version, bool debug_build, const std::string& os_name,
                             const std::string& message) {
    std::ostringstream s;
    s << "| | |\n|---|---|\n";
    s << "|**libkorvane**|";
    // The version is packed as major * 10000 + minor * 100 + patch: 25501 gives 2.55.1. A value
    // below 10000 has no major part and is written as it is.
    const int major = api_version / 10000;
    if (major == 0)
        s << api_version;
    else
        s << major << "." << (api_version % 10000) / 100 << "." << api_version % 100;
    s << (debug_build ? " DEBUG" : " RELEASE") << "|\n";
    s << "|**OS**|" << os_name << "|\n\n";
    s << "Korvane Viewer / Flatscope has crashed with the following error message:\n";
    // The fence keeps the line breaks of the message and stops Markdown from formatting it.
    s << "```\n" << message << "\n```";
    return s.str();
}

std::string crash_issue_address(const std::string& issue_text) {
    // The text holds line breaks, bars and backticks, and could hold & or #, which would end the
    // parameter early if they were not encoded.
    return std::string(new_issue_page) + "?body=" + url_encode(issue_text);
}

crash_report_services crash_report_services::system() {
    crash_report_services s;
    s.show_box = [](const std::string& caption, const std::string& message) {
        return os::show_crash_box(caption, message);
    };
    s.open_url = [](const std::string& url) {
        try {
            // Runs while the process is already going down, so a browser that fails to open must
            // not raise another exception here.
            kv2::open_url(url.c_str());
        } catch (...) {
        }
    };
    return s;
}

void show_crash_report(const std::string& message, const crash_report_services& services) {
    // Any answer other than `report`, closing the box included, ends here and nothing is opened.
    if (services.show_box("Something went wrong...", message) != os::crash_box_answer::report) return;
#ifdef NDEBUG
    const bool debug_build = false;
#else
    const bool debug_build = true;
#endif
    const int version = kv2_get_api_version(nullptr);
    services.open_url(crash_issue_address(crash_issue_text(version, debug_build, "Linux", message)));
}

}  // namespace kv2::flatscope
