#include "flatscope/app/cli.h"

#include <korvane2/kv2.h>
#include <kvutils/os.h>
#include <os/fd_write.h>

#include <iostream>
#include <sstream>
#include <unistd.h>

namespace kv2 {

void cli_no_context::flag::addToList(std::list<TCLAP::Arg*>& args) const {
    args.push_back(const_cast<flag*>(this));
}

void cli_no_context::cmdline_output::usage(TCLAP::CmdLineInterface& cmd) {
    kvutils::os::ensure_console(true);
    TCLAP::StdOutput::usage(cmd);
}

void cli_no_context::cmdline_output::version(TCLAP::CmdLineInterface& cmd) {
    kvutils::os::ensure_console(true);
    std::cout << std::endl << cmd.getProgramName() << "  version: " << cmd.getVersion() << std::endl << std::endl;
}

void cli_no_context::cmdline_output::failure(TCLAP::CmdLineInterface& cmd, TCLAP::ArgException& e) {
    kvutils::os::ensure_console(true);
    std::ostringstream report;
    report << "PARSE ERROR: " << e.argId() << std::endl
           << "             " << e.error() << std::endl
           << std::endl
           << "Brief USAGE: " << std::endl;
    _shortUsage(cmd, report);
    report << std::endl
           << "For complete USAGE and HELP type: " << std::endl
           << "   " << cmd.getProgramName() << " " << TCLAP::Arg::nameStartString() << "help" << std::endl
           << std::endl;
    os::write_all(STDERR_FILENO, report.str());
    throw TCLAP::ExitException(1);
}

cli_no_context::cli_no_context(const std::string& program_name, const std::string& version)
    : TCLAP::CmdLine(program_name, ' ', version, true),
      debug_arg("", "debug", "Turn on libkorvane debug logs", false) {
    setOutput(&output);
    add(debug_arg);
}

cli_no_context::~cli_no_context() = default;

void cli_no_context::apply_logging() {
    if (debug()) kvutils::os::ensure_console(true);
    if (kvutils::os::stdout_handle_valid())
        kv2_log_to_console(static_cast<kv2_log_severity>(debug() ? 0 : console_log_level), nullptr);
}

nlohmann::json cli_no_context::context_settings() { return nlohmann::json::object(); }

cli::cli(const std::string& program_name, const std::string& version)
    : cli_no_context(program_name, version),
      eth_arg("", "eth", "Detect DDS devices, even if disabled in the configuration", false),
      eth_only_arg("", "eth-only", "Use ONLY DDS devices; do not look for USB/MIPI devices", false),
      no_eth_arg("", "no-eth", "Do not detect DDS devices, even if enabled in the configuration", false),
      domain_id_arg("", "domain-id", "Domain ID to use with DDS devices", false, 0, "0-232") {}

cli::~cli() = default;

}  // namespace kv2
