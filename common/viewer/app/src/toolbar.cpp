// The toolbar right of the device panel, its "More Options" menu and the
// settings and About windows it opens.
#include "viewer/app/settings_window.h"

#include "viewer/app/viewer_model.h"
#include "viewer/flows/issue_report.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/panel_widgets.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/file_problem.h>
#include <core/os_helpers.h>
#include <core/settings_defaults.h>
#include <core/string_helpers.h>
#include <korvane2/kv2.h>
#include <os/atomic_file.h>

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kv2 {

// Draws the toolbar and the windows behind its menu, with settings edited on a working copy.
// Choosing Settings copies the store into the shared settings_editor, the tabs change that copy,
// and OK or Apply hands it to the viewer through apply, while Cancel just closes. The editor also
// notes whether a change needs a window reload or only new graphics settings. Text fields keep
// buffers of their own between draws, filled when the window opens or, for the update server, when
// its tab is first drawn. Menu choices are carried out after the menu has ended.
void settings_editor::open(const config_file& store) {
    // A full copy, which also throws away whatever an earlier, cancelled session left behind.
    pending = store;
    message.clear();
    reload_required = false;
    graphics_changed = false;
    // Clamped because the value selects a tab: a stored 7 opens tab 3, a stored -1 tab 0.
    current_tab = std::clamp(store.get_int("viewer_model.settings_tab", 0), 0, 3);
}

// Changes only the working copy. Nothing reaches the viewer until apply, so Cancel still drops it.
void settings_editor::restore_defaults() {
    pending = config_file();
    reload_required = true;
}

// "setup" and "setup.txt" become "setup.json" and "setup.txt.json"; "Setup.JSON" is returned
// unchanged.
std::string settings_editor::export_path(const std::string& chosen) {
    // Only the suffix test ignores case: the folder and name stay as chosen.
    return ends_with(to_lower(chosen), ".json") ? chosen : chosen + ".json";
}

// Writes the working copy, so edits that were not applied yet are in the exported file too.
bool settings_editor::export_to(const std::string& chosen) {
    const std::string path = export_path(chosen);
    std::string failure;
    if (os::write_file_atomic(path, pending.dump(), &failure)) {
        message.clear();
        return true;
    }
    // Names the completed path, which may differ from what was chosen by the added suffix.
    message = "Failed to export settings to \"" + path + "\": " + failure;
    return false;
}

// Returns an empty text when the document can be taken as settings, else the first problem found.
// It goes from the outside in: the document, the nested objects, their leaves, then the flat
// members.
std::string settings_editor::shape_error(const nlohmann::json& document) {
    if (!document.is_object()) return "the file does not hold a JSON object";
    // The nested settings and their leaf types; every other member is a flat
    // setting, stored as text.
    struct leaf {
        const char* path;
        // A pointer to the json type test, so that one loop can check leaves of different types.
        bool (nlohmann::json::*is)() const noexcept;
        const char* kind;
    } static const leaves[] = {
        {"/context/partial-device-allowed", &nlohmann::json::is_boolean, "a boolean"},
        {"/context/dds/enabled", &nlohmann::json::is_boolean, "a boolean"},
        {"/context/dds/domain", &nlohmann::json::is_number_integer, "an integer"},
    };
    // The parents are checked before the leaves. With "context" set to 5 no leaf would be found,
    // and the last loop skips that key, so the mistake would pass unseen.
    for (const char* object : {"/context", "/context/dds"}) {
        const nlohmann::json::json_pointer at(object);
        if (document.contains(at) && !document.at(at).is_object()) return std::string(object + 1) + " is not an object";
    }
    // A missing leaf is fine, one of the wrong type is not. A domain given as the text "3" yields:
    // context/dds/domain holds "3", not an integer.
    for (const leaf& l : leaves) {
        const nlohmann::json::json_pointer at(l.path);
        if (document.contains(at) && !(document.at(at).*l.is)())
            return at.to_string().substr(1) + " holds " + document.at(at).dump() + ", not " + l.kind;
    }
    // Flat settings are texts; a number or a boolean typed by hand reads as one.
    for (const auto& [key, value] : document.items())
        if (key != "context" && !value.is_string() && !value.is_number() && !value.is_boolean())
            return key + " holds " + value.dump() + ", not a text or a number";
    return {};
}

// Reads and checks the file, then replaces the working copy. On failure only `message` changes and
// pending stays as it was.
bool settings_editor::import_from(const std::string& path) {
    // Checked here so that a bad file changes nothing and the store keeps no
    // copy of it beside the user's file.
    std::string text;
    std::string problem;
    if (!os::read_file(path, text)) {
        // errno has to be read right after the failed read, before another call can overwrite it.
        problem = unreadable_file_text(path, errno);
    } else {
        try {
            const std::string shape = shape_error(nlohmann::json::parse(text));
            // Text that parses but has the wrong shape ends here; text that does not parse goes to
            // the handler below.
            if (!shape.empty()) problem = "The file \"" + path + "\" is no settings file: " + shape + ".";
        } catch (const nlohmann::json::exception& e) {
            problem = json_syntax_error_text(path, text, e);
        }
    }
    if (!problem.empty()) {
        message = "Failed to import settings. " + problem;
        return false;
    }
    // The checked text is not reused: config_file gets the path.
    pending = config_file(path);
    reload_required = true;
    message.clear();
    return true;
}

// The number field lets the user type any integer, so the limits are kept here: -5 is stored as 0,
// and anything above dds_domain_max as dds_domain_max.
void settings_editor::set_dds_domain(int domain) {
    pending.set_path_int("context.dds.domain", std::clamp(domain, 0, dds_domain_max));
}

// Hands the working copy to the viewer. `window` may be null, in which case no reload is
// requested.
void settings_editor::apply(viewer_model& viewer, ux_window* window) {
    if (window) {
        // The reload wins when both flags are set, so the graphics settings are then not reloaded
        // separately. Neither flag is cleared here; open() does that.
        if (reload_required) window->request_reload();
        else if (graphics_changed) window->reload_gl_settings();
    }
    viewer.reload_settings(&pending);
}

// The windows are redrawn each frame, so the edits need a place that outlives a draw. This one
// instance is made on first use and shared by the menu and the settings window.
settings_editor& pending_settings_editor() {
    static settings_editor editor;
    return editor;
}

namespace {

// Colour parts are bytes divided by 255, as ImVec4 takes values from 0 to 1: 174 becomes about
// 0.68.
const ImVec4 toolbar_background{62 / 255.f, 77 / 255.f, 89 / 255.f, 1};
const ImVec4 text_normal{195 / 255.f, 213 / 255.f, 229 / 255.f, 1};
const ImVec4 text_highlighted{0, 174 / 255.f, 239 / 255.f, 1};
const ImVec4 modal_background{36 / 255.f, 44 / 255.f, 51 / 255.f, 1};
const ImVec4 menu_background{230 / 255.f, 230 / 255.f, 230 / 255.f, 1};
constexpr const char* warning_mark = "\xef\x81\xb1";  // U+F071
constexpr const char* official_update_url = "https://releases.korvane.example/Releases/kv_versions_db.json";
constexpr const char* store_url = "https://store.korvane.example/";
constexpr const char* maker_url = "https://www.korvane.example/";
constexpr const char* source_url = "https://source.korvane.example/korvane";
constexpr const char* licence_url = "https://source.korvane.example/korvane/blob/main/LICENCE";

constexpr ImGuiWindowFlags modal_flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings;

// An edit buffer of 256 bytes over a stored text.
struct text_field {
    char buffer[256] = {};
    void load(const std::string& value) {
        // Keeps at most 255 bytes of the value. strncpy fills the rest of the buffer with zeros,
        // so nothing of a longer earlier text remains.
        std::strncpy(buffer, value.substr(0, 255).c_str(), sizeof buffer - 1);
        buffer[255] = 0;
    }
    // True when edited this frame.
    bool edit(const char* id) { return ImGui::InputText(id, buffer, 255); }
};

// What the toolbar has to remember between draws and does not keep in the settings themselves.
struct toolbar_state {
    text_field record_path, log_file, commands_xml, fw_log_xml, custom_url;
    // Set once the update server choice has been copied from the settings; until then the two
    // values for it here are only defaults.
    bool updates_read = false;
    bool official_server = true;
    bool menu_open = false;
};

toolbar_state& toolbar() {
    static toolbar_state state;
    return state;
}

bool toolbar_button(const char* label, bool highlighted, float size) {
    ImGui::PushStyleColor(ImGuiCol_Text, highlighted ? text_highlighted : text_normal);
    ImGui::PushStyleColor(ImGuiCol_Button, toolbar_background);
    // Hover and press get the plain background too, so the button's face does not change under the
    // pointer.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, toolbar_background);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, toolbar_background);
    const bool pressed = ImGui::Button(label, ImVec2(size, size));
    ImGui::PopStyleColor(4);
    return pressed;
}

// Must directly follow the widget it explains, since ImGui's hover test refers to the last item
// drawn.
void hint(const char* text) {
    if (ImGui::IsItemHovered()) show_tooltip(text);
}

// A check box over a stored boolean (else its registered default, else
// `fallback`); true when toggled.
bool check(config_file& s, const char* label, const char* key, const char* tooltip = nullptr, bool fallback = false) {
    bool value = s.get_bool(key, fallback);
    const bool changed = ImGui::Checkbox(label, &value);
    // Comes right after the box, before another item could take its place in the hover test.
    if (tooltip) hint(tooltip);
    if (changed) s.set(key, value);
    return changed;
}

// Calls that share a key form one group: the button whose `value` equals the stored number shows
// as chosen. True on a click, even on the button that was already chosen.
bool radio(config_file& s, const char* label, const char* key, int value) {
    const bool chosen = ImGui::RadioButton(label, s.get(key).as_int() == value);
    if (chosen) s.set_int(key, value);
    return chosen;
}

bool slider(config_file& s, const char* label, const char* id, const char* key, int lo, int hi, float width,
            const char* tooltip = nullptr) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::PushItemWidth(width);
    int value = s.get(key).as_int();
    const bool changed = ImGui::SliderInt(id, &value, lo, hi, "%d");
    ImGui::PopItemWidth();
    if (tooltip) hint(tooltip);
    // Ctrl+click on an ImGui slider lets the user type a number, which may lie outside its range.
    // For the font size, limited to 16 to 20, a typed 40 is stored as 20.
    if (changed) s.set_int(key, std::clamp(value, lo, hi));
    return changed;
}

void warning(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(sand_yellow));
    ImGui::TextWrapped("%s %s", warning_mark, text);
    ImGui::PopStyleColor();
}

