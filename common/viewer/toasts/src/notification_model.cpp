#include "viewer/toasts/notification_model.h"

#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/shell/wrap_text.h"

#include <core/config_file.h>
#include <core/text_conversions.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kv2 {

namespace {

double ms_since(notification_model::ticks t) { return (system_time_ticks() - t) / 10000.0; }

int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> backtick_parts(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream s(text);
    std::string part;
    while (std::getline(s, part, '`'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

const ImVec4 clear(0, 0, 0, 0);

// Breaks each line wider than `width` (a path or a file name, which has no
// space to wrap at) where the current font's wrapping breaks it, inside
// the word when it must.
std::string break_wide_lines(const std::string& text, float width) {
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    std::string out;
    size_t begin = 0;
    for (bool first = true;; first = false) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (!first) out += '\n';
        const char* s = text.c_str() + begin;
        const char* const line_end = text.c_str() + end;
        while (s < line_end) {
            const char* cut = font->CalcWordWrapPositionA(scale, s, line_end, width);
            if (cut <= s) {  // not even one character fits: one alone
                cut = s + 1;
                while (cut < line_end && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) ++cut;
            }
            out.append(s, cut);
            s = cut;
            while (s < line_end && *s == ' ') ++s;
            if (s < line_end) out += '\n';
        }
        if (end == text.size()) break;
        begin = end + 1;
    }
    return out;
}

}  // namespace

float smoothstep(float x, float a, float b) {
    float t = a == b ? (x >= a ? 1.f : 0.f) : (x - a) / (b - a);
    t = std::clamp(t, 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

int64_t system_time_ticks() {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<notification_model> notification_model::create(const notification_data& data) {
    std::shared_ptr<notification_model> n(new notification_model());
    n->text = data.description;
    n->timestamp_ms = data.timestamp;
    n->severity = data.severity;
    n->category = data.category;
    n->created_at = system_time_ticks();
    n->lifetime_start = n->created_at - 5'000'000;
    return n;
}

std::string notification_model::get_title() const {
    const std::vector<std::string> parts = backtick_parts(text);
    return parts.size() >= 2 ? parts.front() : text;
}

int notification_model::text_box_width() const { return shown_count() > 1 ? width - 40 : width - 10; }

std::string notification_model::shown_title() const {
    // The read-only text box does not wrap by itself; the scrollbar's room stays free.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = static_cast<float>(text_box_width()) - 2 * style.FramePadding.x - style.ScrollbarSize;
    return break_wide_lines(wrap_text(get_title(), static_cast<int>(room)), room);
}

float notification_model::button_height() {
    // Outside a frame (no ImGui context) the row keeps its 20 px.
    if (!ImGui::GetCurrentContext()) return 20.f;
    return std::max(20.f, std::ceil(ImGui::GetFrameHeight()));
}

int notification_model::button_row_height() { return static_cast<int>(button_height()) + 10; }

int notification_model::button_row_growth() { return button_row_height() - 30; }

float notification_model::button_row_y(float y) const {
    return y + static_cast<float>(height) - 5 - button_height();
}

int notification_model::content_height() const {
    // The text's lines inside the box's frame, then the row of the details
    // and Dismiss buttons below a 5 px margin.
    const std::string title = shown_title();
    const auto lines = std::count(title.begin(), title.end(), '\n') + 1;
    return static_cast<int>(ImGui::GetTextLineHeight() * static_cast<float>(lines) +
                            2 * ImGui::GetStyle().FramePadding.y + text_margin_top + button_row_height());
}

void notification_model::apply_fade_colors(float fade) {
    ImGui::PushStyleColor(ImGuiCol_Button, clear);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, clear);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, clear);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(white));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1 - fade));
    const bool alert = severity == 2 || severity == 3;
    const ImVec4 background = alert ? ImVec4(200 / 255.f, 46 / 255.f, 54 / 255.f, 1 - fade)
                                    : ImVec4(0.35f, 0.35f, 0.35f, 1 - fade);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
}

void notification_model::draw_progress_effect(int, int) {}

void notification_model::draw_content(ux_window&, int x, int y, float, std::string&) {
    const std::string title = shown_title();
    draw_text(title.c_str(), x, y, height - text_margin_top - button_row_height());
}

void notification_model::draw_expanded_pane(ux_window&, std::string&) {}

std::string notification_model::burst_kind_of(int category, int severity, const std::string& text) {
    if (text.empty()) return {};
    std::string kind = std::to_string(category) + ":" + std::to_string(severity) + ":";
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit) kind += text[i];
        else if (i == 0 || !(text[i - 1] >= '0' && text[i - 1] <= '9')) kind += '#';
    }
    return kind;
}

