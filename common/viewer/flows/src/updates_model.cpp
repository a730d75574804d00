/*
 * Draws the modal window that offers software and firmware updates and carries out the firmware
 * update. Other code adds profiles under a mutex; draw() copies them once per frame and works on
 * the copy. fw_update_state drives the firmware part: 0 is idle, 1 downloading, 2 updating, 3
 * done, 4 a failed download and 5 a failed update. The download runs on its own thread, and the
 * window joins that thread before it reads the image and hands it to a firmware_update_manager. An
 * essential offer keeps the window from closing until the user ticks the waiver.
 */
#include "viewer/flows/updates_model.h"

#include "viewer/core/device_model.h"
#include "viewer/flows/firmware_update_manager.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/panel_widgets.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notifications_model.h"

#include <core/os_helpers.h>
#include <kvutils/log.h>
#include <sw_update/http_downloader.h>

#include <imgui.h>

#include <algorithm>

namespace kv2 {

namespace {

using sw_update::update_description;

const ImVec4 white_text(1, 1, 1, 1);
// OpenPopup and BeginPopupModal find the same popup by this string, so both must use it.
const char* const window_title = "Updates Window";

ImVec4 c(float4 v) { return static_cast<ImVec4>(v); }

void label_value(const char* label, const std::string& value) {
    ImGui::PushStyleColor(ImGuiCol_Text, white_text);
    ImGui::Text("%s", label);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, c(pale_blue));
    ImGui::Text("%s", value.c_str());
    ImGui::PopStyleColor();
}

void open_link(const std::string& link) { open_url_or_notice(link); }

// A line at (x, y) of the section, in screen coordinates.
void at(float x, float y) { ImGui::SetCursorScreenPos(ImVec2(x, y)); }

// The next labelled line, `dy` below the last.
void next_line(float x, float& y, float dy, const char* label, const std::string& value) {
    // The caller's y is moved as well, so each line is placed relative to the one before and the
    // order of the calls sets the layout.
    y += dy;
    at(x, y);
    label_value(label, value);
}

// The status line of a section: "<title>" and its notice.
void status_line(ux_window& window, const char* title, const updates_model::offers& o) {
    ImGui::PushFont(window.get_large_font());
    ImGui::PushStyleColor(ImGuiCol_Text, white_text);
    ImGui::Text("%s", title);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // An essential update takes precedence over a recommended one, and counts only while there is
    // an offer left to install.
    if (o.essential && !o.list.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, c(light_yellow));
        ImGui::Text("%s", "Essential update is available. Please install!");
    } else if (o.recommended) {
        ImGui::PushStyleColor(ImGuiCol_Text, white_text);
        ImGui::Text("%s", "Recommended update available!");
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, c(light_blue));
        ImGui::Text("%s", "\xef\x85\x8a Up to date.");  // U+F14A
    }
    // Each branch above pushed exactly one colour, so a single pop fits all three.
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The leading space separates the note from the version on the same line; older_version_note skips
// it when the note starts a new line.
const char* const older_note =
    " (Your version is older than the minimum version required for the proper functioning of your device)";

