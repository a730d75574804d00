// Device settings files and presets: save and load of the device JSON with
// the "viewer" stream selection, the preset scan, and the settings row with
// its presets combo and load and save buttons.
#include "viewer/core/device_model.h"

#include "viewer/core/camera_info.h"

#include "viewer/blocks/settings_files.h"
#include "viewer/core/option_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"
#include "viewer/toasts/notifications_model.h"

#include <core/error_message.h>
#include <core/file_problem.h>
#include <core/os_helpers.h>
#include <core/string_helpers.h>
#include <os/atomic_file.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace kv2 {

namespace {

constexpr auto option_visual_preset = static_cast<kv2_option>(12);
constexpr int stream_depth = 1;
constexpr int stream_infrared = 3;
// Asked of both infrared streams when a file says R8L8 and no SDK format has that name.
constexpr int format_two_infrared = 9;
const char* const advanced_question =
    "\t\tTo use this feature, the device must be in Advanced Mode.\t\t\n\n\t\tWould you like to turn Advanced Mode?\t\t";

// Shared by every panel: a load or save asked for advanced mode.
bool advanced_mode_prompt = false;


// A "viewer" member that must hold a text; raises, naming the member, when
// it is missing or holds something else.
std::string text_member(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) throw std::runtime_error(std::string(key) + " is missing");
    // Numbers count as wrong too: "stream-width": 640 without quotes is refused, as
    // add_viewer_settings writes its numbers as text.
    if (!it->is_string())
        throw std::runtime_error(std::string(key) + " holds " + it->dump() + ", not a text in double quotes");
    return it->get<std::string>();
}

// Decimal text to int as a stream reads it: leading blanks and a sign,
// trailing characters ignored; raises, naming the member, on no number or
// out of range.
int int_member(const nlohmann::json& j, const char* key) {
    const std::string text = text_member(j, key);
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would make a good
    // number look too large.
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin) throw std::runtime_error(std::string(key) + " holds \"" + text + "\", not a number");
    // Where long is wider than int, 3000000000 sets no ERANGE and is caught by the INT_MAX
    // comparison.
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        throw std::runtime_error(std::string(key) + " holds " + text + ", too large a number");
    return static_cast<int>(v);
}

std::string format_name(int code) {
    const char* n = kv2_format_to_string(static_cast<kv2_format>(code));
    return n ? n : "";
}

// What a settings file asks of one stream. apply_viewer_settings fills in the format first, then
// gives all requests the same size and rate.
struct stream_request {
    int format = 0;
    int width = 0;
    int height = 0;
    int fps = 0;
};

}  // namespace

void device_model::scan_presets(const std::string& folder) {
    const std::string token = preset_model_token(detail::info_or_empty(device, static_cast<kv2_camera_info>(0)));
    // folder is put before the name as it stands, so it has to end in a separator. The space after
    // the token keeps a longer model name that starts with the same token from matching.
    scan_directory(folder, token + " *.preset", [&](const std::string& name) { preset_files.insert(folder + name); },
                   false, false);
}

// Writes the selected depth and infrared streams as flat text members, in the form
// apply_viewer_settings reads back; other stream types are left out. A null j becomes an object,
// so a device with nothing selected still saves {} and not null.
void device_model::add_viewer_settings(nlohmann::json& j) const {
    if (j.is_null()) j = nlohmann::json::object();
    for (const auto& sub : sensor_models) {
        int infrared = 0;
        bool resolution_written = false;
        for (const stream_profile& p : sub->collect_selected_profiles(false)) {
            const int type = p.stream_type();
            std::string key;
            std::string value = format_name(p.format());
            if (type == stream_depth) {
                key = "stream-depth-format";
            } else if (type == stream_infrared) {
                key = "stream-ir-format";
                // One key serves both infrared streams: the first writes its own format name, the
                // second replaces it with R8L8, which stands for the pair on loading.
                if (++infrared == 2) value = "R8L8";
            } else {
                continue;
            }
            j[key] = value;
            // The first video profile of a sensor gives size and rate for its streams. The flag is
            // per sensor, so a later sensor with such a stream overwrites these members.
            if (resolution_written) continue;
            const video_stream_profile video(p);
            if (!video) continue;
            j["stream-width"] = std::to_string(video.width());
            j["stream-height"] = std::to_string(video.height());
            j["stream-fps"] = std::to_string(p.fps());
            resolution_written = true;
        }
    }
}