std::string notification_model::burst_kind() const { return burst_kind_of(category, severity, text); }

void notification_model::absorb(const notification_model& later) {
    folded += later.shown_count();
    text = later.text;
    lifetime_start = std::max(lifetime_start, later.lifetime_start);
}

void notification_model::dismiss(bool by_user) {
    dismissed = true;
    dismissed_by_user = by_user;
}

void notification_model::draw_text(const char* message, int x, int, int box_height) {
    ImGui::PushTextWrapPos(static_cast<float>(x + width - 100));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, clear);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, clear);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, clear);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, clear);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, clear);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(blue));
    if (clickable) {
        ImGui::TextWrapped("%s", message);
    } else {
        std::string buffer(message);
        buffer.push_back('\0');
        const std::string id = "##notification_text_" + std::to_string(index);
        const float box_width = static_cast<float>(text_box_width());
        ImGui::InputTextMultiline(id.c_str(), buffer.data(), buffer.size(),
                                  ImVec2(box_width, static_cast<float>(box_height)),
                                  ImGuiInputTextFlags_ReadOnly);
    }
    ImGui::PopStyleColor(6);
    ImGui::PopTextWrapPos();
    if (ImGui::IsItemHovered()) lifetime_start = system_time_ticks();
}

void notification_model::draw_dismiss_button(ux_window& win, int x, int y) {
    const std::string id = "Dismiss##" + std::to_string(index);
    const std::string menu = "Dismiss Options##" + std::to_string(index);
    const float row = button_row_y(static_cast<float>(y));
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(x + width - 105), row));
    if (ImGui::Button(id.c_str(), ImVec2(100, button_height()))) {
        if (has_dismiss_options)
            ImGui::OpenPopup(menu.c_str());
        else
            dismiss(true);
    }
    if (ImGui::IsItemHovered()) win.request_hand_cursor();

    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(black));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, static_cast<ImVec4>(light_grey));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, static_cast<ImVec4>(light_blue));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, static_cast<ImVec4>(white));
    ImGui::PushFont(win.get_font());
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(x + width - 125), row));
    ImGui::SetNextWindowSize(ImVec2(120, 70));
    if (ImGui::BeginPopup(menu.c_str())) {
        if (ImGui::Selectable("Just this time")) dismiss(true);
        if (ImGui::Selectable("Remind me later")) {
            snooze(7);
            dismiss(true);
        }
        if (ImGui::Selectable("Don't show again")) {
            snooze(1000);
            dismiss(true);
        }
        ImGui::EndPopup();
    }
    ImGui::PopFont();
    ImGui::PopStyleColor(4);
}