// The note after the current version; on a line of its own when the rest of
// the line cannot hold it (it would be cut off at the window's edge).
void older_version_note(float x, float& y, const updates_model::position_params& p) {
    ImGui::SameLine();
    // Room is measured up to 20 pixels before the right edge. With an origin of 100, a width of
    // 800 and the cursor at 500, 380 pixels are left.
    const float room = p.origin_x + p.width - 20 - ImGui::GetCursorScreenPos().x;
    if (ImGui::CalcTextSize(older_note).x > room) {
        y += 20;
        at(x, y);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, c(light_yellow));
    // The wrap position is relative to the window while origin_x is a screen coordinate, hence the
    // subtraction of the window's position.
    ImGui::PushTextWrapPos(p.origin_x + p.width - 20 - ImGui::GetWindowPos().x);
    // A cursor within one pixel of x means the note is on its own line, and the pointer then moves
    // past the leading space.
    ImGui::TextWrapped("%s", older_note + (ImGui::GetCursorScreenPos().x <= x + 1 ? 1 : 0));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Version line or combo, release link and description of the chosen offer.
void offer_details(ux_window& window, const updates_model::offers& o, const update_description& chosen, int& selected,
                   const char* combo_id, const char* description_id, float x, float& y,
                   const updates_model::position_params& p, float description_height, float bottom) {
    // A combo makes sense only from two offers on; with one, its version is shown as plain text.
    if (o.list.size() < 2) {
        next_line(x, y, 25, "Version to download:", chosen.ver.to_string());
    } else {
        y += 25;
        at(x, y);
        ImGui::PushStyleColor(ImGuiCol_Text, white_text);
        ImGui::Text("%s", "Versions available:");
        ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 3);
        ImGui::PushItemWidth(200);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, c(dark_blue_grey));
        std::vector<const char*> names;
        // The pointers refer to strings inside o.list, which must stay unchanged until the combo
        // has been drawn.
        for (const auto& d : o.list) names.push_back(d.display_name.c_str());
        // The callers pick chosen before this call, so a new selection shows its link and
        // description from the next frame on.
        ImGui::Combo(combo_id, &selected, names.data(), static_cast<int>(names.size()));
        ImGui::PopStyleColor();
        ImGui::PopItemWidth();
    }
    if (!chosen.release_notes_link.empty()) {
        y += 25;
        at(x, y);
        ImGui::PushStyleColor(ImGuiCol_Text, white_text);
        ImGui::Text("%s", "Release Link:");
        ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, c(pale_blue));
        ImGui::Text("%s", chosen.release_notes_link.c_str());
        ImGui::PopStyleColor();
        // The underline is drawn from the rectangle of the link text. Drawing on the list adds no
        // item, so the hover and click tests below still refer to that text.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(c(pale_blue)), 1);
        if (ImGui::IsItemHovered()) window.request_hand_cursor();
        if (ImGui::IsItemClicked()) open_link(chosen.release_notes_link);
    }
    if (!chosen.description.empty()) {
        y += 25;
        at(x, y);
        ImGui::PushStyleColor(ImGuiCol_Text, white_text);
        ImGui::Text("%s", "Description:");
        ImGui::PopStyleColor();
        ImGui::PushTextWrapPos(p.width - 150);
        at(x - 4, y + 15);
        // InputTextMultiline wants a writable buffer with its terminator counted in the size, so
        // it gets a copy with a zero added.
        std::string text = chosen.description;
        text.push_back('\0');
        const ImVec4 clear(0, 0, 0, 0);
        for (ImGuiCol col : {ImGuiCol_FrameBg, ImGuiCol_Border, ImGuiCol_ScrollbarBg, ImGuiCol_ScrollbarGrab})
            ImGui::PushStyleColor(col, clear);
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, c(blue));
        // The box ends above the section's buttons, which it would hide from the mouse.
        const float h = std::max(20.f, std::min(description_height, bottom - (y + 15) - 5));
        // With a wished height of 75 and bottom at 400, a y of 300 leaves 80 and gives 75, while a
        // y of 370 leaves 10 and is raised to the minimum of 20.
        ImGui::InputTextMultiline(description_id, text.data(), text.size(),
                                  ImVec2(ImGui::GetContentRegionAvail().x - 150, h),
                                  ImGuiInputTextFlags_ReadOnly);
        // Four transparent colours from the loop and the selection colour make five.
        ImGui::PopStyleColor(5);
        ImGui::PopTextWrapPos();
        // This moves y past the heading only, not past the text box.
        y += 15;
    }
}

}  // namespace

// The download thread uses this object, and destroying a std::thread that is still joinable would
// end the program.
updates_model::~updates_model() { join_download(); }