// Writes the camera's own JSON with the selection under "viewer", or the selection alone at the
// root when the device cannot serialise itself. The extension is tested in lower case, so "A.JSON"
// keeps its name and "a" becomes "a.json".
void device_model::save_settings(const std::string& chosen) {
    std::string path = chosen;
    if (!ends_with(to_lower(path), ".json")) path += ".json";
    nlohmann::json j;
    const serializable_device dev(device);
    if (dev) {
        j = nlohmann::json::parse(dev.serialize_json(), nullptr, true, false);
        j["viewer"] = nlohmann::json::object();
        add_viewer_settings(j["viewer"]);
    } else {
        add_viewer_settings(j);
    }
    std::string failure;
    if (!os::write_file_atomic(path, j.dump(4), &failure))
        throw std::runtime_error("Failed to save settings to \"" + path + "\": " + failure);
    preset_files.insert(path);
    selected_settings_file = path;
    if (notifications_) notifications_->add_log("Saved settings to \"" + path + "\"...", 1);
}

// Runs in a fixed order: read, check the syntax, give the text to the camera, apply the stream
// selection, and only then list the file and make it the selected one. The syntax check comes
// first so that broken text never reaches the camera. An error in the stream selection is raised
// when the camera has already taken its settings.
void device_model::load_settings(const std::string& path) {
    std::string text;
    if (!os::read_file(path, text)) {
        preset_files.erase(path);
        selected_settings_file.clear();
        throw std::runtime_error("Failed to read configuration file:\n\"" + path + "\"\nRemoving it from presets.");
    }
    // The user's own file: a syntax error is told with its place, in words.
    try {
        (void)nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(json_syntax_error_text(path, text, e));
    }
    const serializable_device dev(device);
    if (dev) {
        // The camera's reason in its own words, without the call behind it.
        try {
            dev.load_json(text);
        } catch (const error& e) {
            throw std::runtime_error("The camera refused the settings in the file \"" + path + "\": " + e.what());
        }
        for (const auto& sub : sensor_models) {
            if (!sub->sensor->is<depth_sensor>() || !sub->option_models.count(12)) continue;
            kv2_error* e = nullptr;
            const char* d = kv2_get_option_value_description(sub->sensor->options_handle(), option_visual_preset, 0.0f, &e);
            error::handle(e);
            // Value 0 is set only where the camera itself describes it as "Custom"; on a sensor
            // that names it otherwise the preset option is left alone.
            if (d && std::string(d) == "Custom") sub->sensor->set_option(option_visual_preset, 0.0f);
        }
    }
    try {
        apply_viewer_settings(text);
    } catch (const std::exception& e) {
        throw std::runtime_error("The stream selection in the file \"" + path + "\" cannot be used: " + e.what());
    }
    reload_advanced_controls = true;
    preset_files.insert(path);
    selected_settings_file = path;
    if (notifications_) notifications_->add_log("Loaded settings from \"" + path + "\"...", 1);
}

