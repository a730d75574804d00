/*
 * Draws the toast that offers a firmware update and follows the update once the user agrees to it.
 * The value of process_state steers both views: 0 offers the install, 1 shows progress, 2 shows
 * success, and 3 is set when the user confirms a finished run in the expanded pane. install()
 * stops the device's sensors, starts the manager and moves the toast from 0 to 1. The compact
 * toast and the modal pane read the same manager, so either can catch up with an update that is
 * already running. Without a manager the toast can only open a web page.
 */
#include "viewer/flows/fw_update_notification_model.h"

#include "viewer/core/device_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/panel_widgets.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/os_helpers.h>

#include <imgui.h>

#include <cmath>

namespace kv2 {

std::shared_ptr<fw_update_notification_model> fw_update_notification_model::create(
    const std::string& text, std::shared_ptr<firmware_update_manager> manager, bool expanded) {
    // The object must belong to a shared_ptr from the start, because install() calls
    // shared_from_this() to hand the toast to the manager.
    return std::shared_ptr<fw_update_notification_model>(new fw_update_notification_model(text, std::move(manager), expanded));
}

fw_update_notification_model::fw_update_notification_model(const std::string& t, std::shared_ptr<process_manager> m,
                                                           bool is_expanded)
    : process_notification_model(std::move(m)) {
    can_expand = false;
    expanded = is_expanded;
    // With visible false, draw_expanded_pane holds back its working OK button until the manager
    // reports done or failed.
    if (is_expanded) visible = false;
    text = t;
    severity = 1;
    category = 5;
    pinned = true;
    show_alongside_pinned = true;
}

void fw_update_notification_model::apply_fade_colors(float fade) { apply_state_colors(fade); }

std::string fw_update_notification_model::header_text() const {
    return process_state == 2 ? "Update Completed" : "Firmware Update Recommended!";
}

// States 1 and 3 share the "underway" text, since only 0 and 2 are told apart from the rest.
std::string fw_update_notification_model::body_text() const {
    if (process_state == 2) return "Camera Firmware Updated Successfully";
    return process_state != 0 ? "Firmware update is underway...\nPlease do not disconnect the device"
                              : "Firmware updates offer critical bug fixes and\nunlock new camera capabilities.";
}

void fw_update_notification_model::install() {
    auto m = std::dynamic_pointer_cast<firmware_update_manager>(manager);
    // A null manager ends here too, because casting an empty pointer gives an empty pointer.
    if (!m) throw std::runtime_error("Cannot convert firmware_update_manager");
    device_model& owner = m->owner();
    for (const auto& sub : owner.sensor_models)
        if (sub->streaming) sub->stop_streaming(m->notifications());
    // Waiting starts only after every streaming sensor has been told to stop, and it covers all
    // sensors, as one that no longer streams may still have a stop pending. The update must not
    // start before these waits return.
    for (const auto& sub : owner.sensor_models) sub->wait_pending_stop();
    auto self = std::static_pointer_cast<notification_model>(shared_from_this());
    // The update may have been started elsewhere; then only the state of the toast is brought into
    // line.
    if (!m->started) m->start(toast_invoker(self));
    process_state = 1;
    can_dismiss = false;
    progress_bar.last_update = now();
}

void fw_update_notification_model::draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    draw_header(x, y, header_text());
    const ImVec4 body = static_cast<ImVec4>(pale_blue);
    if (process_state == 2) {
        draw_trophy_line(win, x, y, body_text());
    } else {
        ImGui::SetCursorScreenPos(ImVec2(fx + 5, fy + 27));
        draw_text(get_title().c_str(), x, y, height - 50);
        ImGui::SetCursorScreenPos(ImVec2(fx + 9, fy + static_cast<float>(height - 67)));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(body.x, body.y, body.z, 1 - fade));
        ImGui::Text("%s", body_text().c_str());
        ImGui::PopStyleColor();
    }
    ImGui::SetCursorScreenPos(ImVec2(fx + 5, button_row_y(fy)));
    // The bar starts at x + 5 and ends at x + width - 110, which leaves a gap of 5 before the
    // Expand button at x + width - 105.
    const int bar_width = width - 115;

    if (!manager) {
        // ImGui hides the text after ## but counts it in the widget's ID, so the index keeps the
        // buttons of several toasts apart.
        const std::string id = "Learn More...##" + std::to_string(index);
        if (ImGui::Button(id.c_str(), ImVec2(static_cast<float>(bar_width), button_height()))) open_url_or_notice(firmware_update_info_link());
        if (ImGui::IsItemHovered()) {
            win.request_hand_cursor();
            show_tooltip_format("%s", "Internet connection required");
        }
        // Everything below dereferences the manager, so the toast without one has to end here.
        return;
    }

    if (process_state == 0) {
        const std::string id = "Install##fwupdate" + std::to_string(index);
        const bool pressed = pulsing_button(id, static_cast<float>(bar_width), button_height(), grey_blue);
        // IsItemHovered refers to the last item drawn, so it is read before install() runs.
        const bool hovered = ImGui::IsItemHovered();
        if (pressed || manager->started) install();
        if (hovered) show_tooltip("New firmware will be flashed to the device");
    } else if (process_state == 1) {
        // When follow_flags returns false, neither the bar nor the Expand button is drawn in this
        // frame.
        if (!follow_flags(error_message)) return;
        draw_progress_bar(win, bar_width);
        ImGui::SetCursorScreenPos(ImVec2(fx + static_cast<float>(width - 105), button_row_y(fy)));
        ImGui::PushStyleColor(ImGuiCol_Text, body);
        const std::string id = "Expand##" + std::to_string(index);
        if (ImGui::Button(id.c_str(), ImVec2(100, button_height()))) expanded = true;
        ImGui::PopStyleColor();
    }
}

