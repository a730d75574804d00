/*
 * Draws toasts whose wording is largely fixed and builds the addresses their links open. The
 * constructors set the text and the flags for dismissing and pinning; apply_fade_colors, where
 * overridden, swaps the background, and draw_content places the parts at offsets from the toast's
 * corner. The helpers at the top work on ImGui's style stack and cursor, so a caller must know
 * what they leave behind. A pressed button acts at once, within the drawing call.
 */
#include "viewer/toasts/fixed_toasts.h"

#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/panel_widgets.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/metadata_helper.h"

#include <core/os_helpers.h>

#include <imgui.h>

#include <chrono>
#include <cmath>

namespace kv2 {

namespace {

const char* const documentation_host = "https://dev.korvane.example";
const char* const sdk_version_text = "2.58.10";

// Replaces the colour's own alpha. Callers pass 1 - fade, so at a fade of 1 the text is invisible.
ImVec4 with_alpha(float4 c, float alpha) {
    const ImVec4 v = static_cast<ImVec4>(c);
    return ImVec4(v.x, v.y, v.z, alpha);
}

// Swaps the colour on top of the stack, so it relies on the window background having been pushed
// last. The number of pushed colours stays the same, and whoever pops them needs no change. The
// alpha of c is ignored.
void replace_background(ImVec4 c, float fade) {
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(c.x, c.y, c.z, 1 - fade));
}

// The band is 25 high and as wide as the toast. It goes into the draw list before the title,
// otherwise it would cover it.
void header(const notification_model& n, int x, int y, ImVec4 colour, const char* title) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    ImGui::SetCursorScreenPos(ImVec2(fx + 9, fy + 4));
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(fx, fy), ImVec2(fx + static_cast<float>(n.width), fy + 25),
                                              ImGui::GetColorU32(colour));
    ImGui::Text("%s", title);
}

void at(int x, int y) { ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(x), static_cast<float>(y))); }

// The slow pulse of the buttons that ask for attention.
void push_pulsing_button(const notification_model& n) {
    // Ticks of 100 ns divided by 10000 are milliseconds since the toast was made.
    const double s = static_cast<double>(system_time_ticks() - n.created_at) / 10000.0;
    // The factor swings between 0.9 and 1.1. A full swing takes 2 pi x 700 ms, about 4.4 s, and
    // the first peak comes at about 1100 ms.
    const float k = 1.f + 0.1f * static_cast<float>(std::sin(static_cast<double>(static_cast<int64_t>(s)) / 700.0));
    const ImVec4 g = static_cast<ImVec4>(grey_blue);
    // Both colours stay on the stack; the caller pops them after its button.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(g.x * k, g.y * k, g.z * k, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(g.x * 1.5f, g.y * 1.5f, g.z * 1.5f, 1));
}

// White at a tenth of full opacity, so the toast's background shows through the band.
const ImVec4 header_band(1, 1, 1, 0.1f);

}  // namespace

// The path must start with a slash, since the host ends without one.
std::string documentation_page(const std::string& path) { return documentation_host + path; }

// The version enters the anchor as a plain number without dots: 12345 ends the address in
// release-12345.
std::string release_notes_page(int api_version) {
    return std::string(documentation_host) + "/docs/release-notes#release-" + std::to_string(api_version);
}

fl_cal_limitation_model::fl_cal_limitation_model() {
    can_dismiss = false;
    has_dismiss_options = false;
    pinned = false;
    text = "Focal-Length Calibration for this device\n requires USB3 connection.\nPlease switch the connection port and rerun";
}

void fl_cal_limitation_model::draw_content(ux_window&, int x, int y, float, std::string&) {
    header(*this, x, y, ImVec4(0.5f, 0.5f, 0.5f, 1), "User Notification");
    at(x + 5, y + 25);
    // An orange field 52 pixels high, drawn before the text so that it lies behind it.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x + 2.f, y + 27.f), ImVec2(static_cast<float>(x + width), y + 79.f),
                                              ImGui::GetColorU32(static_cast<ImVec4>(orange)));
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
    draw_text(get_title().c_str(), x, y, height - 50);
    ImGui::PopStyleColor();
}