// Edits go straight into the working copy and set neither reload flag.
void playback_tab(settings_editor& e) {
    config_file& s = e.pending;
    ImGui::Text("When starting a new recording:");
    radio(s, "Select filename automatically", "record.file_save_mode", 0);
    radio(s, "Ask me every time", "record.file_save_mode", 1);
    ImGui::Text("Default recording folder: ");
    ImGui::SameLine();
    // Stored with each edit, so the working copy is up to date whenever OK or Apply is pressed.
    if (toolbar().record_path.edit("##default_record_path")) s.set_text("record.default_path", toolbar().record_path.buffer);
    ImGui::Separator();
    ImGui::Text("ROS-bag Compression:");
    radio(s, "Always Compress (might cause frame drops)", "record.compression", 0);
    radio(s, "Never Compress (larger .bag file size)", "record.compression", 1);
    radio(s, "Use device defaults", "record.compression", 2);
}

// Sorts its settings by what a change costs: reload_required for a window reload, graphics_changed
// for reloading the graphics settings alone, and no flag for the skybox and occlusion boxes at the
// end.
void performance_tab(settings_editor& e) {
    config_file& s = e.pending;
    if (slider(s, "Font Samples: ", "##font_samples", "performance.font_oversample.v2", 1, 8, 80,
               "Increased font samples produce nicer text, but require more GPU memory, sometimes resulting in "
               "boxes instead of font characters"))
        e.reload_required = true;
    if (slider(s, "Font Size: ", "##font_size", "window.font_size", 16, 20, 80, "Viewer Font Size"))
        e.reload_required = true;
    if (check(s, "Use GLSL for Rendering", "performance.glsl_for_rendering.v2",
              "Using OpenGL 3 shaders is a widely supported way to boost rendering speeds on modern GPUs."))
        e.graphics_changed = true;
    if (check(s, "Use GLSL for Processing", "performance.glsl_for_processing.v3",
              "Using OpenGL 3 shaders for depth data processing can reduce CPU utilisation."))
        e.graphics_changed = true;
    // Read after both boxes were drawn, so the warning follows a click within the same draw.
    if (s.get("performance.glsl_for_processing.v3") && !s.get("performance.glsl_for_rendering.v2"))
        warning("Using GLSL for processing but not for rendering can reduce CPU utilisation, but is likely to "
                "hurt overall performance!");
    if (check(s, "Enable Multisample Anti-Aliasing (MSAA)", "performance.msaa",
              "MSAA will improve the rendering quality of edges at expense of greater GPU memory utilisation."))
        e.reload_required = true;
    // The && keeps the slider from being drawn while MSAA is off.
    if (s.get("performance.msaa") &&
        slider(s, "MSAA Samples: ", "##samples", "performance.msaa_samples", 2, 16, 160))
        e.reload_required = true;
    if (check(s, "Show Application FPS (rendering FPS)", "performance.show_fps",
              "Show application refresh rate in window title\nThis rate is unrelated to camera FPS and measures "
              "application responsivness"))
        e.reload_required = true;
    if (check(s, "Enable VSync", "performance.vsync",
              "Vertical sync will try to synchronize application framerate to the monitor refresh-rate (usually "
              "limiting the framerate to 60)"))
        e.reload_required = true;
    if (check(s, "Fullscreen (F8)", "window.is_fullscreen")) e.reload_required = true;
    check(s, "Show Skybox in 3D View", "performance.show_skybox",
          "When enabled, this option provides background to the 3D view, instead of leaving it blank.\nThis is "
          "purely cosmetic",
          viewer_model::show_skybox_fallback);
    check(s, "Perform Occlusion Invalidation", "performance.occlusion_invalidation",
          "Occlusions are a natural side-effect of having multiple sensors\nWhen this option is enabled, the SDK "
          "will filter out occluded pixels");
}

