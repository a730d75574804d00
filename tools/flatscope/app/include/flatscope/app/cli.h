#pragma once
// flatscope's command line: "-h"/"--help", "--version", "--"/"--ignore_rest"
// and "--debug". The network-camera switches are defined but not registered,
// so the parser rejects them like any unknown argument. Unknown arguments,
// "--help" and "--version" end the process inside parse(): status 1 after
// the failure report on the standard error descriptor, 0 after the usage
// or version text on the standard output.
#include <nlohmann/json.hpp>
#include <tclap/CmdLine.h>

#include <list>
#include <string>

namespace kv2 {

class cli_no_context : public TCLAP::CmdLine {
public:
    // A switch that lists itself after the library's own arguments.
    class flag : public TCLAP::SwitchArg {
    public:
        using TCLAP::SwitchArg::SwitchArg;
        void addToList(std::list<TCLAP::Arg*>& args) const override;
    };

    template <class T>
    class value : public TCLAP::ValueArg<T> {
    public:
        using TCLAP::ValueArg<T>::ValueArg;
        void addToList(std::list<TCLAP::Arg*>& args) const override {
            args.push_back(const_cast<value*>(this));
        }
    };

    // Usage, version and failure, each after making sure there is a console.
    // The failure report is written straight to descriptor 2, so that it is
    // seen even while the standard error stream is being captured.
    class cmdline_output : public TCLAP::StdOutput {
    public:
        void usage(TCLAP::CmdLineInterface& cmd) override;
        void version(TCLAP::CmdLineInterface& cmd) override;
        void failure(TCLAP::CmdLineInterface& cmd, TCLAP::ArgException& e) override;
    };

    cli_no_context(const std::string& program_name, const std::string& version);
    ~cli_no_context() override;

    // Console logging of the SDK: debug level with "--debug", else the
    // console log level. A failure is ignored.
    virtual void apply_logging();
    // The settings object for the SDK context (empty).
    virtual nlohmann::json context_settings();

    bool debug() const { return debug_arg.getValue(); }

    int console_log_level = 3;
    cmdline_output output;
    flag debug_arg;
};

class cli : public cli_no_context {
public:
    cli(const std::string& program_name, const std::string& version);
    ~cli() override;

    flag eth_arg;
    flag eth_only_arg;
    flag no_eth_arg;
    value<int> domain_id_arg;
};

}  // namespace kv2
