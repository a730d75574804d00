#include "viewer/toasts/process_manager.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/error_message.h>
#include <kvutils/log.h>
#include <kvwrap/error.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace kv2 {

system_clock_source system_clock_now() {
    return [] { return std::chrono::system_clock::now(); };
}

int64_t to_ticks(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(t.time_since_epoch()).count();
}

void draw_trophy_line(ux_window& win, int x, int y, const std::string& text, float wrap_width) {
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(x + 10), static_cast<float>(y + 35)));
    ImGui::PushFont(win.get_large_font());
    ImGui::Text("%s", "\xef\x82\x91");  // U+F091, a trophy
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(x + 40), static_cast<float>(y + 35)));
    if (wrap_width > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ImGui::TextUnformatted(text.c_str());
    if (wrap_width > 0) ImGui::PopTextWrapPos();
}

invoker toast_invoker(std::shared_ptr<notification_model> toast) {
    return [toast](std::function<void()> action) { toast->invoke(std::move(action)); };
}

void process_manager::start(invoker invoke) {
    log("Started " + process_name + " process");
    std::weak_ptr<process_manager> weak = shared_from_this();
    std::function<void()> cleanup = [invoke] {};
    std::thread([weak, cleanup, invoke] {
        std::shared_ptr<process_manager> self = weak.lock();
        if (!self) return;
        try {
            self->process_flow(cleanup, invoke);
        } catch (const kv2::error& e) {
            self->fail(format_error_message(e));
        } catch (const std::exception& e) {
            self->fail(e.what());
        } catch (...) {
            self->fail("Unknown error during " + self->process_name + " process!");
        }
    }).detach();
    started = true;
}

void process_manager::fail(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        last_error_ = text;
    }
    progress = 0;
    log("\nERROR: " + text);
    KV_LOG(ERROR) << process_name << " failed: " << text;
    failed = true;
}

void process_manager::log(const std::string& line) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_text += line + "\n";
}

std::string process_manager::get_log() const {
    std::lock_guard<std::mutex> lock(log_mutex);
    return log_text;
}

std::string process_manager::last_error() const {
    std::lock_guard<std::mutex> lock(log_mutex);
    return last_error_;
}

void process_manager::get_error(std::string& text) const {
    if (failed) text = last_error();
}

void process_manager::reset() {
    progress = 0;
    started = false;
    done = false;
    failed = false;
    std::lock_guard<std::mutex> lock(log_mutex);
    last_error_.clear();
}

bool process_manager::check_for(const std::function<bool()>& action, const std::function<void()>& cleanup,
                                int64_t limit) {
    const int64_t start = to_ticks(std::chrono::system_clock::now());
    try {
        for (;;) {
            if (action()) return true;
            const int64_t now = to_ticks(std::chrono::system_clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (now - start >= limit) return false;
        }
    } catch (const kv2::error& e) {
        fail(format_error_message(e));
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("Unknown error during update.\nPlease reconnect the camera to exit recovery mode");
    }
    if (!cleanup) throw std::bad_function_call();
    cleanup();
    return false;
}

void progress_bar::advance(int progress, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const float elapsed = static_cast<float>(duration_cast<milliseconds>(now - last_update).count()) / 1000.f;
    shown_progress = std::min(static_cast<float>(last_progress) + velocity * elapsed, ceiling);
    if (progress != last_progress) {
        last_update = now;
        if (elapsed > 0) velocity = static_cast<float>(progress - last_progress) / elapsed;
        ceiling = std::min(2.f * static_cast<float>(progress) - static_cast<float>(last_progress), 100.f);
        last_progress = progress;
    }
}

void progress_bar::draw(ux_window& win, int bar_width, int progress, std::chrono::system_clock::time_point now) {
    advance(progress, now);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float fill = static_cast<float>(bar_width - 4) * shown_progress / 100.f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(p, ImVec2(p.x + static_cast<float>(bar_width), p.y + 20), ImGui::GetColorU32(ImVec4(0, 0, 0, 1)));
    if (shown_progress > 0) {
        const ImVec4 accent = static_cast<ImVec4>(light_blue);
        const float glow = 0.02f * std::sqrt(shown_progress / 100.f);
        for (int n = 20; n >= 0; n -= 2) {
            const float f = static_cast<float>(n);
            draw->AddRectFilled(ImVec2(p.x + 3 - f, p.y + 3 - f), ImVec2(p.x + fill + f, p.y + 17 + f),
                                ImGui::GetColorU32(ImVec4(accent.x, accent.y, accent.z, glow)), f);
        }
        draw->AddRectFilled(ImVec2(p.x + 3, p.y + 3), ImVec2(p.x + fill, p.y + 17), ImGui::GetColorU32(accent));
        auto scaled = [&](float k) { return ImGui::GetColorU32(ImVec4(accent.x * k, accent.y * k, accent.z * k, 1)); };
        draw->AddRectFilledMultiColor(ImVec2(p.x + 5, p.y + 5), ImVec2(p.x + fill, p.y + 15), scaled(1),
                                      scaled(0.9f), scaled(0.8f), scaled(1));
        const auto& mouse = win.get_mouse();
        const float mx = mouse.cursor.x, my = mouse.cursor.y;
        if (mx >= p.x + 3 && mx < p.x + 3 + static_cast<float>(bar_width) && my >= p.y + 3 && my < p.y + 20)
            show_tooltip((std::to_string(progress) + "%").c_str());
    }
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 25));
}

