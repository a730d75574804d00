// The control panel and the frame hand-off of one window frame.
#include "flatscope/app/tool_model.h"

#include "flatscope/metric_plot_view.h"

#include <core/config_file.h>
#include <core/error_message.h>
#include <viewer/blocks/texture_buffer.h>
#include <viewer/shell/imgui_helpers.h>
#include <viewer/shell/theme.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

namespace kv2::flatscope {

namespace {

constexpr kv2_option option_ir_reflectivity = static_cast<kv2_option>(84);
constexpr const char* source_name = "flatscope-model";
constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings;
constexpr float min_value_column = 145;
const ImVec4 panel_text{195 / 255.f, 213 / 255.f, 229 / 255.f, 1.f};

void next_row() { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5); }

// The configuration's values stand right of its widest label, in the
// current font, for rows that start at `row_x`.
float value_column_for(float row_x) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;  // a checkbox's square
    const float widest = std::max({ImGui::CalcTextSize("Region of Interest:").x, ImGui::CalcTextSize("Distance:").x,
                                   ImGui::CalcTextSize("Angle:").x, box + ImGui::CalcTextSize("Ground Truth:").x,
                                   box + ImGui::CalcTextSize("Limit Captures:").x});
    return std::max(min_value_column, row_x + widest + style.ItemSpacing.x);
}

void log_error(viewer_model& viewer, const std::string& text, int severity, int line) {
    if (viewer.notifications) viewer.notifications->output.add_log(severity, source_name, line, text);
}

}  // namespace

rect tool_model::view_rect(const ux_window& window) const {
    return {viewer.panel_width, viewer.panel_y, window.width() - viewer.panel_width,
            window.height() - viewer.panel_y};
}

void tool_model::show_aim_hints(ux_window& window, const rect& view) {
    // Paused: the hints and the plots' validity windows stand still with the cloud.
    if (viewer.paused) return;
    const bool valid = metrics.update_plane_fit_validity();
    const aim_hint hint = hints.update(valid, metrics.get_latest());
    no_plane_shown_ = hint == aim_hint::point_to_wall;
    show_hint(kv2::flatscope::view_rect{view.x, view.y, view.w, view.h}, hint, window.get_font(), window.get_large_font());
}