// Works in three steps: collect a request per stream from the format members, add the common size
// and rate, then look up each value in the lists a sensor offers and store the choice. Only
// enabled_streams and the selection of the sensor models change here.
void device_model::apply_viewer_settings(const std::string& text) {
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, true, false);
    // Files with a "viewer" member keep the selection there; others have it at the root.
    const nlohmann::json j = root.is_object() && root.contains("viewer") ? root["viewer"] : root;

    std::map<std::pair<int, int>, stream_request> requests;
    auto first_profile_off = [&](int type) {
        for (const auto& sub : sensor_models)
            for (const stream_profile& p : sub->profiles)
                if (p.stream_type() == type) {
                    // Switched off here and on again below once the stream is found by name. The
                    // break leaves only the inner loop, so every sensor is covered.
                    sub->enabled_streams[p.unique_id()] = false;
                    break;
                }
    };
    if (j.contains("stream-depth-format")) {
        const std::string value = text_member(j, "stream-depth-format");
        int code = -1;
        // Codes 0 to 33 are the ones tried, and the lowest with the wanted name wins; the infrared
        // loop below runs to the end, so there the highest wins.
        for (int c = 0; c <= 33 && code < 0; ++c)
            if (format_name(c) == value) code = c;
        if (code < 0) throw std::runtime_error("Unsupported stream-depth-format: " + value);
        requests[{stream_depth, 0}].format = code;
        first_profile_off(stream_depth);
    }
    if (j.contains("stream-ir-format")) {
        const std::string value = text_member(j, "stream-ir-format");
        bool matched = false;
        for (int c = 0; c <= 33; ++c)
            if (format_name(c) == value) {
                requests[{stream_infrared, 1}].format = c;
                matched = true;
            }
        // R8L8 is accepted without a matching format name and becomes two requests, for infrared 1
        // and 2; a name that does match asks for infrared 1 alone.
        if (!matched && value != "R8L8") throw std::runtime_error("Unsupported stream-ir-format: " + value);
        if (!matched) {
            requests[{stream_infrared, 1}].format = format_two_infrared;
            requests[{stream_infrared, 2}].format = format_two_infrared;
        }
        first_profile_off(stream_infrared);
    }
    // A file without stream formats, such as one holding camera settings alone, leaves the
    // selection untouched.
    if (requests.empty()) return;
    try {
        // From here size and rate are required: one format member without them is an error.
        const int width = int_member(j, "stream-width");
        const int height = int_member(j, "stream-height");
        const int fps = int_member(j, "stream-fps");
        for (auto& r : requests) {
            r.second.width = width;
            r.second.height = height;
            r.second.fps = fps;
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Error parsing streams from JSON: ") + e.what());
    }

    for (const auto& [key, r] : requests) {
        const char* type_text = kv2_stream_to_string(static_cast<kv2_stream>(key.first));
        std::string name = type_text ? type_text : "";
        // Builds the text to compare with stream_names: the type name alone for index 0, with a
        // space and "1" added for infrared 1.
        if (key.second >= 1) name += " " + std::to_string(key.second);
        for (const auto& sub : sensor_models) {
            for (const auto& [uid, stream] : sub->stream_names) {
                if (stream != name) continue;
                sub->enabled_streams[uid] = true;
                const auto& formats = sub->format_values_by_stream[uid];
                const auto f = std::find(formats.begin(), formats.end(), r.format);
                if (f == formats.end())
                    throw std::runtime_error("No match found for requested format: " + format_name(r.format));
                // The selection holds positions in the offered list, not the codes themselves: a
                // format found third is stored as 2. The rate below works the same way.
                sub->selection.format_index_by_stream[uid] = static_cast<int>(f - formats.begin());
                const auto& rates = sub->shared_rate_values;
                const auto rate = std::find(rates.begin(), rates.end(), r.fps);
                if (rate == rates.end())
                    throw std::runtime_error("No match found for requested fps: " + std::to_string(r.fps));
                sub->selection.shared_rate_index = static_cast<int>(rate - rates.begin());
                const stream_resolution wanted(r.width, r.height);
                const std::string no_resolution = "No match found for requested resolution: " +
                                                  std::to_string(r.width) + "x" + std::to_string(r.height);
                // A sensor keeps either one resolution per stream type, stored as the value
                // itself, or a single one for all its streams, stored as a position in the list.
                if (sub->selection.per_type_resolutions) {
                    const auto& offered = sub->resolutions_by_type[key.first];
                    if (std::find(offered.begin(), offered.end(), wanted) == offered.end())
                        throw std::runtime_error(no_resolution);
                    sub->selection.resolution_by_type[key.first] = wanted;
                } else {
                    const auto& offered = sub->resolution_values;
                    const auto res = std::find(offered.begin(), offered.end(), wanted);
                    if (res == offered.end()) throw std::runtime_error(no_resolution);
                    sub->selection.resolution_index = static_cast<int>(res - offered.begin());
                }
                break;
            }
        }
    }
}

