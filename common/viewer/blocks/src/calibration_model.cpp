/*
 * Runs the modal window that shows a depth camera's calibration table as editable fields and moves
 * that table between device, file and screen. The model keeps two byte tables: `calibration`,
 * which the fields edit in place, and `original`, the reference that decides which fields are
 * highlighted. `update` runs once a frame: it serves a pending open request, then draws the Arvo
 * or the Dravo field list inside the common `draw_frame`. Fields and buttons raise one `changed`
 * flag, and at the end of the frame that flag sends the whole table to the device. `write_table`
 * alone also calls `write_calibration`, and its button works only once the user has ticked the
 * consent box.
 */
#include "viewer/blocks/calibration_model.h"

#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notifications_model.h"

#include <core/config_file.h>
#include <core/notification_data.h>
#include <core/os_helpers.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace kv2 {

namespace {

// A description and its pattern, each ended by a NUL; the literal's own closing NUL then ends the
// list.
constexpr const char* kFilter = "Calibration JSON\0*.json\0";
// Serves as the popup's ImGui ID, so `OpenPopup` and `BeginPopupModal` must be given the same
// text.
constexpr const char* kPopup = "Calibration Window";
const ImVec4 kGrey{0.5f, 0.5f, 0.5f, 1.0f};

ImVec4 rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// A pointer straight into the table's bytes, without a bounds check: callers compare the table's
// size first. Assigning a new table can invalidate it, so it is fetched anew each frame.
float* float_at(std::vector<uint8_t>& t, size_t at) { return reinterpret_cast<float*>(t.data() + at); }

// Edits one float in place. The label is hidden behind "##" but still forms the ImGui ID, so it
// must be unique within the window. `changed` is only ever raised here, which lets many fields
// share one flag.
void input_float(const std::string& label, float* value, const float* original, bool& changed, float width = 120) {
    // The tolerance is finer than the three decimals on display: a value off by 0.0001 turns blue
    // even where its text looks the same.
    const bool differs = std::fabs(static_cast<double>(*value) - static_cast<double>(*original)) > 0.00001;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, differs ? rgb(0, 115, 200) : ImVec4(0, 0, 0, 1));
    ImGui::PushItemWidth(width);
    float v;
    // Copied bytewise because a field's offset in the byte table need not be aligned for a float.
    std::memcpy(&v, value, 4);
    // Equal limits of 0 and 0 mean no clamping; the value moves by 0.001 per pixel dragged.
    if (ImGui::DragFloat(("##" + label).c_str(), &v, 0.001f, 0, 0, "%.3f")) {
        std::memcpy(value, &v, 4);
        changed = true;
    }
    ImGui::PopItemWidth();
    ImGui::PopStyleColor();
}

void label_at(float x, const std::string& text) {
    ImGui::SetCursorPosX(x);
    ImGui::Text("%s", text.c_str());
}

// Expects nine consecutive floats, row by row, at `value` and `original` alike: row 1, column 2 is
// float 5 and gets the ID suffix "_YZ".
void input_matrix(const std::string& label, float* value, const float* original, bool& changed) {
    ImGui::SetCursorPosX(10);
    ImGui::Text("%s:", label.c_str());
    const char* names[9] = {"_XX", "_XY", "_XZ", "_YX", "_YY", "_YZ", "_ZX", "_ZY", "_ZZ"};
    for (int row = 0; row < 3; ++row) {
        ImGui::SetCursorPosX(200);
        for (int col = 0; col < 3; ++col) {
            if (col) ImGui::SameLine();
            input_float(label + names[row * 3 + col], value + row * 3 + col, original + row * 3 + col, changed);
        }
    }
}

// Takes the value by copy and draws it disabled, so nothing can flow back into the table.
void show_int(const std::string& label, int value) {
    ImGui::BeginDisabled();
    ImGui::PushItemWidth(120);
    ImGui::DragInt(("##" + label).c_str(), &value, 1, 0, 0, "%d");
    ImGui::PopItemWidth();
    ImGui::EndDisabled();
}