// The firmware update serial is the key: a known camera is replaced in place and keeps its
// position, and an unknown one is added only if append is set.
void updates_model::update_profile(const update_profile_model& entry, bool append) {
    std::lock_guard<std::mutex> lock(profiles_mutex);
    for (auto& p : profiles) {
        if (p.profile.fw_update_serial == entry.profile.fw_update_serial) {
            p = entry;
            return;
        }
    }
    if (append) profiles.push_back(entry);
}

void updates_model::set_device_disconnected(const std::string& serial, const device_model* owner) {
    std::lock_guard<std::mutex> lock(profiles_mutex);
    for (auto& p : profiles) {
        if (p.profile.fw_update_serial != serial) continue;
        p.profile.device_connected = false;
        // Another model may have taken over the entry in the meantime, and its pointer must stay.
        // draw_firmware_section treats a null owner as a failed update.
        if (p.owner_model == owner) p.owner_model = nullptr;  // the model is going away
    }
}

std::vector<updates_model::update_profile_model> updates_model::pending_profiles() const {
    std::lock_guard<std::mutex> lock(profiles_mutex);
    // The caller gets a copy made under the lock, so it can walk the list while other threads
    // change the profiles.
    return profiles;
}

bool updates_model::has_profiles() const {
    std::lock_guard<std::mutex> lock(profiles_mutex);
    return !profiles.empty();
}

updates_model::offers updates_model::select_offers(
    const std::map<sw_update::update_policy_type, update_description>& map, sw_update::version current) {
    offers o;
    for (const auto& e : map) o.list.push_back(e.second);
    // Sorting puts the lowest version first, and offers of equal version keep the order of the
    // map.
    std::stable_sort(o.list.begin(), o.list.end(), [](const auto& a, const auto& b) { return a.ver < b.ver; });
    bool seen_essential = false, seen_recommended = false;
    for (const auto& d : o.list) {
        // Only the first entry with the word is judged, which after the sort is the one with the
        // lowest version.
        if (!seen_essential && d.display_name.find("ESSENTIAL") != std::string::npos) {
            seen_essential = true;
            o.essential = current < d.ver;
        }
        if (!seen_recommended && d.display_name.find("RECOMMENDED") != std::string::npos) {
            seen_recommended = true;
            o.recommended = current < d.ver;
        }
    }
    auto drop_first = [&](const char* word) {
        auto it = std::find_if(o.list.begin(), o.list.end(),
                               [&](const auto& d) { return d.display_name.find(word) != std::string::npos; });
        if (it != o.list.end()) o.list.erase(it);
    };
    // An offer that is no newer than the installed version is removed, so the list can end up
    // empty. Both sections test for that before they index it.
    if (seen_essential && !o.essential) drop_first("ESSENTIAL");
    if (seen_recommended && !o.recommended) drop_first("RECOMMENDED");
    return o;
}

void updates_model::join_download() {
    // A thread never started or already joined is not joinable, so repeated calls do nothing. Once
    // join returns, the worker's writes to fw_image can be read here.
    if (download_thread_.joinable()) download_thread_.join();
}