// The colour and depth rows are marked stale before the dialog opens, so also when the user
// cancels.
void device_model::choose_and_load_settings(std::string& error_message) {
    for (const auto& sub : sensor_models)
        if (sub->sensor->is<color_sensor>() || sub->sensor->is<depth_sensor>()) sub->options_stale = true;
    const char* path = file_dialog_open(file_dialog_open_mode,
                                        "JavaScript Object Notation (JSON | PRESET)\0*.json\0*.preset\0", nullptr,
                                        nullptr);
    if (!path) return;
    const std::string chosen = path;
    error_message = run_and_report([&] { load_settings(chosen); });
}

void device_model::pick_settings_file(const std::string& path, std::string& error_message) {
    // load_settings makes the file the chosen one only once it is loaded.
    error_message = run_and_report([&] { load_settings(path); });
}

// Draws one combo over two kinds of preset, the camera's own and then the files. Returns true only
// when a camera preset was set: draw_settings_panel clears the selected file when the row reports
// a change, which would undo the choice of a file just loaded.
bool device_model::draw_presets_combo(option_model& opt, std::string& error_message,
                                      std::shared_ptr<notifications_model> notifications, ux_window& window) {
    subdevice_model* sub = opt.sensor_model;
    bool set = false;
    try {
        ImGui::Text("Preset: ");
        if (ImGui::IsItemHovered()) show_tooltip("Select a preset configuration (or use the load button)");
        ImGui::SameLine();
        ImGui::PushItemWidth(185);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(white));
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(grey_blue));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(lighten_color(grey_blue, 0.1f)));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(lighten_color(grey_blue, 0.1f)));
        ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(black));

        auto [labels, selected] = opt.value_descriptions();
        const size_t camera_presets = labels.size();
        // A copy, because load_settings inserts into and erases from preset_files while the chosen
        // path is still in use by reference.
        std::vector<std::string> files(preset_files.begin(), preset_files.end());
        for (size_t i = 0; i < files.size(); ++i) {
            labels.push_back(get_file_name(files[i]));
            // A selected file takes precedence over the camera's current preset. With 6 camera
            // presets the second file stands at position 7, and subtracting 6 gives its index 1
            // back.
            if (files[i] == selected_settings_file) selected = static_cast<int>(camera_presets + i);
        }
        std::vector<const char*> items = to_c_string_list(labels);
        int chosen = selected;
        const bool picked = ImGui::Combo(opt.widget_id.c_str(), &chosen, items.data(), static_cast<int>(items.size()));
        // The styles are popped before the pick is handled, so an exception from the camera cannot
        // leave them on ImGui's stacks.
        ImGui::PopStyleColor(5);
        ImGui::PopStyleVar();
        ImGui::PopItemWidth();

        if (picked && sub) {
            if (opt.options_changed_flag) *opt.options_changed_flag = true;
            const kvarvo::advanced_mode am(device);
            if (am && !am.is_enabled()) sub->advanced_mode_hint = false;
            if (!sub->advanced_mode_hint) {
                if (static_cast<size_t>(chosen) < camera_presets) {
                    // Relies on the camera's presets being listed in order from range.min: with
                    // min 0 and step 1, position 3 sets 3.
                    const float value = opt.range.min + opt.range.step * static_cast<float>(chosen);
                    std::ostringstream v;
                    v << value;
                    const char* option_name = kv2_option_to_string(opt.option_id);
                    if (notifications)
                        notifications->add_log(std::string("Setting ") + (option_name ? option_name : "") + " to " +
                                                   v.str() + " (" + labels[static_cast<size_t>(chosen)] + ")",
                                               1);
                    opt.set_option(opt.option_id, value, error_message, std::chrono::milliseconds(0));
                    selected_settings_file.clear();
                    set = true;
                } else {
                    pick_settings_file(files[static_cast<size_t>(chosen) - camera_presets], error_message);
                }
            }
        }
        if (sub && sub->advanced_mode_hint)
            sub->advanced_mode_hint = toggle_advanced_mode(true, advanced_question, restart_info, notifications,
                                                           window, error_message);
    } catch (const kv2::error& e) {
        error_message = format_error_message(e);
    }
    return set;
}