// `record` and `original` must point at the same record in the two tables, since each offset is
// added to both. The four floats are editable; the size is only shown.
void input_intrinsics(const std::string& label, uint8_t* record, const uint8_t* original, bool& changed) {
    using namespace intrinsics_record;
    label_at(10, label + ":");
    auto field = [&](const char* name, size_t at, float x) {
        ImGui::SetCursorPosX(x);
        ImGui::Text("%s:", name);
        ImGui::SameLine(x + 40);
        input_float(label + "_" + name, reinterpret_cast<float*>(record + at),
                    reinterpret_cast<const float*>(original + at), changed);
    };
    field("ppx", ppx, 200);
    ImGui::SameLine();
    field("ppy", ppy, 400);
    field("fx", fx, 200);
    ImGui::SameLine();
    field("fy", fy, 400);
    uint16_t w, h;
    std::memcpy(&w, record + width, 2);
    std::memcpy(&h, record + height, 2);
    ImGui::SetCursorPosX(200);
    ImGui::Text("width:");
    ImGui::SameLine(240);
    show_int(label + "width", w);
    ImGui::SameLine(400);
    ImGui::Text("height:");
    ImGui::SameLine(440);
    show_int(label + "height", h);
}

// Unlike `input_intrinsics`, this takes the start of the whole sensor block and adds the offsets
// of the model and its coefficients itself.
void input_distortion(const std::string& label, uint8_t* sensor, const uint8_t* original, bool& changed) {
    int32_t model;
    std::memcpy(&model, sensor + dravo_table::distortion_model, 4);
    std::string name = model == 0 ? "None" : model == 1 ? "Brown" : model == 2 ? "Brown and Fisheye" : "Unknown";
    label_at(10, label + " Model:");
    ImGui::SameLine(200);
    ImGui::PushItemWidth(200);
    // ImGui wants a writable buffer even for a read-only text field.
    char text[64];
    std::snprintf(text, sizeof text, "%s", name.c_str());
    ImGui::InputText(("##" + label).c_str(), text, sizeof text, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopItemWidth();
    label_at(10, label + " Params:");
    float* c = reinterpret_cast<float*>(sensor + dravo_table::distortion);
    const float* o = reinterpret_cast<const float*>(original + dravo_table::distortion);
    // Half-open index ranges, one per column: 5, 5 and 3 coefficients, 13 in all. Columns are 135
    // pixels apart, so they start at x = 200, 335 and 470.
    const int groups[3][2] = {{0, 5}, {5, 10}, {10, 13}};
    float x = 200;
    const float top = ImGui::GetCursorPosY();
    float bottom = top;
    for (const auto& g : groups) {
        ImGui::SetCursorPosY(top);
        for (int i = g[0]; i < g[1]; ++i) {
            ImGui::SetCursorPosX(x);
            ImGui::Text("[%d]:", i);
            ImGui::SameLine(x + 35);
            input_float(label + "_" + std::to_string(i), c + i, o + i, changed, 80);
        }
        // Each column starts again at `top`, and the last one is the shortest. Without the tallest
        // column's end, the next control would be drawn over the first two.
        bottom = std::max(bottom, ImGui::GetCursorPosY());
        x += 35 + 80 + 20;
    }
    ImGui::SetCursorPosY(bottom);
}

// An inactive button is still drawn as a normal item, so its tooltip keeps working, but its click
// is dropped by returning false.
bool grey_button(const char* label, ImVec2 size, bool active) {
    if (active) return ImGui::Button(label, size);
    ImGui::PushStyleColor(ImGuiCol_Text, kGrey);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, kGrey);
    ImGui::Button(label, size);
    ImGui::PopStyleColor(2);
    return false;
}

}  // namespace

calibration_model::calibration_model(kv2::device dev, std::shared_ptr<notifications_model> notifications)
    : dev(std::move(dev)), notifications(notifications) {
    auto& settings = config_file::instance();
    if (settings.contains("calibration.enable_writing")) {
        // Without `boolalpha` the stream reads 1 as true and 0 as false; text that is no number
        // leaves `b` false, and writing stays disabled.
        std::istringstream s(settings.get("calibration.enable_writing").str());
        bool b = false;
        s >> b;
        accept_writing = b;
    }
    // `this->` is required: the parameter `dev` hides the member and has already been moved from.
    // Any other product line sets both flags to false, and `update` then draws no table.
    if (this->dev.supports(KV2_CAMERA_INFO_PRODUCT_LINE)) {
        const std::string line = this->dev.get_info(KV2_CAMERA_INFO_PRODUCT_LINE);
        is_arvo = line == "Arvo";
        is_dravo = line == "Dravo";
    }
    // A null path becomes an empty string, which `load` and `save` take as nothing chosen.
    choose_file = [](int mode) {
        const char* path = file_dialog_open(mode, kFilter, nullptr, nullptr);
        return std::string(path ? path : "");
    };
}