// Finds the handle to update: first a recovery device with the noted serial, then a device that
// reports the same serial, and last the handle from the profile.
device updates_model::update_target(const update_profile_model& entry) {
    const device& profiled = entry.profile.dev;
    try {
        fw_update_serial_ = get_fw_update_serial(profiled);
    } catch (const std::exception&) {
        // Gone (a failed write left it in recovery mode): the serial noted before.
    }
    if (fw_update_serial_.empty()) return profiled;
    try {
        const device_list devices = entry.context.query_devices();
        // The recovery device first: the flow then writes on it at once.
        for (uint32_t i = 0; i < devices.size(); ++i) {
            // The wrapper tests false for a device that is not an update device, so the queries
            // after it are then skipped.
            const update_device recovery(devices[i]);
            if (recovery && recovery.supports(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID) &&
                fw_update_serial_ == recovery.get_info(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID))
                return devices[i];
        }
        for (uint32_t i = 0; i < devices.size(); ++i) {
            try {
                // Each device has its own try block, so one that cannot be read does not end the
                // search for the others.
                if (get_fw_update_serial(devices[i]) == fw_update_serial_) return devices[i];
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception& e) {
        // A failed query is only logged, and the profile's own handle is used after all.
        KV_LOG(ERROR) << "Cannot look for the camera to update: " << e.what();
    }
    return profiled;
}

void updates_model::start_download(const std::string& link) {
    join_download();  // an earlier download has reported 100 already, or ends now
    // Progress must be zero before the thread starts and the state turns 1; a 100 left over from
    // an earlier download would look like a finished one.
    fw_download_progress = 0;
    // The link is captured by value, because the caller's string lives only for the frame in which
    // the thread starts.
    download_thread_ = std::thread([this, link] {
        http::http_downloader d;
        d.set_size_limit(sw_update::firmware_image_size_limit);
        std::vector<uint8_t> bytes;
        const bool ok = d.download_to_bytes_vector(link, bytes, [this](uint64_t done, uint64_t total) {
            // 5,000,000 of 20,000,000 bytes gives 25. The last call may report 100 before fw_image
            // is filled, which is why the window joins the thread before it looks at the image.
            fw_download_progress = static_cast<int>(done * 100 / total);
            return http::callback_result::proceed;
        });
        if (!ok) {
            // The failure state is set before progress reaches 100. A frame still in state 1 then
            // joins, finds the image empty and starts no update.
            fw_update_state = 4;
            KV_LOG(ERROR) << "Error in download firmware version from: " << link;
            bytes.clear();
        }
        fw_image = std::move(bytes);
        fw_download_progress = 100;
    });
}

void updates_model::draw(std::shared_ptr<notifications_model> notifications, ux_window& window,
                         std::string& error_message) {
    {
        std::lock_guard<std::mutex> lock(profiles_mutex);
        // The rest of the frame works on this copy without the lock. Close locks the same mutex
        // further down, so the lock must not be held until then.
        shown_ = profiles;
    }
    // The popup is opened again in each frame while there are profiles; Close clears them, which
    // keeps it shut.
    if (!shown_.empty()) ImGui::OpenPopup(window_title);

    // The window takes 60 percent of the width, with 20 percent free on each side: 1000 pixels
    // give a width of 600 starting at 200. In a viewer lower than 600 it starts at the top edge.
    const float w = 0.6f * static_cast<float>(window.width()), h = 600;
    ImGui::SetNextWindowPos(ImVec2(0.2f * static_cast<float>(window.width()),
                                   std::max(0.f, static_cast<float>(window.height()) - 600) * 0.5f));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, c(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, white_text);
    ImGui::PushStyleColor(ImGuiCol_Text, c(pale_blue));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 1);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::BeginPopupModal(window_title, nullptr, flags)) {
        // EndPopup belongs only to a popup that was begun, but the styles pushed above must be
        // popped in either case.
        ImGui::PopStyleColor(3);
        ImGui::PopStyleVar(2);
        return;
    }
    const ImVec2 wpos = ImGui::GetWindowPos();
    ImGui::PushFont(window.get_large_font());
    ImGui::PushStyleColor(ImGuiCol_Text, white_text);
    const char* title = "SOFTWARE UPDATES";
    ImGui::SetCursorPosX(w / 2 - ImGui::CalcTextSize(title).x / 2);
    ImGui::Text("%s", title);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
    position_params p{};
    p.width = w;
    p.height = h;
    p.origin_x = ImGui::GetCursorScreenPos().x;
    p.origin_y = ImGui::GetCursorScreenPos().y;
    // The lowest 30 pixels stay free for the row with the waiver and the Close button, and the
    // divider halves what is left above them.
    const float y_bottom = wpos.y + 600 - 30;
    p.divider_y = (p.origin_y + y_bottom) / 2;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(p.origin_x, p.origin_y), ImVec2(wpos.x + w - 5, y_bottom), ImGui::GetColorU32(c(slate_grey)));
    draw->AddLine(ImVec2(p.origin_x, p.divider_y), ImVec2(wpos.x + w - 10, p.divider_y),
                  ImGui::GetColorU32(c(dark_blue_grey)), 1);

    // The list may have shrunk since the last frame. For an empty list the index becomes 0 as
    // well, and the condition below keeps it from being used.
    if (selected_profile >= static_cast<int>(shown_.size())) selected_profile = 0;
    bool allowed = true;
    const int state = fw_update_state;
    // States 2, 4 and 5 keep the sections up even when the camera is disconnected, so that
    // progress or the retry button stays in reach.
    if (!shown_.empty() && (shown_[selected_profile].profile.device_connected || state == 2 || state == 4 || state == 5)) {
        const update_profile_model& profile = shown_[selected_profile];
        // Both results are stored before they are combined; calling the sections inside the ||
        // would skip the firmware section whenever the software one returned true.
        const bool sw = draw_software_section(window_title, profile, p, window);
        const bool fw = draw_firmware_section(notifications, window_title, profile, p, window, error_message);
        if (sw || fw) {
            ImGui::SetCursorPos(ImVec2(5, 575));
            ImGui::PushStyleColor(ImGuiCol_Text, emphasize_waiver ? c(pink) : white_text);
            ImGui::Checkbox("I understand and would like to proceed anyway without updating", &ignore_essential);
            ImGui::PopStyleColor();
            allowed = ignore_essential;
        }
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, white_text);
        ImGui::SetWindowFontScale(1.5f);
        // In this branch allowed is still true, so the window can be closed without the waiver.
        const char* lines[] = {"THE DEVICE HAS BEEN DISCONNECTED,", "PLEASE RECONNECT IT OR CLOSE THE UPDATES WINDOW."};
        float y = 100;
        for (const char* line : lines) {
            ImGui::SetCursorPos(ImVec2(w / 2 - ImGui::CalcTextSize(line).x / 2, y));
            ImGui::Text("%s", line);
            y += ImGui::GetTextLineHeightWithSpacing();
        }
        ImGui::SetWindowFontScale(3);
        const char* icon = "\xef\x80\xa3";  // U+F023
        ImGui::SetCursorPos(ImVec2(w / 2 - ImGui::CalcTextSize(icon).x / 2, y + 10));
        ImGui::Text("%s", icon);
        // The scale stays in effect for the window, so it is reset before the Close button is
        // drawn.
        ImGui::SetWindowFontScale(1);
        ImGui::PopStyleColor();
    }
    close_allowed_ = allowed;

    ImGui::SetCursorPos(ImVec2(w - 145, 575));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.5f);
    // The state is read afresh here, because the firmware section may have started an update in
    // this very frame.
    if (allowed && fw_update_state != 2) {
        if (ImGui::Button("Close", ImVec2(120, 20))) {
            {
                std::lock_guard<std::mutex> lock(profiles_mutex);
                profiles.clear();
            }
            ImGui::CloseCurrentPopup();
            emphasize_waiver = false;
            ignore_essential = false;
            fw_update_state = 0;
            fw_download_progress = 0;
        }
    } else {
        const ImVec4 off = c(dark_blue_grey);
        // The same colour for all three states makes the button look disabled, yet it still
        // reports clicks, and a click without the waiver turns the waiver's text pink.
        ImGui::PushStyleColor(ImGuiCol_Button, off);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, off);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, off);
        const bool pressed = ImGui::Button("Close", ImVec2(120, 20));
        ImGui::PopStyleColor(3);
        if (!allowed) {
            if (pressed) emphasize_waiver = true;
            if (ImGui::IsItemHovered())
                show_tooltip("To close this window you must install all essential update\nor agree to the warning of closing without it");
        }
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::EndPopup();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
}