void tool_model::render(ux_window& window) {
    if (device_lost_.exchange(false)) {
        // The streaming camera was unplugged: back to the splash. The
        // window's next step starts over with the splash and does not end
        // the frame begun for this pass, so it is ended here.
        ImGui::EndFrame();
        std::lock_guard<std::mutex> lock(mutex);
        stop(window);
        return;
    }
    const rect view = view_rect(window);

    if (first_configuration) {
        viewer.update_3d_camera(window, view, true);
        first_configuration = false;
    }
    viewer.show_toolbar_and_settings(window, view, {});

    if (!viewer.paused) {  // paused, the region stays where it was shown
        const analysis_result latest = metrics.get_latest();
        for (size_t i = 0; i < 4; ++i)
            viewer.roi_quad[i] = float3{latest.corners[i].x, latest.corners[i].y, latest.corners[i].z};
    }

    show_aim_hints(window, view);

    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(dark_grey_blue));
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({viewer.panel_width, viewer.panel_y});
    ImGui::Begin("Add Device Panel", nullptr, panel_flags);
    ImGui::End();
    ImGui::PopStyleColor();

    ImGui::SetNextWindowPos({0, viewer.panel_y});
    ImGui::SetNextWindowSize({viewer.panel_width, window.height() - viewer.panel_y});
    ImGui::SetNextWindowContentSize({viewer.panel_width - 26, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(dark_navy));
    ImGui::Begin("Control Panel", nullptr, panel_flags | ImGuiWindowFlags_AlwaysVerticalScrollbar);

    try {
        if (device_panel) {
            std::vector<std::function<void()>> draw_later;
            device_model* to_remove = nullptr;
            bool reconfigured = false;
            auto json_loading = [&](std::function<void()> load) {
                if (streams_lent_) {  // the calibration's streams are the sensor model's own
                    load();
                    return;
                }
                const auto previous = pipeline->get_active_profile().get_streams();
                pipeline->stop();
                load();
                kv2::config cfg;
                for (const auto& p : previous)
                    cfg.enable_stream(p.stream_type(), p.stream_index(), 0, 0, p.format(), p.fps());
                pipeline->start(cfg);
                reconfigured = true;
            };
            device_panel->draw_controls(viewer.panel_width, viewer.panel_y, window, error_message, to_remove,
                                        viewer, ImGui::GetContentRegionMax().x, draw_later, true, json_loading,
                                        false);
            if (reconfigured) update_configuration();
            const ImVec2 cursor = ImGui::GetCursorScreenPos();
            for (auto& action : draw_later) {
                const imgui_stack_mark mark = mark_imgui_stacks();
                try {
                    action();
                } catch (const kv2::error& e) {
                    restore_imgui_stacks(mark);
                    error_message = kv2::format_error_message(e);
                } catch (const std::exception& e) {
                    restore_imgui_stacks(mark);
                    error_message = e.what();
                }
            }
            ImGui::SetCursorScreenPos(cursor);

            if (depth_sensor_model) {
                ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(slate_grey));
                ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(grey_blue));
                ImGui::PushStyleColor(ImGuiCol_Text, panel_text);
                ImGui::PushFont(window.get_font());
                ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10, 10});
                ImGui::SetNextItemOpen(true, ImGuiCond_FirstUseEver);
                const bool configuration_open = ImGui::TreeNodeEx("Configuration", ImGuiTreeNodeFlags_DefaultOpen);
                ImGui::PopStyleVar();
                if (configuration_open) {
                    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, {0, 0});
                    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {2, 2});
                    // No configuration change while a calibration has the camera.
                    ImGui::BeginDisabled(streams_lent_);
                    try {
                        draw_configuration(window);
                    } catch (...) {
                        ImGui::EndDisabled();
                        ImGui::PopStyleVar(2);
                        ImGui::TreePop();
                        throw;
                    }
                    ImGui::EndDisabled();
                    ImGui::PopStyleVar(2);
                    ImGui::TreePop();
                }
                ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10, 10});
                const bool metrics_open = ImGui::TreeNodeEx("Metrics", ImGuiTreeNodeFlags_DefaultOpen);
                ImGui::PopStyleVar();
                if (metrics_open) {
                    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, {0, 0});
                    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {2, 2});
                    draw_metrics(window);
                    ImGui::PopStyleVar(2);
                    ImGui::TreePop();
                }
                ImGui::PopFont();
                ImGui::PopStyleColor(3);
            }
            draw_save_prompt();  // also while the Metrics section is closed
            poll_save_dialog();
        }
    } catch (...) {
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        throw;
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    hand_off_frames(view, window);
}