// If the read throws, neither table changes and `update` does not open the popup. Equal tables
// mean that no field starts out highlighted.
void calibration_model::open() {
    calibration = auto_calibrated_device(dev).get_calibration_table();
    original = calibration;
}

// `original` is left alone, so loaded values that differ from it show up blue. If reading the file
// throws, the table stays as it was and `changed` is not raised.
void calibration_model::load(bool& changed) {
    const std::string path = choose_file(file_dialog_open_mode);
    if (!path.empty()) calibration = load_calibration_json(path, layout(), calibration);
    changed = true;
}

void calibration_model::save() {
    const std::string path = choose_file(file_dialog_save_mode);
    if (!path.empty()) save_calibration_json(path, layout(), calibration);
}

// Reads the table back after the reset and makes it the new reference, which clears the
// highlights. The raised flag also sends it through `apply_live` in the same frame.
void calibration_model::restore_factory(bool& changed) {
    const auto_calibrated_device calibrated(dev);
    calibrated.reset_to_factory_calibration();
    calibration = calibrated.get_calibration_table();
    original = calibration;
    changed = true;
    // Notifications are held weakly, so the message is dropped if their model is gone.
    if (auto n = notifications.lock()) n->add_notification({"Depth Calibration is reset to Factory Settings", 1, 3});
}

// The order matters: edits alter the bytes the checksum covers, so it is refreshed before sending,
// and `write_calibration` takes no table, so the table must be set first. `original` follows only
// after both calls succeed; after an exception the edits stay highlighted.
void calibration_model::write_table() {
    store_table_crc(calibration);
    const auto_calibrated_device calibrated(dev);
    calibrated.set_calibration_table(calibration);
    calibrated.write_calibration();
    original = calibration;
}

// Sets the table without calling `write_calibration`, and leaves `original` alone so that edits
// stay blue. If the device refuses, the first sensor is closed and reopened with its profiles and
// the table is sent once more; a second failure reaches the caller. An empty `streams`, as the
// Dravo window passes, means asking the sensor for its active ones.
void calibration_model::apply_live(const std::vector<stream_profile>& streams) {
    const auto_calibrated_device calibrated(dev);
    try {
        calibrated.set_calibration_table(calibration);
    } catch (const std::exception&) {
        const sensor first = dev.query_sensors().front();
        const auto profiles = streams.empty() ? first.get_active_streams() : streams;
        first.close();
        first.open(profiles);
        calibrated.set_calibration_table(calibration);
    }
}

// Stored at once under the key the constructor reads, so the consent outlasts the session.
void calibration_model::set_accept_writing(bool accept) {
    accept_writing = accept;
    config_file::instance().set<bool>("calibration.enable_writing", accept);
}

// Turns the combo's position into a table code by counting only entries with a non-zero width, the
// same filter that builds the combo's list. If the second entry has width 0, selection 1 yields
// the third entry's code. A position past the end yields 0.
int calibration_model::selected_resolution_code() const {
    int item = 0;
    for (const auto& code : arvo_resolutions()) {
        if (code.second.first == 0) continue;
        if (item++ == selected_resolution) return code.first;
    }
    return 0;
}

void calibration_model::update(ux_window& win, std::string& error_message) {
    if (open_requested) {
        try {
            open();
            ImGui::OpenPopup(kPopup);
        } catch (const std::exception& e) {
            error_message = e.what();
        }
        // Cleared after a failure too, so the error is reported once and not retried every frame.
        open_requested = false;
    }
    if (is_arvo) draw_arvo_table(win, error_message);
    if (is_dravo) draw_dravo_table(win, error_message);
}