// Edits `pending` through `s`. The reference stays valid across Restore Defaults and Import
// Settings, because both assign to the same object.
void general_tab(settings_editor& e, const viewer_model& viewer) {
    config_file& s = e.pending;
    toolbar_state& t = toolbar();
    ImGui::Text("Units of Measurement: ");
    ImGui::SameLine();
    ImGui::PushItemWidth(150);
    // The stored boolean doubles as the index into unit_names: 0 is imperial, 1 metric.
    int units = s.get("viewer_model.metric_system").as_bool() ? 1 : 0;
    const char* unit_names[] = {"Imperial System", "Metric System"};
    if (ImGui::Combo("##units_system", &units, unit_names, 2)) s.set("viewer_model.metric_system", units == 1);
    ImGui::PopItemWidth();
    ImGui::Separator();
    ImGui::Text("libkorvane has built-in logging capabilities.");
    ImGui::TextWrapped("Logs may contain API calls, timing of frames, OS error messages and file-system links, but "
                       "no actual frame content.");
    // Only dims the box, which can still be clicked and stored. The flag cannot change through the
    // const viewer, so this push and the pop below stay paired.
    if (viewer.log_set_by_command_line) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.6f);
    check(s, "Output libkorvane log to console", "viewer_model.log_to_console",
          viewer.log_set_by_command_line ? "--debug was specified; this cannot be applied without a restart"
                                         : nullptr);
    if (viewer.log_set_by_command_line) ImGui::PopStyleVar();
    check(s, "Output libkorvane log to file", "viewer_model.log_to_file");
    if (s.get("viewer_model.log_to_file")) {
        ImGui::Text("Log file name:");
        ImGui::SameLine();
        if (t.log_file.edit("##default_log_path")) s.set_text("viewer_model.log_filename", t.log_file.buffer);
    }
    // The severity matters as soon as one of the two outputs is on, so it is hidden when both are
    // off.
    if (s.get("viewer_model.log_to_console") || s.get("viewer_model.log_to_file")) {
        ImGui::Text("Minimal log severity:");
        ImGui::SameLine();
        int severity = s.get("viewer_model.log_severity").as_int();
        const char* names[KV2_LOG_SEVERITY_COUNT];
        // The names are listed in the order of the enum, which lets the chosen index be stored as
        // the severity itself.
        for (int i = 0; i < KV2_LOG_SEVERITY_COUNT; ++i)
            names[i] = kv2_log_severity_to_string(static_cast<kv2_log_severity>(i));
        ImGui::PushItemWidth(150);
        if (ImGui::Combo("##log_severity", &severity, names, KV2_LOG_SEVERITY_COUNT))
            s.set_int("viewer_model.log_severity", severity);
        ImGui::PopItemWidth();
    }
    ImGui::Separator();
    ImGui::Text("Commands.xml Path:");
    ImGui::SameLine();
    if (t.commands_xml.edit("##commands_xml_path")) s.set_text("viewer_model.commands_xml", t.commands_xml.buffer);
    ImGui::Text("FW logs XML file:");
    ImGui::SameLine();
    // The field leaves its line's room for the button after it.
    const ImGuiStyle& style = ImGui::GetStyle();
    // ImGui sizes a button as its text plus the frame padding on both sides; the text here must
    // match the button's label below.
    const float button_width = ImGui::CalcTextSize("FW logs XML").x + 2 * style.FramePadding.x;
    // Takes the usual width unless the row is too narrow. With 400 left, a button of 90 and a
    // spacing of 8, the field gets at most 302.
    ImGui::PushItemWidth(std::min(ImGui::CalcItemWidth(),
                                  ImGui::GetContentRegionAvail().x - button_width - style.ItemSpacing.x));
    if (t.fw_log_xml.edit("##fw_log_xml_path")) s.set_text("viewer_model.hwlogger_xml", t.fw_log_xml.buffer);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    if (ImGui::Button("FW logs XML")) {
        // The filter is a list of label and pattern pairs, each ended by a zero byte, with an
        // empty entry closing the list. Hence the explicit zeros.
        static const char filter[] = "XML file\0*.xml\0\0";
        // A null result means there is no path to take, and the setting stays as it is.
        if (const char* chosen = file_dialog_open(file_dialog_open_mode, filter, nullptr, nullptr)) {
            // The field shows its own buffer, so the chosen path has to be loaded there as well as
            // stored.
            t.fw_log_xml.load(chosen);
            s.set_text("viewer_model.hwlogger_xml", t.fw_log_xml.buffer);
        }
    }
    ImGui::Separator();
    ImGui::Text("Korvane tools settings capture the state of UI, and not of the hardware:");
    static const char json_filter[] = "JavaScript Object Notation (JSON)\0*.json\0\0";
    if (ImGui::Button(" Restore Defaults ")) e.restore_defaults();
    ImGui::SameLine();
    if (ImGui::Button(" Export Settings ")) {
        if (const char* chosen = file_dialog_open(file_dialog_save_mode, json_filter, nullptr, nullptr))
            e.export_to(chosen);
    }
    ImGui::SameLine();
    if (ImGui::Button(" Import Settings ")) {
        if (const char* chosen = file_dialog_open(file_dialog_open_mode, json_filter, nullptr, nullptr))
            e.import_from(chosen);
    }
    // Stays on screen until an export or import succeeds, another failure replaces it or the
    // window is opened anew.
    if (!e.message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(red));
        ImGui::TextWrapped("%s", e.message.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Separator();
    warning("The following changes will take effect only after restarting the application");
    // Without a stored value partial devices count as allowed, whereas DDS below counts as off.
    bool partial = s.get_path_bool("context.partial-device-allowed", true);
    if (ImGui::Checkbox("Allow partial device initialization", &partial))
        s.set_path_bool("context.partial-device-allowed", partial);
    hint("In case of incomplete device initalization\nallow a device with partial capabilities to be used");
    bool dds = s.get_path_bool("context.dds.enabled", false);
    if (ImGui::Checkbox("Enable DDS", &dds)) s.set_path_bool("context.dds.enabled", dds);
    if (dds) {
        ImGui::Text("Domain ID");
        ImGui::SameLine();
        int domain = s.get_path_int("context.dds.domain", 0);
        ImGui::PushItemWidth(150);
        // The buttons step by 1, or by 100 with Ctrl held. The value goes through set_dds_domain
        // for its limits, and the next draw shows the number that was really stored.
        if (ImGui::InputInt("##Domain ID", &domain, 1, 100)) e.set_dds_domain(domain);
        ImGui::PopItemWidth();
    }
}