float device_model::draw_settings_panel(float /*panel_width*/, ux_window& window, std::string& error_message,
                                        viewer_state& viewer, bool refresh, bool load_json_if_streaming,
                                        std::function<void(std::function<void()>)> json_loading) {
    ImGui::PushFont(window.get_font());
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(dark_blue_grey));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(pale_blue));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(pale_blue));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(light_grey));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(light_blue));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
    // Undoes the seven colours, one style variable and font pushed above on every way out,
    // exceptions included. A push added above needs its count changed here.
    struct pop_all {
        ~pop_all() {
            ImGui::PopStyleVar();
            ImGui::PopStyleColor(7);
            ImGui::PopFont();
        }
    } pop;

    const bool is_playback = device.is<playback>();
    for (const auto& sub : sensor_models) {
        if (!sub->sensor->is<depth_sensor>()) continue;
        auto it = sub->option_models.find(12);
        if (it == sub->option_models.end() || !it->second.supported) continue;
        // Set anew before each draw because the lambda keeps a reference to window, which is good
        // only as long as the window lives.
        it->second.custom_drawer = [this, &window](option_model& o, std::string& error,
                                                   std::shared_ptr<notifications_model> n) {
            return draw_presets_combo(o, error, std::move(n), window);
        };
        if (it->second.draw_option(is_playback || refresh, sub->streaming, error_message, viewer.notifications)) {
            reload_advanced_controls = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            selected_settings_file.clear();
        }
    }

    const serializable_device dev(device);
    const bool streaming = any_streaming();
    const kvarvo::advanced_mode am(device);
    ImGui::SameLine();
    const bool load_disabled = !dev || (streaming && !load_json_if_streaming);
    ImGui::BeginDisabled(load_disabled);
    // ImGui hides the text after ## but counts it in the id, so panel_id keeps the buttons of
    // several panels apart.
    if (ImGui::Button((u8"\uf093##" + panel_id).c_str(), ImVec2(20, 20))) {
        // A device without advanced mode may load at once; one that has it must have it enabled.
        if (dev && (!am || am.is_enabled())) {
            // The lambda refers to error_message, so json_loading must run it before that string
            // goes away.
            json_loading([this, &error_message] { choose_and_load_settings(error_message); });
        } else if (!is_dravo) {
            advanced_mode_prompt = true;
        }
    }
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip is
    // where the user learns why the button is off.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        show_tooltip(streaming && !load_json_if_streaming
                         ? "Load pre-configured device settings (Disabled while streaming)"
                         : "Load pre-configured device settings");
    ImGui::SameLine();
    ImGui::BeginDisabled(!dev);
    if (ImGui::Button((u8"\uf019##" + panel_id).c_str(), ImVec2(20, 20))) {
        if (!dev || (am && !am.is_enabled())) {
            advanced_mode_prompt = true;
        } else if (const char* path = file_dialog_open(file_dialog_save_mode,
                                                       "JavaScript Object Notation (JSON)\0*.json\0", nullptr,
                                                       nullptr)) {
            const std::string chosen = path;
            error_message = run_and_report([&] { save_settings(chosen); });
        }
    }
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip("Save current device settings to file");

    // Drawn outside the button branches, as the prompt has to appear in the frames after the click
    // too.
    if (advanced_mode_prompt)
        advanced_mode_prompt = toggle_advanced_mode(true, advanced_question, restart_info, viewer.notifications,
                                                    window, error_message);
    return 40;
}

}  // namespace kv2