// The frame common to both tables: title, file buttons, scrolling area, consent box and write
// button. `fields` draws the scrolling part and raises its argument on an edit; `arvo` makes
// writing depend on an active depth stream.
void calibration_model::draw_frame(ux_window& win, std::string& error_message,
                                   const std::function<void(bool&)>& fields, bool arvo) {
    const float w = 620, h = 500;
    // Centred, but never beyond the top left edge: a window 1000 wide gives x = 190, one 600 wide
    // gives 0.
    ImGui::SetNextWindowPos({std::max(0.0f, (win.width() - w) / 2), std::max(0.0f, (win.height() - h) / 2)});
    ImGui::SetNextWindowSize({w, h});
    ImGui::PushStyleColor(ImGuiCol_PopupBg, rgb(36, 44, 51));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(195, 213, 229));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {5, 5});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 1);
    const auto flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoTitleBar |
                       ImGuiWindowFlags_NoSavedSettings;
    // A closed popup must not reach `EndPopup`, yet the two style variables and three colours
    // pushed above still have to be popped.
    if (!ImGui::BeginPopupModal(kPopup, nullptr, flags)) {
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor(3);
        return;
    }
    // An error already pending on entry closes the popup as well.
    bool close = !error_message.empty();
    bool changed = false;
    // Exceptions are caught here because one leaving this function would skip the pops and `End`
    // calls below and unbalance ImGui's stacks. A failure stores its text and closes the popup.
    auto attempt = [&](const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& e) {
            error_message = e.what();
            close = true;
        }
    };

    ImGui::PushFont(win.get_large_font());
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const char* title = "CAMERA CALIBRATION";
    ImGui::SetCursorPosX(310 - ImGui::CalcTextSize(title).x / 2);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
    ImGui::Text("%s", title);
    ImGui::PopStyleColor();
    ImGui::PopFont();

    ImGui::SetCursorPosX(180);
    // Runs before the fields are drawn, so they show the loaded table in this same frame.
    if (ImGui::Button(u8"\uf07c Load...", {70, 30})) attempt([&] { load(changed); });
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load calibration from file");
    ImGui::SameLine();
    if (ImGui::Button(u8"\uf07c Save As...", {100, 30})) attempt([&] { save(); });
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Save calibration image to file");
    ImGui::SameLine();
    if (grey_button(u8"\uf275 Restore Factory", {120, 30}, accept_writing)) attempt([&] { restore_factory(changed); });
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(accept_writing ? "Restore calibration in flash to factory settings"
                                         : "Write selected calibration table to the device. For advanced users");

    ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb(27, 33, 37, 170 / 255.0f));
    ImGui::BeginChild("##CalibData", {605, 390}, true);
    fields(changed);
    // Must be asked before `EndChild`, while the child is the current window; the later test of
    // the popup itself does not cover the child.
    const bool child_hovered = ImGui::IsWindowHovered();
    ImGui::EndChild();
    ImGui::PopStyleColor();

    const ImVec2 origin = ImGui::GetWindowPos();
    // Placed from the window's origin, so the footer stays at y = 470 of 500 whatever the content
    // above.
    ImGui::SetCursorScreenPos({origin.x + 10, origin.y + 470});
    bool accept = accept_writing;
    if (ImGui::Checkbox("I know what I'm doing", &accept)) set_accept_writing(accept);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Changing calibration will affect depth quality. Changes are persistent.\nThere is an option to get "
            "back to factory calibration, but it may be worse than current calibration\nBefore writing to flash, we "
            "strongly recommend to make a file backup");
    ImGui::SetCursorScreenPos({origin.x + 390, origin.y + 470});
    if (ImGui::Button("Cancel", {100, 25})) close = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close without saving any changes");

    std::vector<stream_profile> active;
    // Stays true for Dravo, where writing depends on consent alone. For Arvo the depth sensor is
    // asked, and its profiles are reused by `apply_live` below.
    bool streaming = true;
    if (arvo) attempt([&] {
            active = dev.first<depth_sensor>().get_active_streams();
            streaming = !active.empty();
        });
    ImGui::SameLine();
    const bool can_write = accept_writing && streaming;
    if (grey_button(u8"\uf2db Write Table", {120, 25}, can_write))
        attempt([&] {
            write_table();
            close = true;
        });
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(can_write ? "Write selected calibration table to the device"
                          : arvo    ? "Write selected calibration table to the device. Requires \"Stereo Module\" "
                                      "stream to be on.For advanced users"
                                    : "Write selected calibration table to the device. For advanced users");

    // Comes after all controls, so any number of edits in a frame costs one transfer.
    if (changed) attempt([&] { apply_live(active); });
    if (ImGui::IsWindowHovered() || child_hovered) win.set_popup_hovered(true);
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
}