// Keeps the server choice in two settings, a flag and an address, and writes both on each switch.
void updates_tab(settings_editor& e) {
    config_file& s = e.pending;
    toolbar_state& t = toolbar();
    // Done on the first draw of this tab; later draws go by what was clicked and typed since.
    if (!t.updates_read) {
        t.official_server = s.get("update.sw_update_official_server");
        // With the official server in use the stored address is not a custom one, so the custom
        // field starts empty.
        t.custom_url.load(t.official_server ? std::string() : s.get("update.sw_update_url").str());
        t.updates_read = true;
    }
    ImGui::Text("SW/FW Updates From Server:");
    hint("Select the server URL of the SW/FW updates information");
    if (ImGui::RadioButton("Official Server", t.official_server)) {
        t.official_server = true;
        s.set_text("update.sw_update_url", official_update_url);
        s.set("update.sw_update_official_server", true);
    }
    if (ImGui::RadioButton("Custom Server", !t.official_server)) {
        t.official_server = false;
        s.set("update.sw_update_official_server", false);
        // Brings back the address still in the buffer, so changing to the official server and back
        // does not lose what was typed.
        s.set_text("update.sw_update_url", t.custom_url.buffer);
    }
    hint("Add file:// prefix to use a local DB file ");
    // The field is drawn only for a custom server, as && stops before edit() otherwise.
    if (!t.official_server && t.custom_url.edit("##custom_server_url"))
        s.set_text("update.sw_update_url", t.custom_url.buffer);
}

