/*
 * Saves a 3D view to a file in the background and shows a toast about it. start_export builds the
 * job and its toast, adds the toast to the notifications and only then starts the job, whose
 * process_flow runs the exporter. The toast does not touch the exporter: it follows the manager's
 * progress and flags through follow_manager. process_state picks the wording, with 2 for finished
 * and any other value reading as still saving.
 */
#include "viewer/toasts/export_manager.h"

#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notifications_model.h"

#include <core/string_helpers.h>

#include <imgui.h>

#include <algorithm>

namespace kv2 {

export_manager::export_manager(std::string path, std::unique_ptr<filter> exporter, frame f)
    : process_manager("Export"), file_path(std::move(path)), exporter_(std::move(exporter)), frame_(std::move(f)) {}

void export_manager::process_flow(std::function<void()>, invoker) {
    progress = 5;
    exporter_->process(frame_);
    // Reached only when the exporter has returned; if it throws, progress stays at 5 and done
    // stays false.
    progress = 100;
    done = true;
}

export_notification_model::export_notification_model(std::shared_ptr<process_manager> m)
    : process_notification_model(std::move(m)) {
    can_expand = false;
    expanded = false;
    // The wording comes from body_text, which depends on the state, so the stored text stays
    // empty.
    text.clear();
    process_state = 1;
    severity = 1;
    category = 5;
    pinned = true;
}

// The 85 covers a body of one line, and further wrapped lines add their height: with lines of 13,
// a body of three lines adds 39 - 13 = 26.
int export_notification_model::content_height() const {
    const float body = ImGui::CalcTextSize(body_text().c_str(), nullptr, false, body_width()).y;
    return 85 + button_row_growth() + std::max(0, static_cast<int>(body - ImGui::GetTextLineHeight()));
}

void export_notification_model::apply_fade_colors(float fade) { apply_state_colors(fade); }

void export_notification_model::absorb(const notification_model& later) {
    process_notification_model::absorb(later);
    // From here on this toast follows the later export's job. Another kind of toast leaves the
    // manager as it is.
    if (const auto* e = dynamic_cast<const export_notification_model*>(&later)) manager = e->manager;
}

std::string export_notification_model::header_text() const {
    return process_state == 2 ? "Export Completed" : "Export in progress";
}

std::string export_notification_model::body_text() const {
    auto m = std::dynamic_pointer_cast<export_manager>(manager);
    const std::string name = m ? get_file_name(m->file_path) : std::string();
    return process_state == 2 ? "Finished saving 3D view  to " + name : "Saving 3D view to " + name;
}

void export_notification_model::draw_content(ux_window& win, int x, int y, float fade, std::string& error_message) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    draw_header(x, y, header_text());
    if (process_state == 2) {
        draw_trophy_line(win, x, y, body_text(), body_width());
    } else {
        ImGui::SetCursorScreenPos(ImVec2(fx + 10, fy + 35));
        const ImVec4 c = static_cast<ImVec4>(pale_blue);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c.x, c.y, c.z, 1 - fade));
        // This text starts at x + 10, 30 to the left of the trophy text, so the extra 30 gives
        // both the same right edge.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width() + 30);
        ImGui::TextUnformatted(body_text().c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::SetCursorScreenPos(ImVec2(fx + 5, button_row_y(fy)));
    follow_manager(win, x, y, error_message);
}

std::shared_ptr<export_notification_model> start_export(notifications_model& notifications,
                                                        const std::string& file_path,
                                                        std::unique_ptr<filter> exporter, frame f) {
    auto manager = std::make_shared<export_manager>(file_path, std::move(exporter), std::move(f));
    auto toast = std::make_shared<export_notification_model>(manager);
    notifications.add_notification_model(toast);
    toast->show_alongside_pinned = true;
    manager->start(toast_invoker(toast));
    return toast;
}

}  // namespace kv2
