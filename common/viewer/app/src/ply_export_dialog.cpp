// The PLY export dialog. The UI thread never runs the post-processing
// worker's point cloud: the worker maps the cloud to the chosen texture
// source itself (selected_texture_source_uid), and the export gets a
// point cloud block of its own.
#include "viewer/app/ply_export_dialog.h"

#include "viewer/toasts/export_manager.h"

#include "viewer/app/viewer_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"

#include <core/frame_export.h>
#include <core/os_helpers.h>
#include <kvwrap/save_to_ply.h>

#include <imgui.h>

#include <algorithm>
#include <cctype>

namespace kv2 {

namespace {

// Draws the modal Export window and starts a PLY export from the last point cloud. Both ways in,
// the Export button and start_ply_export, run prepare_export first, which commits the settings and
// checks the cloud and the exporter, and then write_export, which relies on those checks. The
// chosen kind and the typed file name live at file scope, so they last from one draw to the next.
// Each draw copies the PLY choices into the exporter's record, and write_export passes them on
// from there.
int selected_export_kind = 0;

// The dialog's own prompt for the file name, when no dialog program can ask.
struct path_prompt {
    // While set, the file name row takes the place of the PLY settings, and Export reads `text`
    // instead of opening a file dialog.
    bool shown = false;
    bool focus = false;  // the field takes the keyboard when it appears
    // Zero-terminated, so a name has at most 1023 bytes. Closing the dialog does not clear it: the
    // next prompt starts with the last name.
    char text[1024] = {};
};
path_prompt prompt;

// Steps of "Export" before the file name: commit the working copy, then
// check that something can be written.
bool prepare_export(viewer_model& viewer, const config_file& working, std::string& error) {
    // The commit comes before the checks, so the settings stay stored even when the export is then
    // refused.
    config_file::instance() = working;
    viewer.reload_settings();
    if (!viewer.last_points) {
        error = "No depth data available";
        return false;
    }
    if (!viewer.exporters.count(static_cast<export_kind>(selected_export_kind))) {
        error = "Exporter not implemented";
        return false;
    }
    return true;
}

// Call it only after prepare_export returned true: at() throws for a kind without an exporter.
void write_export(viewer_model& viewer, const std::string& chosen) {
    viewer.post_processing.get_last_frameset();
    const exporter_info& info = viewer.exporters.at(static_cast<export_kind>(selected_export_kind));
    const std::string file = export_file_name(chosen, info.extension);
    auto exporter = std::make_unique<save_to_ply>(file, pointcloud());
    const frame data = viewer.frameset_allocator.process(viewer.last_points);
    // The record keeps options as plain ids and numbers; both are cast back to the types the
    // exporter takes.
    for (const auto& [id, value] : info.options)
        exporter->set_option(static_cast<kv2_option>(id), static_cast<float>(value));
    if (viewer.notifications) start_export(*viewer.notifications, file, std::move(exporter), data);
}

// A note, wrapped at the content's edge so that no line runs under the
// scrollbar. An indented note stands under the label of the checkbox above.
void grey_text(const char* text, bool indented = false) {
    // A checkbox is a square of the frame height, then the inner spacing, then its label. With a
    // height of 20 and a spacing of 4 the note starts 24 in, right under the label.
    const float indent = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    if (indented) ImGui::Indent(indent);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.5f, 0.5f, 0.5f, 1));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    if (indented) ImGui::Unindent(indent);
}

}  // namespace

// With the extension ".ply", "scan" becomes "scan.ply" while "scan.PLY" is returned as typed. Only
// `chosen` is lowered for the test, so `extension` has to be lower case itself.
std::string export_file_name(const std::string& chosen, const std::string& extension) {
    std::string lower = chosen;
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char can give for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The length test has to come first: for "a" and ".ply" the subtraction 1 - 4 would wrap
    // around and compare would throw.
    const bool has = lower.size() >= extension.size() &&
                     lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0;
    return has ? chosen : chosen + extension;
}

// The way in for a caller that already has a file name. On false, `error` holds the reason and no
// export was started.
bool start_ply_export(viewer_model& viewer, const config_file& working, const std::string& chosen,
                      std::string& error) {
    if (!prepare_export(viewer, working, error)) return false;
    write_export(viewer, chosen);
    return true;
}