// Called when the settings window is opened, after the working copy was made. The buffers are
// separate copies and would otherwise show the texts of an earlier session. The custom server
// field is filled by updates_tab instead.
void load_text_fields(const config_file& s) {
    toolbar_state& t = toolbar();
    t.record_path.load(s.get("record.default_path"));
    t.log_file.load(s.get("viewer_model.log_filename"));
    t.commands_xml.load(s.get("viewer_model.commands_xml"));
    t.fw_log_xml.load(s.get("viewer_model.hwlogger_xml"));
}

// Runs each frame, and BeginPopupModal is false while the window is closed. The styles are pushed
// before that test and popped after it, so they balance either way.
void settings_window(ux_window& window, viewer_model& viewer) {
    settings_editor& e = pending_settings_editor();
    config_file& store = config_file::instance();
    const float w = static_cast<float>(window.width()), h = static_cast<float>(window.height());
    ImGui::SetNextWindowPos(ImVec2(0.2f * w, 0.2f * h));
    ImGui::SetNextWindowSize(ImVec2(0.6f * w, 0.6f * h));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, modal_background);
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(white));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(15, 15));
    if (ImGui::BeginPopupModal("Settings", nullptr, modal_flags)) {
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) window.set_popup_hovered(true);
        const ImVec2 origin = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        // The four buttons are 540 wide together, plus three gaps, so starting 280 left of the
        // middle about centres the row.
        ImGui::SetCursorScreenPos(ImVec2(origin.x + size.x / 2 - 280, origin.y + 27));
        ImGui::PushFont(window.get_large_font());
        const char* tabs[] = {"Playback & Record", "Performance", "General", "Updates"};
        const float widths[] = {170, 150, 100, 120};
        ImGui::PushStyleColor(ImGuiCol_Button, modal_background);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, modal_background);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, modal_background);
        for (int i = 0; i < 4; ++i) {
            if (i) ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, e.current_tab == i ? text_highlighted : text_normal);
            if (ImGui::Button(tabs[i], ImVec2(widths[i], 30))) {
                e.current_tab = i;
                // Written to the store at once, so the tab is remembered even after Cancel.
                // Written to the working copy too, or changing tabs would look like an unsaved
                // edit and Apply would bring back the old tab.
                store.set_int("viewer_model.settings_tab", i);
                e.pending.set_int("viewer_model.settings_tab", i);
            }
            ImGui::PopStyleColor();
        }
        ImGui::PopStyleColor(3);
        ImGui::PopFont();
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 15, origin.y + 65));
        ImGui::Separator();
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
        // Leaves 50 at the bottom for the buttons. EndChild must follow whatever BeginChild
        // returns, which is why the result is not tested.
        ImGui::BeginChild("ScrollableRegion", ImVec2(0, ImGui::GetContentRegionAvail().y - 50), true,
                          ImGuiWindowFlags_AlwaysVerticalScrollbar);
        switch (e.current_tab) {
            case settings_editor::playback_record: playback_tab(e); break;
            case settings_editor::performance: performance_tab(e); break;
            case settings_editor::general: general_tab(e, viewer); break;
            default: updates_tab(e); break;
        }
        ImGui::EndChild();
        ImGui::PopStyleVar();

        // Paints over the bottom 60 of the window. The draw list keeps the order of the calls, so
        // the warning and buttons drawn afterwards lie on top.
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(origin.x, origin.y + size.y - 60),
                                                  ImVec2(origin.x + size.x, origin.y + size.y),
                                                  ImGui::GetColorU32(modal_background));
        if (e.reload_required) {
            ImGui::SetCursorScreenPos(ImVec2(origin.x + 15, origin.y + size.y - 55));
            warning("The application will be restarted in order for new settings to take effect");
        }
        // Three buttons of 120 and two gaps are about 380 wide, so the row starts 190 left of the
        // middle.
        ImGui::SetCursorScreenPos(ImVec2(origin.x + size.x / 2 - 190, origin.y + size.y - 30));
        if (ImGui::Button("OK", ImVec2(120, 0))) {
            ImGui::CloseCurrentPopup();
            e.apply(viewer, &window);
        }
        hint("Save settings and close");
        ImGui::SameLine();
        // Only colours the Apply button; a click applies the settings even when nothing differs.
        const bool changed = e.differs_from(store);
        ImGui::PushStyleColor(ImGuiCol_Text, changed ? text_highlighted : static_cast<ImVec4>(white));
        if (ImGui::Button("Apply", ImVec2(120, 0))) e.apply(viewer, &window);
        ImGui::PopStyleColor();
        hint("Save settings");
        ImGui::SameLine();
        // The edits stay in the working copy but are lost at the next opening, when open() copies
        // the store again.
        if (ImGui::Button("Cancel", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
        hint("Close window without saving any changes to the settings");
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
}

// The words in the highlighted colour over a clear face; a click opens the address.
void link_button(const char* words, const char* url) {
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(light_blue));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
    // The padding of 4 and 3 is what about_window subtracts to lay the link exactly over its
    // words. Change both together.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    if (ImGui::Button(words)) open_url_or_notice(url);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
}

