/*
 * Checks what kv2::cli accepts, prints and leaves set for a given argument list. Help, version and
 * parse errors end the process, so those cases run in the child of a death test, where the exit
 * status tells how parsing ended: 42 is reached only when it returned. The other tests read the
 * registered arguments and the settings in the test process itself.
 */
#include "flatscope/app/cli.h"
#include "flatscope/app/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Parses `args` after the program path; standard output joins descriptor 2
// so that a death test sees both.
void parse(std::vector<std::string> args) {
    ::dup2(2, 1);
    args.insert(args.begin(), "/opt/bin/kv-flatscope");
    // These pointers refer to the strings inside args, so the program path has to go in first and
    // args must not change from here on.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    kv2::cli cli("kv-flatscope", "2.58.10.0");
    cli.parse(static_cast<int>(argv.size()), argv.data());
    std::exit(42);  // the parse returned
}

TEST(CommandLineDeathTest, ArgumentTable) {
    struct row {
        std::vector<std::string> args;
        int status;
        const char* output;  // a pattern of what is printed
    } const rows[] = {
        {{"--help"}, 0, "USAGE:.*kv-flatscope.*Where:.*--debug.*Turn on libkorvane debug logs.*kv-flatscope"},
        {{"-h"}, 0, "Displays usage information and exits"},
        {{"--version"}, 0, "\n/opt/bin/kv-flatscope  version: 2\\.58\\.10\\.0\n\n"},
        {{"--eth"}, 1, "PARSE ERROR: Argument: --eth.*Brief USAGE:.*For complete USAGE and HELP type:.*kv-flatscope --help"},
        {{"--eth-only"}, 1, "PARSE ERROR: Argument: --eth-only"},
        {{"--no-eth"}, 1, "PARSE ERROR: Argument: --no-eth"},
        {{"--domain-id", "3"}, 1, "PARSE ERROR: Argument: --domain-id"},
        {{"--debug", "extra"}, 1, "PARSE ERROR: Argument: extra"},
        {{"--debug"}, 42, ""},
        {{}, 42, ""},
        {{"--", "--eth"}, 42, ""},  // the rest is ignored
    };
    for (const row& r : rows) {
        std::string line;
        for (const auto& a : r.args) line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EXIT(parse(r.args), ::testing::ExitedWithCode(r.status), r.output);
    }
}

TEST(CommandLineDeathTest, ParseErrorReachesStandardErrorWhileItIsCaptured) {
    // The capture is still in scope when the process ends inside the parser, with status 1 rather
    // than 42, so the message has to reach standard error without waiting for the capture to be
    // destroyed.
    auto captured_parse = [] {
        kv2::flatscope::error_capture capture;
        parse({"--eth"});
    };
    EXPECT_EXIT(captured_parse(), ::testing::ExitedWithCode(1), "PARSE ERROR: Argument: --eth");
}

TEST(CommandLine, UsageListsDebugAfterTheLibrarysArguments) {
    kv2::cli cli("kv-flatscope", "2.58.10.0");
    std::vector<std::string> ids;
    for (TCLAP::Arg* a : cli.getArgList()) ids.push_back(a->getName());
    ASSERT_EQ(ids.size(), 4u);  // the network switches are not registered
    EXPECT_EQ(ids.back(), "debug");
    // The switch exists as a member although it is not in the list, which fits --eth being a parse
    // error in the argument table.
    EXPECT_EQ(cli.eth_arg.getName(), "eth");
    EXPECT_EQ(cli.domain_id_arg.getValue(), 0);
}

TEST(CommandLine, SwitchesAndSettings) {
    struct row {
        std::vector<std::string> args;
        bool debug;
    } const rows[] = {{{}, false}, {{"--debug"}, true}};
    for (const row& r : rows) {
        std::vector<std::string> args = r.args;
        args.insert(args.begin(), "kv-flatscope");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        kv2::cli cli("kv-flatscope", "2.58.10.0");
        cli.parse(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cli.debug(), r.debug);
        // Both rows expect the same values here: --debug changes neither the console level nor the
        // context settings.
        EXPECT_EQ(cli.console_log_level, 3);
        EXPECT_EQ(cli.context_settings().dump(), "{}");
        cli.apply_logging();  // reaches the SDK without an error out-parameter
    }
}

}  // namespace