process_notification_model::process_notification_model(std::shared_ptr<process_manager> m)
    : manager(std::move(m)) {}

void process_notification_model::draw_progress_bar(ux_window& win, int bar_width) {
    progress_bar.draw(win, bar_width, static_cast<int>(manager ? manager->progress.load() : 0.f), now());
}

bool process_notification_model::completion_effect_visible() const {
    using namespace std::chrono;
    if (process_state != 2) return false;
    const float d = static_cast<float>(duration_cast<milliseconds>(now() - progress_bar.last_update).count()) / 500.f;
    return d <= 1;
}

void process_notification_model::draw_progress_effect(int x, int y) {
    using namespace std::chrono;
    if (!completion_effect_visible()) return;
    float d = static_cast<float>(duration_cast<milliseconds>(now() - progress_bar.last_update).count()) / 500.f;
    d = smoothstep(d, 0.f, 1.f);
    const float e = (1 - d) * (1 - d);
    const float f = 100 * e;
    ImGui::GetWindowDrawList()->AddRectFilled(
        ImVec2(static_cast<float>(x) - f, static_cast<float>(y) - f),
        ImVec2(static_cast<float>(x + width) + f, static_cast<float>(y + height) + f),
        ImGui::GetColorU32(ImVec4(1, 1, 1, (1 - e) * 0.5f)), f >= 1 ? f / 2 : 0.f);
}

bool process_notification_model::follow_flags(std::string& error_message) {
    if (manager->done) {
        process_state = 2;
        pinned = false;
        const auto t = now();
        lifetime_start = to_ticks(t);
        progress_bar.last_update = t;
    }
    if (expanded) return false;
    if (manager->failed) {
        error_message = manager->last_error();
        process_state = 3;
        pinned = false;
        dismiss(false);
    }
    return true;
}

void process_notification_model::follow_undrawn(std::string& error_message) {
    if (process_state == 1 && manager) follow_flags(error_message);
}

void process_notification_model::apply_state_colors(float fade) {
    notification_model::apply_fade_colors(fade);
    ImGui::PopStyleColor();
    const ImVec4 c = process_state == 2 ? static_cast<ImVec4>(light_blue) : static_cast<ImVec4>(dark_blue_grey);
    const float k = process_state == 2 ? 0.7f : 1.f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(c.x * k, c.y * k, c.z * k, 1 - fade));
}

void process_notification_model::draw_header(int x, int y, const std::string& title) const {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(fx, fy), ImVec2(fx + static_cast<float>(width), fy + 25),
                                              ImGui::GetColorU32(ImVec4(1, 1, 1, 0.1f)));
    ImGui::SetCursorScreenPos(ImVec2(fx + 9, fy + 4));
    ImGui::Text("%s", title.c_str());
}

float4 process_notification_model::pulsed(const float4& base) const {
    const double ms = static_cast<double>(to_ticks(now()) - created_at) / 10000.0;
    const float k = 1.f + 0.1f * static_cast<float>(std::sin(ms / 700.0));
    const ImVec4 b = static_cast<ImVec4>(base);
    return float4{b.x * k, b.y * k, b.z * k, b.w};
}

bool process_notification_model::pulsing_button(const std::string& label, float w, float h,
                                                const float4& base) const {
    const ImVec4 b = static_cast<ImVec4>(base);
    ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(pulsed(base)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(b.x * 1.5f, b.y * 1.5f, b.z * 1.5f, b.w));
    const bool pressed = ImGui::Button(label.c_str(), ImVec2(w, h));
    ImGui::PopStyleColor(2);
    return pressed;
}

void process_notification_model::follow_manager(ux_window& win, int x, int y, std::string& error_message) {
    if (process_state != 1 || !manager) return;
    if (!follow_flags(error_message)) return;
    const float row = button_row_y(static_cast<float>(y));
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(x + 5), row));
    draw_progress_bar(win, width - 115);
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(x + width - 105), row));
}

}  // namespace kv2