// The window grows with the font: at size 16 it is 686 wide and 316 high.
void about_window(ux_window& window) {
    const float w = static_cast<float>(window.get_font_size() * 6 + 590);
    const float h = static_cast<float>(window.get_font_size() + 300);
    ImGui::SetNextWindowPos(ImVec2((window.width() - w) / 2, (window.height() - h) / 2));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, modal_background);
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(white));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(15, 15));
    if (ImGui::BeginPopupModal("About", nullptr, modal_flags)) {
        // Without a texture the picture is left out. The two corner points cut out the part shown,
        // about 78% of the texture's width and 28% of its height.
        if (const GLuint logo = window.splash_logo_texture())
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(logo)), ImVec2(w - 30, 100),
                         ImVec2(0.104167f, 0.277778f), ImVec2(0.885417f, 0.555556f));
        // Each line with its linked words: the link sits over the words.
        struct about_line {
            const char* text;
            const char* link_words;  // inside text; null: no link
            const char* url;
        };
        const about_line lines[] = {
            {"Korvane depth cameras measure distance by active stereo vision, indoors and out.", "Korvane",
             maker_url},
            {"libkorvane is the cross-platform library that streams, configures and calibrates them.", nullptr, nullptr},
            {"Its full source code is available at source.korvane.example/korvane", "source.korvane.example/korvane",
             source_url},
            {"It is distributed under the terms of the Korvane Open Licence.", "Korvane Open Licence", licence_url},
            {"Copyright 2015-2026 Mernak Imaging and the Korvane developers.", nullptr, nullptr},
        };
        for (const about_line& line : lines) {
            const ImVec2 start = ImGui::GetCursorPos();
            ImGui::TextUnformatted(line.text);
            if (!line.link_words) continue;
            // The cursor after the plain text is kept, because the link moves it back up into the
            // line; restoring it puts the next line in its normal place.
            const ImVec2 next = ImGui::GetCursorPos();
            // link_words has to occur in text: strstr would return null otherwise and the length
            // would be meaningless. The first occurrence gets the link.
            const std::string before(line.text, std::strstr(line.text, line.link_words) - line.text);
            ImGui::SetCursorPos(ImVec2(start.x + ImGui::CalcTextSize(before.c_str()).x - 4, start.y - 3));
            link_button(line.link_words, line.url);
            ImGui::SetCursorPos(next);
        }
        ImGui::SetCursorPos(ImVec2(w / 2 - 60, h - 30));
        if (ImGui::Button("OK", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
}

}  // namespace