// Returns whether an essential software update is open, which makes draw() ask for the waiver.
bool updates_model::draw_software_section(const char*, const update_profile_model& entry, const position_params& p,
                                          ux_window& window) {
    const auto& profile = entry.profile;
    const offers o = select_offers(profile.software_versions, profile.software_version);
    // The offers are worked out anew in every frame and may have become fewer, so an index past
    // the end goes back to the first.
    if (selected_sw_version >= static_cast<int>(o.list.size())) selected_sw_version = 0;
    const bool has_offer = (o.essential || o.recommended) && !o.list.empty();
    const float x = p.origin_x + 10;
    float y = p.origin_y + 10;
    at(x, y);
    status_line(window, "LibKorvane SDK: ", o);
    next_line(x, y, 30, "Content:", "Korvane SDK 2.0, Korvane Viewer and Flatscope");
    next_line(x, y, 20, "Purpose:", "Enhancements for stream alignment, texture mapping and camera accuracy health algorithms");
    next_line(x, y, 30, "Current SW version:", profile.software_version.to_string());
    if (o.essential) older_version_note(x, y, p);
    if (has_offer) {
        const update_description chosen = o.list[selected_sw_version];
        // The last argument is the top of the Download button drawn below, which the description
        // box must not reach.
        offer_details(window, o, chosen, selected_sw_version, "##Software Update Version", "##Software Update Description",
                      x, y, p, p.divider_y - p.origin_y - 200, p.divider_y - 45);
        at(p.origin_x + p.width - 150, p.divider_y - 45);
        if (ImGui::Button("Download", ImVec2(120, 40))) open_link(chosen.link);
        if (ImGui::IsItemHovered()) {
            window.request_hand_cursor();
            show_tooltip_format("This will redirect you to download the selected software from:\n%s", chosen.link.c_str());
        }
        at(p.origin_x + 10, p.divider_y - 25);
        ImGui::PushStyleColor(ImGuiCol_Text, white_text);
        ImGui::Text("%s", "Visit the release page before download to identify the most suitable package.");
        ImGui::PopStyleColor();
    }
    return o.essential;
}

