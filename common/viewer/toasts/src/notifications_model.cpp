#include "viewer/toasts/notifications_model.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <korvane2/kv2.h>

#include <imgui.h>

#include <algorithm>
#include <iomanip>
#include <map>
#include <typeinfo>
#include <sstream>

namespace kv2 {

namespace {

double now_ms() { return system_time_ticks() / 10000.0; }

}  // namespace

std::shared_ptr<notification_model> notifications_model::add_notification(const notification_data& data) {
    return add_notification_with_action(data, [] {}, false);
}

std::shared_ptr<notification_model> notifications_model::add_notification_with_action(
    const notification_data& data, std::function<void()> action, bool use_action) {
    std::shared_ptr<notification_model> toast;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        // A repeat, or one more of a burst of its kind (the same text but for
        // its numbers): the pending toast counts it and shows the newest text.
        const std::string kind = notification_model::burst_kind_of(data.category, data.severity, data.description);
        for (const auto& pending : pending_) {
            const bool repeat = pending->category == data.category && pending->text == data.description;
            if (!repeat && (kind.empty() || pending->dismissed || typeid(*pending) != typeid(notification_model) ||
                            pending->burst_kind() != kind))
                continue;
            pending->lifetime_start = system_time_ticks();
            ++pending->repeat_count;
            if (repeat) return pending;
            pending->text = data.description;
            toast = pending;  // one more of a burst: logged like a new one (its text is new)
            break;
        }
    }
    if (toast) {
        output.add_log(data.severity, __FILE__, __LINE__, data.description);
        return toast;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        toast = notification_model::create(data);
        toast->index = next_index_++;
        toast->timestamp_ms = now_ms();
        if (data.category == 7) toast->pinned = true;
        if (use_action) {
            toast->click_action = std::move(action);
            toast->clickable = true;
            toast->can_expand = false;
            toast->can_dismiss = false;
        }
        pending_.push_back(toast);
        trim_locked();
    }
    output.add_log(data.severity, __FILE__, __LINE__, data.description);
    return toast;
}

void notifications_model::add_notification_model(std::shared_ptr<notification_model> toast) {
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        toast->index = next_index_++;
        toast->timestamp_ms = now_ms();
        pending_.push_back(toast);
        trim_locked();
    }
    output.add_log(toast->severity, __FILE__, __LINE__, toast->get_title());
}

void notifications_model::trim_locked() {
    // Pinned toasts (running jobs) do not push the others out.
    const auto unpinned = std::count_if(pending_.begin(), pending_.end(), [](const auto& n) { return !n->pinned; });
    if (unpinned <= max_pending_) return;
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (!(*it)->pinned) {
            pending_.erase(it);
            return;
        }
}

void notifications_model::add_log(const std::string& text, int severity) { output.add_log(severity, "", 0, text); }

std::vector<std::shared_ptr<notification_model>> notifications_model::pending_notifications() const {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return pending_;
}

std::string notifications_model::command_lines(const std::string& text) {
    std::string commands, line;
    std::stringstream s(text);
    while (std::getline(s, line))
        if (!line.empty() && line[0] == '$') commands += (line.size() > 2 ? line.substr(2) : "") + "\n";
    return commands;
}

bool notifications_model::draw_all(ux_window& win, int window_width, int window_height, std::string& error_message) {
    ImGui::PushFont(win.get_font());
    std::vector<std::function<void()>> actions;
    bool any_expanded = false;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        const int64_t now = system_time_ticks();
        std::vector<std::shared_ptr<notification_model>> kept;
        for (const auto& n : pending_) {
            if (n->dismissed_by_user && n->pinned) {
                n->dismissed = false;
                n->ready_to_remove = false;
                continue;
            }
            if ((now - n->lifetime_start) / 10000.0 > n->lifetime_ms() && !n->pinned && !n->expanded) continue;
            if (n->ready_to_remove) continue;
            kept.push_back(n);
        }
        pending_.swap(kept);

        // A burst of unpinned toasts of one kind shows as the first of them,
        // which keeps its place: each later one is taken into it (count and
        // newest text) and leaves the list. While it shows, running toasts
        // of its kind are not drawn; they join it once their job is done.
        std::map<std::string, std::shared_ptr<notification_model>> shown_of_kind;
        kept.clear();
        for (const auto& n : pending_) {
            const std::string kind = n->burst_kind();
            if (kind.empty() || n->pinned || n->expanded || n->dismissed) {
                kept.push_back(n);
                continue;
            }
            const auto [first, inserted] = shown_of_kind.emplace(kind, n);
            if (inserted) kept.push_back(n);
            else first->second->absorb(*n);
        }
        pending_.swap(kept);
        const auto folded_away = [&](const std::shared_ptr<notification_model>& n) {
            if (!n->pinned) return false;
            const std::string kind = n->burst_kind();
            return !kind.empty() && shown_of_kind.count(kind) > 0;
        };

        // Toasts stack from the top; one that would reach past the window's
        // bottom waits, with every later one, until there is room.
        int y = 60;
        bool pinned_drawn = false;
        for (const auto& n : pending_) {
            any_expanded = any_expanded || n->expanded;
            if (folded_away(n)) {
                n->follow_undrawn(error_message);
                continue;
            }
            if (pinned_drawn && n->pinned && !n->show_alongside_pinned) continue;
            const int stacked = n->visible ? std::min(n->max_stack_layers, n->shown_count()) * n->stack_step : 0;
            if (n->visible && y + stacked + n->content_height() > window_height && y > 60) break;
            actions.push_back(n->draw(win, window_width, y, selected_, error_message));
            if (n->pinned) pinned_drawn = true;
            if (n->visible) y += stacked + n->height + 4;
        }
        draw_details_popup(win);
    }
    for (auto& action : actions) {
        try {
            action();
        } catch (...) {
        }
    }
    ImGui::PopFont();
    return any_expanded;
}

void notifications_model::draw_details_popup(ux_window& win) {
    ImGui::PushStyleColor(ImGuiCol_WindowBg, static_cast<ImVec4>(transparent));
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(white));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, static_cast<ImVec4>(dark_blue_grey));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(3, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 1);
    const char* const title = "Notification from Hardware";
    if (selected_ && !selected_->text.empty()) ImGui::OpenPopup(title);
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Received the following notification:");
        std::ostringstream details;
        if (selected_) {
            details << "Timestamp: " << std::fixed << std::setprecision(6) << selected_->timestamp_ms
                    << "\nSeverity: " << kv2_log_severity_to_string(static_cast<kv2_log_severity>(selected_->severity))
                    << "\nDescription: ";
            std::stringstream parts(selected_->text);
            std::string part;
            while (std::getline(parts, part, '`'))
                if (!part.empty()) details << part << "\n";
        }
        std::string buffer = details.str();
        buffer.push_back('\0');
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(blue));
        ImGui::InputTextMultiline("##notification", buffer.data(), buffer.size(), ImVec2(500, 100),
                                  ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_ReadOnly);
        ImGui::PopStyleColor();
        bool closed = false;
        if (ImGui::Button("OK", ImVec2(120, 0))) {
            if (selected_) selected_->text.clear();
            selected_.reset();
            ImGui::CloseCurrentPopup();
            closed = true;
        }
        if (!closed && selected_) {
            const std::string commands = command_lines(selected_->text);
            if (!commands.empty()) {
                ImGui::SameLine();
                if (ImGui::Button(" Copy Commands ")) glfwSetClipboardString(win.get_window(), commands.c_str());
                if (ImGui::IsItemActive())
                    show_tooltip("Paste the copied commands to a terminal and enter your password to run");
            }
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
}

}  // namespace kv2