metadata_warning_model::metadata_warning_model() {
    can_dismiss = true;
    pinned = true;
    text = "Frame Metadata is a device feature allowing\nsoftware synchronization between different\n"
           "camera streams.\nIt must be explicitly enabled on Windows OS\n";
}

void metadata_warning_model::apply_fade_colors(float fade) {
    // The base goes first, because replace_background needs its background colour on the stack.
    notification_model::apply_fade_colors(fade);
    replace_background(static_cast<ImVec4>(dark_blue_grey), fade);
}

void metadata_warning_model::draw_content(ux_window&, int x, int y, float, std::string& error_message) {
    header(*this, x, y, header_band, "Frame Metadata Disabled");
    at(x + 5, y + 27);
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
    draw_text(get_title().c_str(), x, y, height - 50);
    ImGui::PopStyleColor();
    at(x + 5, static_cast<int>(button_row_y(static_cast<float>(y))));
    push_pulsing_button(*this);
    // The part after ## is not shown but counts for the id, so the index keeps the buttons of
    // several toasts apart.
    const std::string id = "Enable##enable_metadata" + std::to_string(index);
    const bool pressed = ImGui::Button(id.c_str(), ImVec2(static_cast<float>(width - 115), button_height()));
    ImGui::PopStyleColor(2);
    // This still asks about the button: popping colours does not change ImGui's last item.
    if (ImGui::IsItemHovered())
        show_tooltip("Enables metadata on connected devices (you may be prompted for administrator privileges)");
    if (pressed) {
        // The helper reports its own outcome; a failure also reaches the
        // error popup. The toast goes either way.
        try {
            windows_metadata_helper::instance().enable_metadata();
        } catch (const std::exception& e) {
            error_message = e.what();
        }
        dismiss(false);
    }
}

sw_recommended_update_alert_model::sw_recommended_update_alert_model(std::string current, std::string recommended,
                                                                     std::string link)
    : current_version(std::move(current)), recommended_version(std::move(recommended)), download_link(std::move(link)) {
    can_dismiss = true;
    pinned = true;
    show_alongside_pinned = true;
    severity = 1;
    // The versions are copied into the text here, so a later change to the two fields would not
    // show in it.
    text = "Current SW version: " + current_version + "\n" + "Recommended SW version: " + recommended_version;
}

void sw_recommended_update_alert_model::apply_fade_colors(float fade) {
    notification_model::apply_fade_colors(fade);
    replace_background(static_cast<ImVec4>(dark_blue_grey), fade);
}

void sw_recommended_update_alert_model::draw_content(ux_window& win, int x, int y, float fade, std::string& /*error_message*/) {
    header(*this, x, y, header_band, "Software Update Recommended!");
    at(x + 5, y + 27);
    draw_text(get_title().c_str(), x, y, height - 50);
    // Measured from the bottom edge, so these lines move with the toast's height.
    at(x + 9, y + height - 77);
    ImGui::PushStyleColor(ImGuiCol_Text, with_alpha(pale_blue, 1 - fade));
    ImGui::Text("%s", "We strongly recommend you upgrade \nyour software\n");
    ImGui::PopStyleColor();
    at(x + 5, static_cast<int>(button_row_y(static_cast<float>(y))));
    push_pulsing_button(*this);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1 - fade));
    const std::string id = "Learn More...##" + std::to_string(index);
    if (ImGui::Button(id.c_str(), ImVec2(static_cast<float>(width - 115), button_height()))) {
        // The toast goes only when open_url_or_notice answers true; otherwise it stays and the
        // button can be pressed again.
        if (open_url_or_notice(download_link)) dismiss(false);
    }
    // Two colours from push_pulsing_button and the text colour.
    ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered()) {
        win.request_hand_cursor();
        show_tooltip("Internet connection required");
    }
}

sw_update_up_to_date_model::sw_update_up_to_date_model() {
    can_dismiss = false;
    pinned = false;
    show_alongside_pinned = true;
    severity = 1;
    text = "SW/FW versions up to date";
}

