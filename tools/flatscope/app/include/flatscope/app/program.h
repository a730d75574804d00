#pragma once
// flatscope's main routine: command line, SDK context, window, tool model,
// the five metrics and the main loop. `application` holds what main builds,
// so that tests can drive the loop a pass at a time.
#include "flatscope/app/cli.h"
#include "flatscope/app/tool_model.h"

#include <kvwrap/kvwrap.h>
#include <viewer/shell/ux_window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv2::flatscope {

constexpr const char* program_name = "kv-flatscope";
constexpr const char* program_version = "2.58.10.0";

class application {
public:
    // Parses the command line (which may end the process), opens the SDK
    // context, the window and the tool model, registers the metrics and the
    // window's loader.
    application(int argc, char** argv, metrics_model::options metrics_options = {});
    ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    // One pass of the main loop; false once the window closed. An error that
    // escapes the frame's drawing goes to the error popup.
    bool step();
    // Passes until `done` holds (true) or the time is up or the window
    // closed (false).
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    kv2::cli& command_line() { return *cli_; }
    kv2::context& context() { return *context_; }
    ux_window& window() { return *window_; }
    tool_model& tool() { return *tool_; }
    const std::vector<std::shared_ptr<metric_plot>>& plots() const { return plots_; }

private:
    void show_frame_error(const std::string& text);

    std::unique_ptr<kv2::cli> cli_;
    nlohmann::json settings_;
    std::unique_ptr<kv2::context> context_;
    std::unique_ptr<ux_window> window_;
    std::unique_ptr<tool_model> tool_;
    std::vector<std::shared_ptr<metric_plot>> plots_;
};

// The routine itself: 0 after a normal end, 1 after an error, which is
// written to the standard error stream.
int flatscope_main(int argc, char** argv);

}  // namespace kv2::flatscope