void viewer_model::show_toolbar_and_settings(ux_window& window, const rect& view_rect,
                                             const std::vector<device_info_list>& devices) {
    toolbar_state& t = toolbar();
    const float bar_width = window.width() - panel_width;
    // The buttons are squares as high as the toolbar.
    const float b = panel_y;
    ImGui::SetNextWindowPos(ImVec2(panel_width, 0));
    ImGui::SetNextWindowSize(ImVec2(bar_width, panel_y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, toolbar_background);
    ImGui::PushStyleColor(ImGuiCol_Border, static_cast<ImVec4>(black));
    ImGui::Begin("Toolbar Panel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushFont(window.get_large_font());
    // Slots count from the right edge, and full screen adds a fourth for the exit button. With a
    // bar of 1000 and squares of 50, three slots put 2D at 850, 3D at 900 and the menu at 950.
    const int n = window.is_fullscreen() ? 4 : 3;
    auto slot = [&](int k) { ImGui::SetCursorPos(ImVec2(bar_width - static_cast<float>(k) * b, 0)); };

    slot(n);
    if (toolbar_button("2D", !is_3d_view, b)) {
        is_3d_view = false;
        // Goes directly to the store, as the view mode is not part of the settings window's OK and
        // Cancel.
        config_file::instance().set("viewer_model.is_3d_view", false);
    }
    slot(n - 1);
    if (toolbar_button("3D", is_3d_view, b)) {
        is_3d_view = true;
        config_file::instance().set("viewer_model.is_3d_view", true);
        // Also resets the camera when the 3D view is already showing, so the button serves as a
        // way back to the starting position.
        update_3d_camera(window, view_rect, true);
    }
    slot(n - 2);
    // menu_open still holds the previous draw's value here, since the menu itself comes further
    // down.
    if (toolbar_button("\xef\x80\x93", t.menu_open, b)) ImGui::OpenPopup("More Options");
    if (ImGui::IsItemHovered()) show_tooltip("More Options...");
    if (window.is_fullscreen()) {
        slot(n - 3);
        ImGui::PushStyleColor(ImGuiCol_Text, text_normal);
        ImGui::PushStyleColor(ImGuiCol_Button, toolbar_background);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, toolbar_background);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, toolbar_background);
        const bool exit = ImGui::Button("\xef\x80\x91", ImVec2(b, b));
        // Popped before the tooltip, so that it is not drawn in the button's colours.
        ImGui::PopStyleColor(4);
        if (ImGui::IsItemHovered()) {
            show_tooltip("Exit the App");
            window.request_hand_cursor();
        }
        // Closing the window ends the frame loop, so the program unwinds
        // (threads joined, recordings finished) instead of exiting here.
        if (exit) window.request_close();
    }
    ImGui::PopFont();

    // The menu.
    bool open_settings = false, open_about = false;
    ImGui::SetNextWindowPos(ImVec2(window.width() - 130.f, panel_y));
    // Room for the four entries, each a line of text and 2 more, plus 2 for the separator.
    ImGui::SetNextWindowSize(ImVec2(window.get_font_size() * 6.f,
                                    (ImGui::GetTextLineHeightWithSpacing() + 2) * 4 + 2));
    ImGui::PushFont(window.get_font());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, menu_background);
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(black));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, static_cast<ImVec4>(light_blue));
    t.menu_open = ImGui::BeginPopup("More Options");
    if (t.menu_open) {
        if (ImGui::Selectable("Report Issue")) build_issue_report(devices);
        if (ImGui::Selectable("KV Store")) open_url_or_notice(store_url);
        if (ImGui::Selectable("Settings")) open_settings = true;
        ImGui::Separator();
        if (ImGui::Selectable("About")) open_about = true;
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
    ImGui::PopFont();

    if (open_settings) {
        measurement.disable();
        // The order matters: open() fills the working copy, from which the text fields are then
        // loaded.
        pending_settings_editor().open(config_file::instance());
        load_text_fields(pending_settings_editor().pending);
        ImGui::OpenPopup("Settings");
    }
    if (open_about) {
        measurement.disable();
        ImGui::OpenPopup("About");
    }
    ImGui::PushFont(window.get_font());
    // Called on each draw, also when closed, and before End: the popups were opened from the
    // toolbar window and must be begun there.
    settings_window(window, *this);
    about_window(window);
    ImGui::PopFont();
    draw_unopened_page(window);

    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
}

}  // namespace kv2