std::function<void()> notification_model::draw(ux_window& win, int window_width, int y,
                                               std::shared_ptr<notification_model>& selected,
                                               std::string& error_message) {
    // Actions posted by job threads; the queue is not held while one runs.
    std::function<void()> action;
    while (ui_actions.try_dequeue(&action)) action();

    std::function<void()> result = [] {};
    if (visible) {
        const int layers = std::min(max_stack_layers, shown_count());
        const float target_x = dismissed ? static_cast<float>(window_width + width)
                                         : static_cast<float>(window_width - width - 10);
        const float target_y = static_cast<float>(y);
        if (!sliding && (std::abs(target_x - shown_x) > 1 || std::abs(target_y - shown_y) > 1)) {
            if (shown_x > 100000) {
                shown_x = target_x + 500;
                shown_y = target_y;
            }
            slide_start = system_time_ticks();
            sliding = true;
        }
        int x = static_cast<int>(shown_x), ty = static_cast<int>(shown_y);
        const float t = smoothstep(static_cast<float>(ms_since(slide_start) / 250.0), 0.f, 1.f);
        if (sliding) {
            if (t < 1) {
                x = static_cast<int>((1 - t) * shown_x + t * target_x);
                ty = static_cast<int>(t * target_y + (1 - t) * shown_y);
            } else {
                shown_x = target_x;
                shown_y = target_y;
                sliding = false;
                x = static_cast<int>(target_x);
                ty = static_cast<int>(target_y);
                if (dismissed && !expanded) ready_to_remove = true;
            }
        }

        const float f = pinned ? 0.f
                               : smoothstep(static_cast<float>((ms_since(lifetime_start) / lifetime_ms() - 0.8) / 0.2),
                                            0.f, 1.f);
        apply_fade_colors(f);
        height = content_height();

        const float g = smoothstep(static_cast<float>(ms_since(created_at) / 200.0), 0.f, 1.f);
        const float a = std::min(1 - f, g);
        const ImVec4 b = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);

        draw_progress_effect(x, ty);

        ImDrawList* draw = ImGui::GetWindowDrawList();
        for (int i = layers - 1; i >= 0; --i) {
            const float o = static_cast<float>(i * stack_step);
            const float ai = 0.9f * a / (i + 1);
            const ImVec2 p0(x + o, ty + o), p1(x + o + width, ty + o + height);
            draw->AddRectFilled(ImVec2(p0.x + 2, p0.y + 2), ImVec2(p1.x + 2, p1.y + 2),
                                ImGui::GetColorU32(ImVec4(0.1f, 0.1f, 0.1f, 0.1f)));
            auto shade = [&](float k) { return ImGui::GetColorU32(ImVec4(b.x * k, b.y * k, b.z * k, ai)); };
            draw->AddRectFilledMultiColor(p0, p1, shade(0.9f), shade(0.95f), shade(1.2f), shade(1.1f));
            draw->AddRect(p0, p1, ImGui::GetColorU32(ImVec4(b.x * 0.5f, b.y * 0.5f, b.z * 0.5f, ai)));
        }

        ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(x), static_cast<float>(ty)));
        if (clickable) {
            ImGui::PushStyleColor(ImGuiCol_Button, clear);
            const std::string id = "##" + std::to_string(index);
            if (ImGui::Button(id.c_str(), ImVec2(static_cast<float>(width), static_cast<float>(height)))) {
                result = click_action;
                dismiss(false);
            }
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) win.request_hand_cursor();
        }

        if (shown_count() > 1) {
            const std::string badge = "x " + std::to_string(shown_count());
            ImGui::SetCursorScreenPos(
                ImVec2(static_cast<float>(x + width - 22 - 5 * static_cast<int>(badge.size())), ty + 7.f));
            ImGui::Text("%s", badge.c_str());
        }

        ImGui::SetCursorScreenPos(ImVec2(x + 5.f, ty + 5.f));
        draw_content(win, x, ty, f, error_message);

        if (can_expand) {
            ImGui::SetCursorScreenPos(ImVec2(x + 5.f, button_row_y(static_cast<float>(ty))));
            ImGui::PushFont(win.get_large_font());
            ImGui::PushStyleColor(ImGuiCol_Button, clear);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, clear);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, clear);
            const std::string id = "\xef\x85\x81##" + std::to_string(index);  // U+F141
            if (ImGui::Button(id.c_str())) selected = shared_from_this();
            if (ImGui::IsItemHovered()) win.request_hand_cursor();
            ImGui::PopStyleColor(3);
            ImGui::PopFont();
        }

        if (can_dismiss) draw_dismiss_button(win, x, ty);

        ImGui::PopStyleColor(6);
    }
    if (expanded) draw_expanded_pane(win, error_message);
    return result;
}

void notification_model::invoke(std::function<void()> action) {
    // The action's own failure comes back to the job thread, so that the job
    // reports what went wrong rather than only that the action failed.
    auto outcome = std::make_shared<single_consumer_queue<std::exception_ptr>>(10);
    std::weak_ptr<single_consumer_queue<std::exception_ptr>> weak = outcome;
    ui_actions.enqueue([weak, action = std::move(action)] {
        std::exception_ptr failure;
        try {
            action();
        } catch (...) {
            failure = std::current_exception();
        }
        if (auto queue = weak.lock()) queue->enqueue(std::move(failure));
    });
    std::exception_ptr failure;
    if (!outcome->dequeue(&failure, 100000)) throw std::runtime_error("Invoke operation failed!");
    if (failure) std::rethrow_exception(failure);
}

void notification_model::snooze(int days) {
    config_file& settings = config_file::instance();
    const std::string value = std::to_string(now_seconds() + static_cast<int64_t>(days) * 86400);
    const std::string key = snooze_setting();
    // Writes only what changes.
    if (settings.contains(key) && settings.get(key).str() == value) return;
    settings.set(key, value);
}

bool notification_model::is_delayed() const {
    const config_file& settings = config_file::instance();
    const std::string key = snooze_setting();
    if (!settings.contains(key)) return false;
    int64_t until = 0;
    std::istringstream(settings.get(key).str()) >> until;
    return now_seconds() < until;
}

void notification_model::clear_delay() {
    if (is_delayed()) config_file::instance().remove(snooze_setting());
}

}  // namespace kv2