void draw_ply_export_dialog(viewer_model& viewer, ImFont* button_font, ImFont* font, const rect& view,
                            std::string& error, config_file& working) {
    const float s = working.get("window.font_size").as_float();
    // Tall enough for the rows above the buttons as last drawn: at a small
    // font the rows' fixed parts take more than 20 lines.
    static float rows_end = 0;
    ImGui::SetNextWindowPos({view.x + view.w / 3, view.y + view.h / 3});
    // The height follows the rows measured on the previous draw, plus 30 for the buttons. At font
    // size 16 the minimum is 320; rows ending at 340 make it 370.
    ImGui::SetNextWindowSize({32 * s, std::max(20 * s, rows_end + 30)});
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {15, 15});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 1);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupModal("Export", nullptr, flags)) {
        ImGui::PushFont(button_font);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(dark_blue_grey));
        // Each kind gets an equal share of the window's width, less 50. At font size 16 the window
        // is 512 wide, so one exporter gives 462 and two give 206 each. The max avoids dividing by
        // zero when there is none.
        const float width = 32 * s / static_cast<float>(std::max<size_t>(viewer.exporters.size(), 1)) - 50;
        for (auto& [kind, info] : viewer.exporters) {
            const bool selected = static_cast<int>(kind) == selected_export_kind;
            ImGui::PushStyleColor(ImGuiCol_Text, selected ? ImVec4(light_blue) : ImVec4(pale_blue));
            if (ImGui::Button(info.name.c_str(), {width, 30})) {
                config_file::instance().set_int("viewer_model.settings_tab", selected_export_kind);
                working.set_int("viewer_model.settings_tab", selected_export_kind);
                selected_export_kind = static_cast<int>(kind);
            }
            ImGui::PopStyleColor();
            ImGui::SameLine();
        }
        // Ends the row that the last SameLine left open.
        ImGui::NewLine();
        ImGui::PopStyleColor();
        ImGui::PopFont();

        if (prompt.shown) {
            ImGui::Text("File name:");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(24 * s);
            // The focus call acts on the next widget, so it stands before the field. It is made
            // for one draw only; repeated, it would keep pulling the keyboard back.
            if (prompt.focus) ImGui::SetKeyboardFocusHere();
            prompt.focus = false;
            ImGui::InputText("##ply_path", prompt.text, sizeof prompt.text);
        } else if (selected_export_kind == static_cast<int>(export_kind::ply)) {
            bool mesh = working.get("ply.mesh").as_bool();
            // Without meshing the box shows as off, but the stored choice is left alone and
            // returns when meshing is turned on again.
            bool normals = mesh && working.get("ply.normals").as_bool();
            int encoding = working.get("ply.encoding").as_int();
            grey_text("Polygon File Format defines a flexible systematic scheme for storing 3D data");
            ImGui::NewLine();
            ImGui::Separator();
            if (ImGui::Checkbox("Meshing", &mesh)) working.set("ply.mesh", mesh);
            grey_text("Use faces for meshing by connecting each group of 3 adjacent points", true);
            ImGui::Separator();
            if (!mesh) {
                // This only dims the box, which still takes clicks; the branch below undoes a
                // click made without meshing.
                ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
                ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 1));
                ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 1));
            }
            if (ImGui::Checkbox("Normals", &normals)) {
                if (mesh)
                    working.set("ply.normals", normals);
                else
                    normals = false;
            }
            if (!mesh) {
                if (ImGui::IsItemHovered()) show_tooltip("Enable meshing to allow vertex normals calculation");
                ImGui::PopStyleColor(2);
                ImGui::PopStyleVar();
            }
            grey_text("Calculate vertex normals and add them to the PLY", true);
            ImGui::Separator();
            ImGui::Text("Encoding:");
            grey_text("Save PLY as binary, or as a larger textual human-readable file");
            if (ImGui::RadioButton("Textual", encoding == 0)) working.set_int("ply.encoding", 0);
            if (ImGui::RadioButton("Binary", encoding == 1)) working.set_int("ply.encoding", 1);

            // find() neither throws nor adds an entry for a kind without an exporter, so that case
            // ends in an error text.
            auto record = viewer.exporters.find(static_cast<export_kind>(selected_export_kind));
            if (record != viewer.exporters.end()) {
                record->second.options[KV2_OPTION_PLY_MESH] = mesh;
                record->second.options[KV2_OPTION_PLY_NORMALS] = normals;
                record->second.options[KV2_OPTION_PLY_BINARY] = encoding == 1;
            } else {
                error = "Exporter not implemented";
            }
        }

        const ImVec2 size = ImGui::GetWindowSize();
        rows_end = ImGui::GetCursorPosY() + ImGui::GetStyle().ItemSpacing.y;
        // Normally 30 above the bottom edge, but lower when the rows reach further, so the buttons
        // do not cover them.
        ImGui::SetCursorPos({size.x / 2, std::max(size.y - 30, rows_end)});
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(slate_grey));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(lighten_color(slate_grey, 0.1f)));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(lighten_color(slate_grey, 0.1f)));
        if (ImGui::Button("Export", {8 * s, 0})) {
            // Stays true unless a file name is still needed; a refused export also closes the
            // window.
            bool close = true;
            if (prompt.shown) {
                if (prompt.text[0]) {
                    // Checked again, since draws have passed between the first click and the typed
                    // name and the cloud may be gone.
                    if (prepare_export(viewer, working, error)) write_export(viewer, prompt.text);
                    prompt.shown = false;
                } else {
                    close = false;  // nothing typed yet
                }
            } else if (prepare_export(viewer, working, error)) {
                const exporter_info& info = viewer.exporters.at(static_cast<export_kind>(selected_export_kind));
                const os::file_dialog_result chosen = file_dialog(file_dialog_save_mode, info.filters.c_str(), nullptr, nullptr);
                // A dialog that was cancelled matches neither outcome below: nothing is written
                // and the window closes, with the settings already committed.
                if (chosen.outcome == os::dialog_outcome::chosen) write_export(viewer, chosen.path);
                if (chosen.outcome == os::dialog_outcome::unavailable) {
                    prompt.shown = prompt.focus = true;
                    close = false;
                }
            }
            if (close) ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) show_tooltip("Save settings and export file");
        ImGui::SameLine();
        if (ImGui::Button("Cancel", {8 * s, 0})) {
            prompt.shown = false;
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) show_tooltip("Close window without saving any changes to the settings");
        ImGui::PopStyleColor(3);
        ImGui::EndPopup();
    }
    // These were pushed before BeginPopupModal, so they are popped whether or not the window is
    // open.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
}

}  // namespace kv2