void fw_update_notification_model::draw_expanded_pane(ux_window& win, std::string& error_message) {
    if (manager && manager->started && process_state == 0) process_state = 1;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(white));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, static_cast<ImVec4>(dark_blue_grey));
    // A width of 500 holds the 490 wide bar and log plus the window padding of 5 on either side.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(500, 100));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);

    const bool failed = manager && manager->failed;
    const std::string title = std::string("Firmware Update") + (failed ? " Failed" : "");
    // The title doubles as the popup's ID, so OpenPopup and BeginPopupModal must get the same
    // string. After a failure the ID changes, and the popup with the new title takes over.
    ImGui::OpenPopup(title.c_str());
    if (ImGui::BeginPopupModal(title.c_str(), nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse)) {
        const int shown = manager ? static_cast<int>(manager->progress.load()) : 0;
        ImGui::SetCursorPosX(200);
        ImGui::Text("Progress: %d%%", shown);
        ImGui::SetCursorPosX(5);
        draw_progress_bar(win, 490);
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(blue));
        std::string log = manager ? manager->get_log() : std::string();
        // InputTextMultiline takes a buffer size that includes the terminator, which size() leaves
        // out. The added zero also makes an empty log a valid buffer of size 1.
        log.push_back('\0');
        ImGui::InputTextMultiline("##fw_update_log", log.data(), log.size(), ImVec2(490, 100),
                                  ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
        ImGui::PopStyleColor();
        ImGui::SetCursorPosX(190);
        const bool finished = manager && (manager->done || manager->failed);
        if (visible || finished) {
            if (ImGui::Button("OK", ImVec2(120, 0))) {
                // OK before the end only folds the pane away and the update goes on; after the end
                // it also unpins and dismisses the toast.
                if (finished) {
                    process_state = 3;
                    pinned = false;
                    dismiss(false);
                }
                expanded = false;
                ImGui::CloseCurrentPopup();
            }
        } else {
            const ImVec4 clear(0, 0, 0, 0);
            for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonActive, ImGuiCol_ButtonHovered, ImGuiCol_Text,
                               ImGuiCol_TextSelectedBg})
                ImGui::PushStyleColor(c, clear);
            // Drawn fully transparent and with its result ignored, this button just keeps the
            // pane's layout the same until the real one appears.
            ImGui::Button("OK", ImVec2(120, 0));
            ImGui::PopStyleColor(5);
        }
        ImGui::EndPopup();
    }
    // These pops balance the three style variables and four colours pushed above, and stand
    // outside the if because the pushes happen even when the popup is not shown.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(4);
    error_message.clear();
}

}  // namespace kv2
