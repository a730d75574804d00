/*
 * Draws small ImGui widgets: a link button, a yes/no dialog, and a notice for a web page that
 * could not be opened. A failed open_url_or_notice() stores the address and reason in one shared
 * state, and draw_unopened_page(), called within a frame, shows it until the user dismisses it.
 * The widgets draw in immediate mode, so they have to be called again in each frame in which they
 * should be visible. Style pushes and pops must stay matched in number, also on the paths where
 * the popup is not open.
 */
#include "viewer/shell/panel_widgets.h"

#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/os_helpers.h>
#include <imgui.h>
#include <kvutils/log.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace kv2 {

namespace {
const char* const unopened_title = "Page not opened";

// UI thread only.
struct unopened_state {
    // An empty address means there is no notice to show.
    std::string address;
    std::string reason;
    // Carries the request over to draw_unopened_page(), since the failure may be reported where a
    // popup cannot be opened under the right ImGui id.
    bool open_pending = false;
    std::vector<char> field;  // the address as the read-only field's buffer, in lines
    float field_width = 0;    // the text width its lines were broken for
};

// The address broken into lines no wider than `width` in the current font:
// it has no spaces to wrap at, and the field does not wrap by itself.
std::vector<char> broken_into_lines(const std::string& address, float width) {
    std::vector<char> out;
    std::string line;
    for (const char c : address) {
        const std::string longer = line + c;
        // The test for an empty line lets a character wider than the field stand on a line by
        // itself. With room for four equal letters, "abcdefghij" becomes "abcd", "efgh" and "ij".
        if (!line.empty() && ImGui::CalcTextSize(longer.c_str()).x > width) {
            out.insert(out.end(), line.begin(), line.end());
            out.push_back('\n');
            line.assign(1, c);
        } else {
            line = longer;
        }
    }
    out.insert(out.end(), line.begin(), line.end());
    // The text field reads the buffer as a C string and needs the terminator.
    out.push_back('\0');
    return out;
}
unopened_state& unopened() {
    static unopened_state state;
    return state;
}
}  // namespace

// Returns false when the page did not open; the notice is then pending. A second failure replaces
// the address of the first.
bool open_url_or_notice(const std::string& url) {
    try {
        open_url(url.c_str());
        return true;
    } catch (const std::exception& e) {
        KV_LOG(WARNING) << "the page " << url << " could not be opened: " << e.what();
        unopened_state& u = unopened();
        u.address = url;
        u.reason = e.what();
        u.open_pending = true;
        // Without this the field would go on showing the lines of an earlier address.
        u.field.clear();
        u.field_width = 0;
        return false;
    }
}

const std::string& unopened_page() { return unopened().address; }

