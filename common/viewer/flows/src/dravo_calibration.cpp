#include "viewer/flows/dravo_calibration.h"

#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <imgui.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace kv2 {

namespace {

std::string info_or_empty(const device& d, kv2_camera_info info) {
    return d.supports(info) ? std::string(d.get_info(info)) : std::string();
}

std::string float_text(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

dravo_on_chip_calib_manager::dravo_on_chip_calib_manager(viewer_state&, std::shared_ptr<subdevice_model> depth_sensor,
                                                         device_model& model, kv2::device dev)
    : process_manager("Dravo On-Chip Calibration"),
      depth_sensor_model(std::move(depth_sensor)),
      dev(std::move(dev)),
      model(model) {
    if (this->dev.supports(KV2_CAMERA_INFO_PRODUCT_LINE) &&
        std::string(this->dev.get_info(KV2_CAMERA_INFO_PRODUCT_LINE)) != "Dravo")
        throw std::runtime_error("This Calibration Process cannot be processed with this device");
}

const char* dravo_on_chip_calib_manager::command_text(int action) {
    switch (action) {
    case 1: return "{\n calib dry run }";
    case 2: return "{\n calib abort }";
    default: return "{\n calib run }";
    }
}

void dravo_on_chip_calib_manager::set_option_checked(const sensor& s, kv2_option option, float value) {
    if (s.get_option(option) == value) return;
    s.set_option(option, value);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (s.get_option(option) != value)
        throw std::runtime_error(std::string("Could not set ") + s.get_option_name(option) + " to " +
                                 float_text(value));
}

void dravo_on_chip_calib_manager::prepare_calibration() {
    for (const auto& s : dev.query_sensors()) {
        const safety_sensor safety(s);
        if (!safety) continue;
        set_option_checked(safety, KV2_OPTION_SAFETY_MODE, 2.0f);
        break;
    }
    const sensor& depth = *depth_sensor_model->sensor;
    if (!depth.supports(KV2_CAMERA_INFO_NAME) || std::string(depth.get_info(KV2_CAMERA_INFO_NAME)) != "Stereo Module")
        return;
    const depth_sensor view(depth);
    const std::string name = info_or_empty(dev, KV2_CAMERA_INFO_NAME);
    if (name.find("Dravo-F5") == std::string::npos) set_option_checked(view, KV2_OPTION_VISUAL_PRESET, 1.0f);
    set_option_checked(view, KV2_OPTION_EMITTER_ENABLED, 1.0f);
    set_option_checked(view, KV2_OPTION_ENABLE_AUTO_EXPOSURE, 1.0f);
}

void dravo_on_chip_calib_manager::process_flow(std::function<void()>, invoker) {
    float health = 0;
    auto_calibrated_device(dev).run_on_chip_calibration(command_text(action), &health,
                                                        [this](float p) { progress = p; }, run_time_limit_ms);
    if (progress == 100.0f) done = true;
    else failed = true;
}

bool dravo_on_chip_calib_manager::send_abort() {
    float health = 0;
    const auto answer =
        auto_calibrated_device(dev).run_on_chip_calibration(command_text(action), &health, [](float) {},
                                                            abort_time_limit_ms);
    return !answer.empty() && answer[0] == 1;
}

dravo_autocalib_notification_model::dravo_autocalib_notification_model(
    std::string message, std::shared_ptr<dravo_on_chip_calib_manager> manager, bool start_expanded)
    : process_notification_model(std::move(manager)) {
    process_state = 0;
    text = std::move(message);
    severity = 1;
    category = 3;
    expanded = start_expanded;
    if (start_expanded) visible = false;
    pinned = true;
    can_dismiss = true;
    can_expand = false;
}

std::shared_ptr<dravo_on_chip_calib_manager> dravo_autocalib_notification_model::get_manager() const {
    return std::dynamic_pointer_cast<dravo_on_chip_calib_manager>(manager);
}

int dravo_autocalib_notification_model::content_height() const {
    switch (process_state) {
    case 1: case 2: case 3: case 6: return 90 + button_row_growth();
    default: return 60 + button_row_growth();
    }
}

void dravo_autocalib_notification_model::press_calibrate() {
    auto m = get_manager();
    m->reset();
    if (process_state == 4) m->action = 1;
    m->prepare_calibration();
    m->start(toast_invoker(shared_from_this()));
    process_state = 3;
    can_dismiss = false;
}

void dravo_autocalib_notification_model::press_abort() { process_state = 5; }

void dravo_autocalib_notification_model::abort_now() {
    auto m = get_manager();
    m->action = 2;
    process_state = 6;
    try {
        aborted_ok = m->send_abort();
    } catch (...) {
        throw std::runtime_error("Abort could not be performed!");
    }
}

void dravo_autocalib_notification_model::follow_manager() {
    auto m = get_manager();
    if (!m || process_state != 3) return;
    if (m->done) {
        process_state = 2;
        can_dismiss = true;
    } else if (m->failed && !expanded) {
        error_text = m->last_error();
        process_state = 1;
        can_dismiss = true;
    }
}

void dravo_autocalib_notification_model::reset_after_completion() {
    auto m = get_manager();
    if (reset_done || m->action == 2) return;
    if (!m->dev.supports(KV2_CAMERA_INFO_PRODUCT_ID) || std::string(m->dev.get_info(KV2_CAMERA_INFO_PRODUCT_ID)) != "0B6B")
        return;
    kv2_error* e = nullptr;
    kv2_hardware_reset(m->dev.get().get(), &e);
    error::handle(e);
    reset_done = true;
}

void dravo_autocalib_notification_model::draw_content(ux_window& win, int x, int y, float fade, std::string&) {
    auto m = get_manager();
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const std::string id = "##" + std::to_string(index);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(fx, fy), ImVec2(fx + static_cast<float>(width), fy + 25),
                                              ImGui::GetColorU32(ImVec4(1, 1, 1, 0.1f)));
    // A text line with a glyph of the icon font before it.
    auto symbol_line = [&](const char* glyph, const char* line, float at) {
        ImGui::SetCursorScreenPos(ImVec2(fx + 10, fy + at));
        ImGui::PushFont(win.get_large_font());
        ImGui::Text("%s", glyph);
        ImGui::PopFont();
        ImGui::SetCursorScreenPos(ImVec2(fx + 40, fy + at));
        ImGui::Text("%s", line);
    };
    if (process_state == 2) {
        ImGui::SetCursorScreenPos(ImVec2(fx + 9, fy + 4));
        ImGui::Text("Calibration Complete");
        symbol_line(u8"\uf091", "Camera Calibration Applied Successfully", 35);
        reset_after_completion();
        return;
    }
    const char* title = m->action == 0 ? "On-Chip Calibration" : m->action == 1 ? "Dry Run On-Chip Calibration" : nullptr;
    if (title) {
        const ImVec4 t = static_cast<ImVec4>(pale_blue);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(t.x, t.y, t.z, 1 - fade));
        ImGui::SetCursorScreenPos(ImVec2(fx + 9, fy + 4));
        ImGui::Text("%s", title);
        ImGui::PopStyleColor();
    }
    const float bar = static_cast<float>(width - 115);
    switch (process_state) {
    case 3:
        can_dismiss = false;
        ImGui::SetCursorScreenPos(ImVec2(fx + 9, fy + 30));
        ImGui::Text("%s", "Camera is being calibrated...\n");
        ImGui::SetCursorScreenPos(ImVec2(fx + static_cast<float>(width - 105), button_row_y(fy)));
        if (ImGui::Button(("Abort" + id).c_str(), ImVec2(100, button_height()))) press_abort();
        if (ImGui::IsItemHovered()) show_tooltip("Abort Calibration Process");
        break;
    case 5:
        abort_now();
        break;
    case 6:
        symbol_line(u8"\uf05e", "Calibration Aborting", 30);
        ImGui::SetCursorScreenPos(ImVec2(fx + 9, fy + 55));
        ImGui::Text("%s", aborted_ok ? "Camera Calibration Aborted Successfully"
                                     : "Camera Calibration Could not be Aborted");
        can_dismiss = true;
        break;
    case 0:
    case 4: {
        const std::string label = process_state == 0 ? "Calibrate" : "Calibrate Dry Run";
        ImGui::SetCursorScreenPos(ImVec2(fx + 5, button_row_y(fy)));
        if (pulsing_button(label + "##self" + std::to_string(index), bar, button_height(), grey_blue)) press_calibrate();
        break;
    }
    case 1:
        symbol_line(u8"\uf071", "Calibration Failed", 30);
        if (!error_text.empty()) {
            ImGui::SetCursorScreenPos(ImVec2(fx + 9, fy + 55));
            ImGui::Text("%s", error_text.c_str());
        }
        can_dismiss = true;
        break;
    default:
        break;
    }
    if (process_state != 3) return;
    follow_manager();
    if (expanded || process_state != 3) return;
    ImGui::SetCursorScreenPos(ImVec2(fx + 5, button_row_y(fy)));
    draw_progress_bar(win, width - 115);
}

}  // namespace kv2