void sw_update_up_to_date_model::apply_fade_colors(float fade) {
    notification_model::apply_fade_colors(fade);
    const ImVec4 c = static_cast<ImVec4>(light_blue);
    // Darkens the blue to 70 percent, so a channel of 0.8 becomes 0.56. The alpha of 1 has no
    // effect, as replace_background sets its own from fade.
    replace_background(ImVec4(c.x * 0.7f, c.y * 0.7f, c.z * 0.7f, 1), fade);
}

void sw_update_up_to_date_model::draw_content(ux_window& win, int x, int y, float, std::string&) {
    header(*this, x, y, header_band, "Updates Status");
    draw_trophy_line(win, x, y, "SW/FW Versions All Up To Date");
    // Leaves the cursor at the button row for whatever is drawn next.
    at(x + 5, static_cast<int>(button_row_y(static_cast<float>(y))));
}

ucal_disclaimer_model::ucal_disclaimer_model() {
    can_dismiss = true;
    can_expand = false;
    has_dismiss_options = true;
    pinned = false;
}

void ucal_disclaimer_model::draw_content(ux_window& win, int x, int y, float, std::string&) {
    header(*this, x, y, static_cast<ImVec4>(orange), "Self-Calibration - Disclaimer");
    at(x + 5, y + 27);
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(pale_blue));
    draw_text("For Arvo-B5 please refer to the links for details:", x, y, 30);
    ImGui::PopStyleColor();
    struct link {
        int dy;
        const char* label;
        const char* path;
    } const links[] = {{47, "1. Self-Calibration Whitepaper", "/docs/self-calibration-for-depth-cameras"},
                       {67, "2. Firmware Releases / Errata", "/docs/firmware-updates"}};
    // Each link is a button on a row of its own, 20 pixels below the one before.
    for (const link& l : links) {
        at(x + 10, y + l.dy);
        ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(light_blue));
        const std::string id = std::string(l.label) + "##" + std::to_string(index);
        // The answer is not used: the toast stays, so the other link remains within reach.
        if (ImGui::Button(id.c_str())) open_url_or_notice(documentation_page(l.path));
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) win.request_hand_cursor();
    }
}

// No job stands behind this toast. The manager is null, so nothing may follow it without a check,
// and state 2 marks the toast as finished from the start.
version_upgrade_model::version_upgrade_model(int version)
    : process_notification_model(nullptr), api_version(version) {
    can_dismiss = true;
    can_expand = false;
    process_state = 2;
    progress_bar.last_update = now();
}

void version_upgrade_model::apply_fade_colors(float fade) {
    notification_model::apply_fade_colors(fade);
    replace_background(static_cast<ImVec4>(dark_blue_grey), fade);
}

void version_upgrade_model::draw_content(ux_window& win, int x, int y, float fade, std::string&) {
    // Restarts the bar's time at the first drawing, so that a wait between construction and
    // display does not count.
    if (first_draw) {
        progress_bar.last_update = now();
        first_draw = false;
    }
    ImGui::PushFont(win.get_large_font());
    at(x + 20, y + 16);
    ImGui::PushStyleColor(ImGuiCol_Text, with_alpha(pale_blue, 1 - fade));
    ImGui::Text("%s", "Welcome to");
    ImGui::PopStyleColor();
    // The greeting has two colours and so needs two Text calls; SameLine joins them into one line.
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1 - fade));
    ImGui::Text("%s", (std::string("libkorvane ") + sdk_version_text + "!").c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    at(x + 17, y + 41);
    ImGui::PushStyleColor(ImGuiCol_Text, with_alpha(light_blue, 1 - fade));
    if (ImGui::Button("What's new")) open_url_or_notice(release_notes_page(api_version));
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        win.request_hand_cursor();
        show_tooltip("Open the Release Notes. Internet connection is required");
    }
    ImGui::SameLine();
    // Moves back 5 pixels to narrow the gap, so that the button and the words after it read as one
    // sentence.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() - 5);
    ImGui::Text("%s", "in this release?");
}

}  // namespace kv2