void tool_model::draw_configuration(ux_window& window) {
    (void)window;
    // Stream selection.
    if (depth_sensor_model->draw_stream_selection(error_message)) {
        if (!depth_sensor_model->is_selection_supported() || depth_sensor_model->is_dravo_f5_1280x800_depth()) {
            error_message = "Selected configuration is not supported!";
            depth_sensor_model->selection = depth_sensor_model->last_good_selection;
        } else {
            apply_stream_selection();
        }
    }

    // Region of interest.
    next_row();
    const float row_x = ImGui::GetCursorPosX();
    const float value_column = value_column_for(row_x);
    ImGui::Text("Region of Interest:");
    ImGui::SameLine();
    ImGui::SetCursorPosX(value_column);
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - 25);
    int choice = roi_choice;
    if (combo_from_strings("##ROI Percent", roi_choices(), choice)) {
        bool refused = false;
        try {
            kv2::depth_sensor ds(*depth_sensor_model->sensor);
            refused = ds.supports(option_ir_reflectivity) && ds.get_option(option_ir_reflectivity) == 1.0f;
        } catch (...) {
        }
        if (refused) {
            error_message = "ROI cannot be changed while IR Reflectivity is enabled";
        } else {
            roi_choice = choice;
            roi_fraction = roi_fraction_of(choice);
            update_configuration();
        }
    }
    ImGui::PopItemWidth();

    // IR reflectivity.
    try {
        kv2::depth_sensor ds(*depth_sensor_model->sensor);
        if (ds.supports(option_ir_reflectivity)) {
            ImGui::SetCursorPosX(row_x);
            next_row();
            bool on = ds.get_option(option_ir_reflectivity) != 0;
            if (ImGui::Checkbox("IR Reflectivity", &on)) {
                if (on && roi_fraction != 0.2f)
                    error_message =
                        "Please set 'VGA' resolution, 'Max Range' preset and 20% ROI before enabling IR Reflectivity";
                else
                    ds.set_option(option_ir_reflectivity, on ? 1.0f : 0.0f);
            }
            if (ImGui::IsItemHovered()) show_tooltip(ds.get_option_description(option_ir_reflectivity));
        }
    } catch (const std::exception& e) {
        error_message = e.what();
    }

    const bool paused = viewer.paused;
    analysis_result latest;
    if (!paused) latest = metrics.get_latest();

    // Distance.
    next_row();
    ImGui::Text("Distance:");
    if (ImGui::IsItemHovered()) show_tooltip("Estimated distance to an average within the ROI of the target (wall) in mm");
    ImGui::SameLine();
    ImGui::SetCursorPosX(value_column);
    // Without a plane in the region the fit's numbers are no reading.
    if (!paused && !no_plane_shown_) last_distance_ = latest.distance_mm;
    ImGui::TextUnformatted(distance_text().c_str());

    // Ground truth.
    next_row();
    bool gt = ui_ground_truth_on;
    if (ImGui::Checkbox(gt ? "Ground Truth:" : "Ground Truth", &gt)) {
        ui_ground_truth_on = gt;
        if (gt)
            metrics.set_ground_truth(ui_ground_truth_mm);
        else
            metrics.clear_ground_truth();
    }
    if (ImGui::IsItemHovered()) show_tooltip("True measured distance to the wall in mm");
    ImGui::SameLine();
    ImGui::SetCursorPosX(value_column);
    if (ui_ground_truth_on) {
        ImGui::PushItemWidth(120);
        if (ImGui::InputInt("##GT", &ui_ground_truth_mm, 1, 100)) metrics.set_ground_truth(ui_ground_truth_mm);
        ImGui::PopItemWidth();
        ImGui::SameLine();
        ImGui::Text("(mm)");
    } else {
        ui_ground_truth_mm = static_cast<int>(last_distance_);
        ImGui::Dummy({1, 1});
    }

    // Capture limit.
    next_row();
    ImGui::Checkbox(ui_limit_captures ? "Limit Captures:" : "Limit Captures", &ui_limit_captures);
    if (ImGui::IsItemHovered()) show_tooltip("Capture will be limited to this number of records");
    if (ui_limit_captures) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(value_column);
        ImGui::PushItemWidth(120);
        if (ImGui::InputInt("##LC", &ui_captures_limit, 1, 100) && ui_captures_limit < 1) ui_captures_limit = 1;
        ImGui::PopItemWidth();
    }

    // Angle.
    next_row();
    ImGui::Text("Angle:");
    if (ImGui::IsItemHovered()) show_tooltip("Estimated angle to the wall in degrees");
    ImGui::SameLine();
    ImGui::SetCursorPosX(value_column);
    if (!paused && !no_plane_shown_) last_angle_ = latest.angle_deg;
    ImGui::TextUnformatted(angle_text().c_str());
}

namespace {
std::string reading(float value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return text;
}
}  // namespace

std::string tool_model::distance_text() const { return no_plane_shown_ ? "No plane" : reading(last_distance_, "mm"); }
std::string tool_model::angle_text() const { return no_plane_shown_ ? "No plane" : reading(last_angle_, "deg"); }

void tool_model::draw_metrics(ux_window& window) {
    const plot_fonts fonts{window.get_font(), window.get_large_font()};
    // Paused, the plots show what they showed when the pause began.
    const auto& plots = metrics.plots();
    if (!viewer.paused || shown_plots_.size() != plots.size()) {
        shown_plots_.clear();
        for (const auto& plot : plots) shown_plots_.push_back(plot->take_frame_view());
    }
    for (size_t i = 0; i < plots.size(); ++i) kv2::flatscope::render(*plots[i], shown_plots_[i], fonts);

    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(blue));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(light_blue));
    const bool recording = metrics.is_recording();
    if (ImGui::Button("\xef\x83\x87", {140, 25})) toggle_recording();  // U+F0C7, a floppy disk
    if (!recording && ImGui::IsItemHovered())
        show_tooltip(
            "Save Metrics snapshot. This will create:\nPNG image with the depth frame\nPLY 3D model with the point "
            "cloud\nJSON file with camera settings you can load later\nand a CSV with metrics recent values");
    ImGui::PopStyleColor(2);
    recording_line.reset();
    if (recording) {
        // An unlimited recording writes for as long as it runs: its size so
        // far, beside the button while it fits there, else on the lines
        // below it, wrapped at the panel's visible edge.
        const std::string text = recording_progress_text();
        const float visible_right = ImGui::GetCurrentWindow()->InnerClipRect.Max.x;
        const float beside = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
        if (beside + ImGui::CalcTextSize(text.c_str()).x <= visible_right) ImGui::SameLine();
        ImGui::PushTextWrapPos(visible_right - ImGui::GetWindowPos().x);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        recording_line = text_rect{min.x, min.y, max.x, max.y, visible_right};
    }
}