void draw_unopened_page(ux_window& window) {
    unopened_state& u = unopened();
    if (u.address.empty()) return;
    if (u.open_pending) {
        // Opened in the same id scope as the BeginPopupModal below, or ImGui would not match the
        // two.
        ImGui::OpenPopup(unopened_title);
        u.open_pending = false;
    }
    const float font = static_cast<float>(window.get_font_size());
    // Thirty font heights, but at most 90% of the window: font size 16 asks for 480, and a window
    // 500 wide cuts that to 450.
    const float width = std::min(font * 30.f, window.width() * 0.9f);
    // The pivot of 0.5 puts the popup's centre, not its corner, at this point. Setting it every
    // time keeps it centred when the window is resized.
    ImGui::SetNextWindowPos(ImVec2(window.width() * 0.5f, window.height() * 0.4f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A height of 0 lets ImGui fit it to the content.
    ImGui::SetNextWindowSize(ImVec2(width, 0));
    ImGui::PushFont(window.get_font());
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(blue));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(slate_grey));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(grey_blue));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    bool keep = true;
    if (ImGui::BeginPopupModal(unopened_title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                                            ImGuiWindowFlags_AlwaysAutoResize |
                                                            ImGuiWindowFlags_NoSavedSettings)) {
        // Reported to the window so that other code can tell the pointer is over this popup.
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) window.set_popup_hovered(true);
        ImGui::PushTextWrapPos(0.f);
        ImGui::TextUnformatted("The page could not be opened in a web browser. Its address, to open by hand:");
        ImGui::PopTextWrapPos();
        // Room for the scrollbar, which shows past six lines.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float text_width = ImGui::GetContentRegionAvail().x - 2 * style.FramePadding.x - style.ScrollbarSize;
        // Measuring the text character by character is repeated only when the address or the
        // available width has changed, not in each frame.
        if (u.field.empty() || u.field_width != text_width) {
            u.field = broken_into_lines(u.address, text_width);
            u.field_width = text_width;
        }
        // One line more than there are breaks, and at most six; beyond that the field scrolls.
        const float lines =
            std::min(6.f, static_cast<float>(std::count(u.field.begin(), u.field.end(), '\n') + 1));
        ImGui::InputTextMultiline("##unopened address", u.field.data(), u.field.size(),
                                  ImVec2(-1, ImGui::GetTextLineHeight() * lines + std::max(8.f, 2 * style.FramePadding.y + 2)),
                                  ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
        // Copies the address itself, not the field's buffer, whose added line breaks would spoil
        // it.
        if (ImGui::Button("Copy", ImVec2(font * 5, 0))) ImGui::SetClipboardText(u.address.c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy the address to the clipboard");
        ImGui::SameLine();
        if (ImGui::Button("OK", ImVec2(font * 5, 0))) {
            ImGui::CloseCurrentPopup();
            keep = false;
        }
        ImGui::EndPopup();
    } else {
        keep = false;  // closed some other way
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    // Done last, after the popup code has finished with u. Clearing the address makes later calls
    // return at once.
    if (!keep) u = unopened_state();
}

// Returns whether the button is hovered, not whether it was clicked; the click is handled here.
bool link_button(ux_window& window, const char* label, const char* url) {
    if (ImGui::Button(label)) open_url_or_notice(url);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) window.request_hand_cursor();
    return hovered;
}

// Returns true just in the frame in which a button is pressed, and choice is written only then.
// The caller has to call again until it gets true. With information_only there is a single Close
// button, which answers false, and the warning is shown; otherwise the warning is ignored.
bool yes_no_popup(const char* title, const std::string& message, bool& choice, ux_window& window,
                  bool information_only, const std::string& warning) {
    ImGui::PushFont(window.get_font());
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(slate_grey));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(grey_blue));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(blue));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(pale_blue));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, ImVec4(slate_grey));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(charcoal));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 10));

    // Requested on each call, so the dialog stays up for as long as the caller keeps asking.
    ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImVec2(window.width() * 0.35f, window.height() * 0.35f));
    bool answered = false;
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        ImGui::SetWindowFontScale(1.3f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(light_grey));
        // Going through "%s" prints a percent sign in the title as it is instead of reading it as
        // a format.
        ImGui::Text("%s", title);
        ImGui::PopStyleColor();
        ImGui::Separator();
        ImGui::SetWindowFontScale(1.1f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
        ImGui::Text("\n%s\n", message.c_str());
        ImGui::PopStyleColor();
        if (information_only) {
            ImGui::NewLine();
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(red));
            ImGui::Text("%s\n\n", warning.c_str());
            ImGui::PopStyleColor();
            // Centres the button, which is 60 wide: in a window of 400 it starts at 170.
            ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 60) / 2);
            if (ImGui::Button("Close", ImVec2(60, 30))) {
                choice = false;
                answered = true;
            }
        } else {
            // An invisible spacer a third of the window wide, which pushes the two buttons to the
            // right.
            ImGui::Dummy(ImVec2(ImGui::GetWindowWidth() / 3, 0));
            ImGui::SameLine();
            if (ImGui::Button("Yes", ImVec2(60, 30))) {
                choice = true;
                answered = true;
            }
            ImGui::SameLine();
            if (ImGui::Button("No", ImVec2(60, 30))) {
                choice = false;
                answered = true;
            }
        }
        if (answered) ImGui::CloseCurrentPopup();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    // Matches the seven colours pushed at the top; the text colours inside the popup are popped
    // where they are used.
    ImGui::PopStyleColor(7);
    ImGui::PopFont();
    return answered;
}

}  // namespace kv2