void calibration_model::draw_arvo_table(ux_window& win, std::string& error_message) {
    draw_frame(
        win, error_message,
        [&](bool& changed) {
            // Every offset below is applied to both tables, so both sizes are checked first. On a
            // mismatch the area stays empty while the buttons around it still work.
            if (calibration.size() != arvo_table::size || original.size() != arvo_table::size) return;
            std::vector<uint8_t>& t = calibration;
            label_at(10, "Stereo Baseline (mm):");
            ImGui::SameLine(200);
            input_float("Baseline", float_at(t, arvo_table::baseline), float_at(original, arvo_table::baseline),
                        changed);
            const std::pair<const char*, size_t> matrices[4] = {{"Left Intrinsics", arvo_table::intrinsic_left},
                                                                {"Right Intrinsics", arvo_table::intrinsic_right},
                                                                {"World to Left Rotation", arvo_table::world2left_rot},
                                                                {"World to Right Rotation", arvo_table::world2right_rot}};
            for (const auto& m : matrices) input_matrix(m.first, float_at(t, m.second), float_at(original, m.second), changed);
            std::vector<std::string> items;
            for (const auto& code : arvo_resolutions())
                if (code.second.first != 0)
                    items.push_back(std::to_string(code.second.first) + " x " + std::to_string(code.second.second));
            // Filled only once `items` is complete, because growing that vector could move the
            // strings these pointers refer to.
            std::vector<const char*> names;
            for (const auto& s : items) names.push_back(s.c_str());
            label_at(10, "Rectified Resolution:");
            ImGui::SameLine(200);
            ImGui::PushItemWidth(120);
            ImGui::Combo("##RectifiedResolutions", &selected_resolution, names.data(), static_cast<int>(names.size()));
            ImGui::PopItemWidth();
            // Each resolution has 16 bytes, four floats: focal x and y, then principal point x and
            // y. Code 3 therefore starts 48 bytes into the rectified block.
            const size_t entry = arvo_table::rectified + 16 * static_cast<size_t>(selected_resolution_code());
            label_at(10, "Focal Length:");
            ImGui::SameLine(200);
            input_float("FocalX", float_at(t, entry), float_at(original, entry), changed);
            ImGui::SameLine();
            input_float("FocalY", float_at(t, entry + 4), float_at(original, entry + 4), changed);
            label_at(10, "Principal Point:");
            ImGui::SameLine(200);
            input_float("PPX", float_at(t, entry + 8), float_at(original, entry + 8), changed);
            ImGui::SameLine();
            input_float("PPY", float_at(t, entry + 12), float_at(original, entry + 12), changed);
        },
        true);
}

void calibration_model::draw_dravo_table(ux_window& win, std::string& error_message) {
    draw_frame(
        win, error_message,
        [&](bool& changed) {
            using namespace dravo_table;
            // Accepts longer tables too, unlike the exact size asked of Arvo; equal sizes make
            // each offset valid in `original` as well.
            if (calibration.size() < min_size || original.size() != calibration.size()) return;
            std::vector<uint8_t>& t = calibration;
            label_at(10, "Baseline (mm):");
            ImGui::SameLine(200);
            // The qualified name is needed because the new local already hides the offset inside
            // its own initialiser.
            float baseline = table_float(t, dravo_table::baseline);
            ImGui::BeginDisabled();
            ImGui::PushItemWidth(120);
            ImGui::DragFloat("##Baseline", &baseline, 1, 0, 0, "%.3f");
            ImGui::PopItemWidth();
            ImGui::EndDisabled();
            const std::pair<const char*, size_t> sides[2] = {{"Left", left_sensor}, {"Right", right_sensor}};
            // Both sensor blocks have the same layout, so one set of relative offsets serves each
            // side.
            for (const auto& s : sides) {
                const std::string side = s.first;
                input_intrinsics(side + " Intrinsics", t.data() + s.second + base_intrinsics,
                                 original.data() + s.second + base_intrinsics, changed);
                input_distortion(side + " Distortion", t.data() + s.second, original.data() + s.second, changed);
                input_matrix(side + " Rotation Matrix", float_at(t, s.second + rotation),
                             float_at(original, s.second + rotation), changed);
            }
            ImGui::BeginDisabled();
            // Satisfies the signature only: the disabled fields cannot be edited, so nothing is
            // lost by not passing `changed`.
            bool ignored = false;
            input_intrinsics("Rectified Intrinsics", t.data() + rectified_intrinsics,
                             original.data() + rectified_intrinsics, ignored);
            ImGui::EndDisabled();
            // Read as signed 16-bit so that negative shifts keep their sign, whereas the
            // realignment value is a single byte.
            int16_t shift;
            std::memcpy(&shift, t.data() + vertical_shift, 2);
            label_at(10, "Realignment Essential:");
            ImGui::SameLine(200);
            show_int("Realignment Essential", t[realignment_essential]);
            label_at(10, "Vertical Shift:");
            ImGui::SameLine(200);
            show_int("Vertical Shift", shift);
        },
        false);
}

}  // namespace kv2
