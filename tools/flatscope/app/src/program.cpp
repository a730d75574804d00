#include "flatscope/app/program.h"

#include "flatscope/metrics.h"

#include <core/error_message.h>
#include <kvutils/log.h>
#include <viewer/shell/imgui_helpers.h>
#include <viewer/toasts/error_popup.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <iostream>

namespace kv2::flatscope {

application::application(int argc, char** argv, metrics_model::options metrics_options) {
    cli_ = std::make_unique<kv2::cli>(program_name, program_version);
    cli_->parse(argc, argv);
    cli_->apply_logging();
    settings_ = cli_->context_settings();
    const std::string settings_text = settings_.dump(-1, ' ', false);
    context_ = std::make_unique<kv2::context>(settings_text.c_str());
    window_ = std::make_unique<ux_window>("Flatscope", context_->get().get());
    tool_ = std::make_unique<tool_model>(*context_, cli_->debug(), std::move(metrics_options));

    for (const metric_definition& m : depth_metrics)
        plots_.push_back(tool_->register_metric(m.name, m.min, m.max, m.requires_plane_fit, m.units, m.description));
    metric_plots roles;
    roles.fill_rate = plots_[0];
    roles.z_accuracy = plots_[1];
    roles.plane_fit_rms = plots_[2];
    roles.subpixel_rms = plots_[3];
    roles.temporal_noise = plots_[4];
    tool_->metrics.use_metrics(std::make_shared<metrics_context>(roles));

    tool_model* tool = tool_.get();
    ux_window* window = window_.get();
    window_->on_load = [tool, window] { return tool->start(*window); };
}

application::~application() {
    // The loader may still be running start() on the tool model (no camera
    // came): it is stopped before the tool goes.
    if (window_) window_->reset();
    plots_.clear();
    tool_.reset();
    window_.reset();
    context_.reset();
}

bool application::step() {
    if (!*window_) return false;
    try {
        tool_->render(*window_);
    } catch (const kv2::error& e) {
        show_frame_error(kv2::format_error_message(e));
    } catch (const std::exception& e) {
        show_frame_error(e.what());
    }
    return true;
}

void application::show_frame_error(const std::string& text) {
    // What the frame left open is closed so that the window's next pass can
    // end the frame; the error popup opens at once, also when the next
    // frame fails before it reaches the popups.
    recover_frame();
    KV_LOG(ERROR) << "flatscope: a frame failed: " << text;
    viewer_model& viewer = tool_->viewer;
    viewer.add_error_popup(*window_, text);
    if (!viewer.popups.empty()) draw_front_popup(*window_, viewer.popups);
}

bool application::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (!step()) return false;
        if (done()) return true;
    }
    return false;
}

int flatscope_main(int argc, char** argv) {
    try {
        application app(argc, argv);
        while (app.step()) {
        }
        return 0;
    } catch (const kv2::error& e) {
        // The user reads what is wrong (a recording named in the simulation
        // that cannot be played, say); the call that failed is for the log.
        KV_LOG(DEBUG) << "flatscope: " << e.get_failed_function() << "(" << e.get_failed_args() << ") failed";
        std::cerr << "flatscope cannot go on: " << e.what() << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

}  // namespace kv2::flatscope