// Draws the firmware offer and moves the update on by at most one step per frame. Returns whether
// an essential firmware update is open, like the software section.
bool updates_model::draw_firmware_section(std::shared_ptr<notifications_model> notifications, const char*,
                                          const update_profile_model& entry, const position_params& p,
                                          ux_window& window, std::string& error_message) {
    const auto& profile = entry.profile;
    const offers o = select_offers(profile.firmware_versions, profile.firmware_version);
    if (selected_fw_version >= static_cast<int>(o.list.size())) selected_fw_version = 0;
    const bool pending = (o.essential || o.recommended) && !o.list.empty();
    const float x = p.origin_x + 10;
    float y = p.divider_y + 15;
    at(x, y);
    status_line(window, "FIRMWARE: ", o);
    next_line(x, y, 25, "Content:", "Signed Firmware Image (.bin file)");
    next_line(x, y, 25, "Device detected: ", profile.device_name + ", SN: " + profile.serial_number);
    next_line(x, y, 25, "Current FW version:",
              fw_update_state == 2 ? "Update in progress.." : profile.firmware_version.to_string());
    if (o.essential) older_version_note(x, y, p);
    update_description chosen;
    if (pending) {
        chosen = o.list[selected_fw_version];
        offer_details(window, o, chosen, selected_fw_version, "##Firmware Update Version", "##Firmware Update Description",
                      x, y, p, 75, p.origin_y + p.height - 115);
    }

    // The download and update state machine.
    const float bar_width = p.width - 180;
    at(p.origin_x + 10, p.origin_y + p.height - 95);
    // The branches below test this snapshot, so a state set in one of them takes effect in the
    // next frame.
    int state = fw_update_state;
    // State 3 is included so that an offer still open after a finished update can be installed
    // too.
    if ((state == 0 || state == 3) && pending) {
        at(p.origin_x + p.width - 150, p.origin_y + p.height - 115);
        const bool pressed = ImGui::Button("Download &\n   Install", ImVec2(120, 40));
        if (ImGui::IsItemHovered()) {
            window.request_hand_cursor();
            show_tooltip("This will download selected firmware and install it to the device");
        }
        // The retry button sets retry_download, which starts the download here without a second
        // click, with the version selected at that moment.
        if (pressed || retry_download) {
            retry_download = false;
            start_download(chosen.link);
            fw_update_state = 1;
            progress_bar.last_update = clock();
        }
    } else if (state == 1) {
        at(p.origin_x + 10, p.origin_y + p.height - 95);
        // The download fills the first third of the bar: 60 percent is shown as 20, and 100
        // percent as 33.
        progress_bar.draw(window, static_cast<int>(bar_width), fw_download_progress / 3, clock());
        if (fw_download_progress == 100) {
            // Joining first makes sure that the worker has stored the image or left it empty after
            // a failure. In the empty case no update starts, as the worker has already set state
            // 4.
            join_download();
            if (!fw_image.empty()) {
                fw_download_progress = 0;
                fw_update_state = 2;
                // The manager needs the device's model, so an entry whose model has gone away goes
                // straight to the failed state.
                if (!entry.owner_model) {
                    fw_update_state = 5;
                } else {
                    // A retry after a write that failed in recovery mode
                    // goes on with the recovery device, not the handle of
                    // the device that left.
                    auto manager = std::make_shared<firmware_update_manager>(
                        notifications, *entry.owner_model, update_target(entry), entry.context, fw_image, true);
                    update_manager = manager;
                    // This invoker runs each action at once on the thread that calls it.
                    manager->start([](std::function<void()> action) { action(); });
                }
            }
        }
    } else if (state == 2) {
        at(p.origin_x + 10, p.origin_y + p.height - 95);
        // The update fills the rest of the bar from 33 on: 50 percent gives 50 * 0.66 + 33 = 66,
        // and 100 percent gives 99.
        const int shown = update_manager ? static_cast<int>(static_cast<int>(update_manager->progress.load()) * 0.66 + 33) : 33;
        progress_bar.draw(window, static_cast<int>(bar_width), shown, clock());
        if (update_manager && update_manager->done) {
            fw_update_state = 3;
            fw_image.clear();
        } else if (update_manager && update_manager->failed) {
            fw_update_state = 5;
            fw_image.clear();
            fw_download_progress = 0;
        }
        // The message is logged and then cleared; the manager's done and failed flags alone decide
        // the next state.
        if (!error_message.empty()) {
            KV_LOG(ERROR) << "error caught during update process, details: " << error_message;
            error_message.clear();
        }
    } else if (state == 4 || state == 5) {
        at(p.origin_x + 10, p.origin_y + p.height - 95);
        ImGui::PushStyleColor(ImGuiCol_Text, white_text);
        const char* label = state == 4 ? "Firmware download failed, check connection and press to retry"
                                       : "Firmware update process failed, press to retry";
        if (ImGui::Button(label, ImVec2(bar_width, 25))) {
            // The worker sets state 4 before it has finished, so it must be joined before fw_image
            // is cleared. With state 0 and the retry flag set, a later frame starts the download
            // again if an offer is still open.
            join_download();
            fw_update_state = 0;
            fw_image.clear();
            retry_download = true;
        }
        ImGui::PopStyleColor();
        // The worker writes 100 after a failed download as well, so progress is put back to 0
        // while the failure is shown.
        fw_download_progress = 0;
    } else if (state == 3 && !pending) {
        // With nothing left to offer after a finished update, the section returns to idle.
        fw_update_state = 0;
        fw_image.clear();
        fw_download_progress = 0;
    }
    return o.essential;
}

}  // namespace kv2