std::string tool_model::recording_progress_text() {
    return metrics_recorder::progress_text(metrics.recorder().written());
}

void tool_model::toggle_recording() {
    if (metrics.is_recording()) {
        const kv2::device dev = device_panel ? device_panel->device : kv2::device();
        metrics.stop_recording(device_panel ? &dev : nullptr);
        return;
    }
    if (save_dialog_open()) return;  // one question at a time
    const int captures = ui_limit_captures ? ui_captures_limit : -1;
    if (native_save_dialog()) {
        // The dialog program runs on a thread of its own; each frame asks
        // whether it answered (poll_save_dialog), so the window keeps drawing.
        dialog_captures_ = captures;
        dialog_answer_ = std::async(std::launch::async, metrics.path_dialog());
        return;
    }
    save_prompt_.requested = true;
    save_prompt_.focus = true;
    save_prompt_.captures = captures;
    save_prompt_.error.clear();
    if (!save_prompt_.path[0]) {
        const std::string folder = config_file::instance().get("record.default_path").str();
        std::snprintf(save_prompt_.path.data(), save_prompt_.path.size(), "%s", (folder + "metrics").c_str());
    }
}

bool tool_model::save_dialog_open() const { return dialog_answer_.valid(); }

void tool_model::poll_save_dialog() {
    if (!dialog_answer_.valid() ||
        dialog_answer_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    std::optional<std::string> path;
    try {
        path = dialog_answer_.get();
    } catch (const std::exception& e) {
        error_message = e.what();
    }
    if (path) start_recording_at(dialog_captures_, *path);
}

void tool_model::start_recording_at(int captures, const std::string& path) {
    metrics.start_recording_at(captures, path);
    drop_queued_frames();
}

void tool_model::draw_save_prompt() {
    constexpr const char* title = "Save Metrics snapshot";
    if (save_prompt_.requested) {
        ImGui::OpenPopup(title);
        save_prompt_.requested = false;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(light_grey));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(dark_navy));
    save_prompt_.shown = ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    if (save_prompt_.shown) {
        ImGui::Text("Base path of the files (folder and file name):");
        ImGui::PushItemWidth(420);
        // Asked again until it holds: a request during the popup's first
        // (hidden, sizing) frame is dropped.
        if (save_prompt_.focus) ImGui::SetKeyboardFocusHere();
        bool save = ImGui::InputText("##metrics-path", save_prompt_.path.data(), save_prompt_.path.size(),
                                     ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        if (ImGui::IsItemActive()) save_prompt_.focus = false;
        ImGui::PopItemWidth();
        if (!save_prompt_.error.empty()) ImGui::TextColored(ImVec4(red), "%s", save_prompt_.error.c_str());
        save |= ImGui::Button("Save", {100, 25});
        ImGui::SameLine();
        const bool cancel = ImGui::Button("Cancel", {100, 25}) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
        if (save) {
            const std::string path = save_prompt_.path.data();
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            std::error_code ec;
            if (path.empty() || path.back() == '/')
                save_prompt_.error = "Please enter a file name";
            else if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
                save_prompt_.error = "No such folder: " + folder.string();
            else
                save_prompt_.error.clear();
            if (save_prompt_.error.empty()) {
                start_recording_at(save_prompt_.captures, path);
                ImGui::CloseCurrentPopup();
            } else {
                save_prompt_.focus = true;
            }
        } else if (cancel) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor(2);
}

void tool_model::drain_pipeline() {
    kv2::frameset stale;
    while (newest_.poll_for_frame(&stale)) stale = kv2::frameset();
}

void tool_model::drop_queued_frames() {
    drain_pipeline();
    {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        for (auto& [uid, queue] : viewer.post_processing.queues) {
            kv2::frame f;
            while (queue.poll_for_frame(&f)) f = kv2::frame();
        }
    }
    kv2::frame f;
    while (viewer.post_processing.processed.poll_for_frame(&f)) f = kv2::frame();
}

void tool_model::apply_stream_selection() {
    const std::vector<kv2::stream_profile> selected = depth_sensor_model->collect_selected_profiles(true);
    if (selected.empty()) {
        error_message = "Selected configuration is not supported!";
        depth_sensor_model->selection = depth_sensor_model->last_good_selection;
        return;
    }
    const auto fresh = selected.front().as<kv2::video_stream_profile>();
    const auto previous_streams = pipeline->get_active_profile().get_streams();
    const auto old = previous_streams.back().as<kv2::video_stream_profile>();
    const subdevice_ui_selection previous_selection = depth_sensor_model->last_good_selection;
    depth_sensor_model->last_good_selection = depth_sensor_model->selection;
    pipeline->stop();

    kv2::config cfg;
    cfg.enable_stream(fresh.stream_type(), fresh.stream_index(), fresh.width(), fresh.height(), fresh.format(),
                      fresh.fps());
    cfg.enable_stream(old.stream_type(), old.stream_index(), fresh.width(), fresh.height(), old.format(), fresh.fps());
    if (!cfg.can_resolve(*pipeline)) {
        cfg.disable_stream(old.stream_type(), -1);
        cfg.enable_stream(old.stream_type(), old.stream_index(), old.width(), old.height(), old.format(), fresh.fps());
    }

    // A refused start is retried for a while; then the previous streams
    // come back and the error is shown.
    const auto deadline = std::chrono::steady_clock::now() + start_retry_limit;
    for (;;) {
        try {
            pipeline->start(cfg);
            break;
        } catch (const std::exception& e) {
            if (std::chrono::steady_clock::now() >= deadline) {
                error_message = e.what();
                depth_sensor_model->last_good_selection = previous_selection;
                depth_sensor_model->selection = previous_selection;
                restart_with(previous_streams);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    update_configuration();
}

void tool_model::restart_with(const std::vector<kv2::stream_profile>& previous) {
    kv2::config cfg;
    for (const auto& p : previous) {
        if (auto v = p.as<kv2::video_stream_profile>())
            cfg.enable_stream(p.stream_type(), p.stream_index(), v.width(), v.height(), p.format(), p.fps());
        else
            cfg.enable_stream(p.stream_type(), p.stream_index(), 0, 0, p.format(), p.fps());
    }
    pipeline->start(cfg);
}

void tool_model::hand_off_frames(const rect& view, ux_window& window) {
    const imgui_stack_mark mark = mark_imgui_stacks();
    try {
        // The newest frameset the reader took from the pipeline.
        kv2::frameset frames;
        // While a calibration has the camera its streams reach the views
        // through the sensor model, and nothing is measured.
        const bool arrived = !streams_lent_ && newest_.poll_for_frame(&frames);
        if (arrived && device_panel) {
            // A playback started again from the panel (its play, or repeat
            // at the file's end) stops the sensor models, and their views
            // go, while the pipeline plays on: the views come back with
            // its frames.
            bool shown = false;
            {
                std::lock_guard<std::mutex> lock(viewer.streams_mutex);
                for (const kv2::frame& f : frames) shown = shown || viewer.streams.count(f.get_profile().unique_id());
            }
            if (!shown) attach_stream_views(baseline_mm_);
        }
        if (arrived) {
            const kv2::stream_profile profile = frames.get_profile();
            const int uid = profile.unique_id();
            std::lock_guard<std::mutex> lock(viewer.streams_mutex);
            auto& queues = viewer.post_processing.queues;
            auto it = queues.find(uid);
            if (it == queues.end()) it = queues.emplace(uid, kv2::frame_queue(1, false)).first;
            it->second.enqueue(frames);
        }
        kv2::frame last = viewer.process_ready_frames(view, window, true, error_message);
        if (last && !streams_lent_) {
            metrics.enqueue(last);
            frames_to_metrics_.fetch_add(1);
        }
    } catch (const kv2::error& e) {
        restore_imgui_stacks(mark);
        log_error(viewer, kv2::format_error_message(e), 3, __LINE__);
    } catch (const std::exception& e) {
        restore_imgui_stacks(mark);
        log_error(viewer, e.what(), 3, __LINE__);
    } catch (...) {
        restore_imgui_stacks(mark);
        log_error(viewer, "Unknown error occurred", 3, __LINE__);
    }
}

}  // namespace kv2::flatscope
