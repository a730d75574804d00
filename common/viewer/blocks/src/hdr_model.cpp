/*
 * Reads, edits and writes the HDR preset of a depth camera, as JSON to and from the device or a
 * file, and draws the dialog for it. Three presets carry the state: device_preset mirrors what the
 * camera last reported or accepted, edited_preset is what the dialog changes, and default_preset
 * is the built-in one. Opening the dialog loads from the device, files and defaults replace the
 * edited preset, and OK or Apply sends it. The member auto_hdr backs the checkbox and has to
 * follow whenever edited_preset is replaced.
 */
#include "viewer/blocks/hdr_model.h"

#include "viewer/blocks/settings_files.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/shell/style_scope.h"
#include "viewer/shell/theme.h"
#include "viewer/shell/ux_window.h"

#include <core/file_problem.h>
#include <core/os_helpers.h>
#include <os/atomic_file.h>
#include <kvutils/log.h>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace kv2 {

namespace {

// Serves as the title and as the ID that OpenPopup and BeginPopupModal must share.
constexpr const char* popup_name = "HDR Configuration";
// Label and pattern each end in a zero byte, and the literal's own terminator closes the list, so
// it must not pass through a string type that stops at the first zero.
const char json_filter[] = "JavaScript Object Notation (JSON)\0*.json\0";
const ImVec4 heading_colour(1, 1, 0.5f, 1);

// A missing key gives the fallback; a value that is present but no string throws the JSON
// library's type error, which load_from_file turns into its message.
std::string text_member(const nlohmann::json& object, const char* key, const char* fallback) {
    const auto it = object.find(key);
    return it == object.end() ? std::string(fallback) : it->get<std::string>();
}


// An unsupported option keeps the initial values of hdr_option_range.
hdr_option_range range_of(const depth_sensor& s, kv2_option o) {
    hdr_option_range r;
    if (s.supports(o)) s.get_option_range(o, r.min, r.max, r.step, r.def);
    return r;
}

}  // namespace

// In auto mode the value is a delta and may be negative, so the lower limit is the negated
// maximum. With a range of 16 to 248, -30 becomes 16 in manual mode and stays -30 in auto mode;
// 300 becomes 248 in both. The cast drops any fraction.
int32_t limit_hdr_control(float v, const hdr_option_range& range, bool auto_hdr) {
    v = std::min(v, range.max);
    v = std::max(v, auto_hdr ? -range.max : range.min);
    return static_cast<int32_t>(v);
}

// At least one iteration: 0 and -5 both give 1.
int32_t limit_hdr_iterations(int v) { return v < 2 ? 1 : v; }

hdr_preset hdr_model::builtin_preset() {
    hdr_preset p;
    // The items hold manual values and deltas side by side, so switching Auto HDR on or off finds
    // numbers for either mode.
    p.items = {{1, 16, 1, 30, 3000}, {1, 16, 32000, -30, -3000}};
    return p;
}

hdr_model::hdr_model(kv2::device dev) : device(std::move(dev)) {
    try {
        const depth_sensor s = device.first<depth_sensor>();
        exposure_range = range_of(s, KV2_OPTION_EXPOSURE);
        gain_range = range_of(s, KV2_OPTION_GAIN);
        // Support is found out by trying: an exception or an empty text from the serialisation
        // counts as no.
        supported = [&] {
            try {
                const serializable_device sd(device);
                return static_cast<bool>(sd) && !sd.serialize_json().empty();
            } catch (...) {
                return false;
            }
        }();
        if (supported) {
            default_preset = builtin_preset();
            edited_preset.id = device_preset.id;
            edited_preset.items = device_preset.items;
            // The camera's preset has not been read at this point, so without items in
            // device_preset the dialog starts from the built-in preset.
            if (edited_preset.items.empty()) {
                edited_preset.id = default_preset.id;
                edited_preset.items = default_preset.items;
            }
        }
    } catch (const kv2::error& e) {
        // A kv2::error leaves the model unsupported instead of making its construction fail.
        supported = false;
        KV_LOG(DEBUG) << "Failed to initialize HDR model: " << e.what();
    }
}

// Numbers are written as texts, the form from_json insists on. Only the values of the active mode
// go out, so the other pair does not survive a round trip.
std::string hdr_model::to_json(const hdr_preset& preset) {
    nlohmann::json items = nlohmann::json::array();
    // Auto mode is announced by an extra leading item that is not part of preset.items: two items
    // become three in the JSON, and from_json drops the marker again.
    if (preset.auto_hdr) items.push_back({{"iterations", "1"}, {"controls", {{"depth-ae", "1"}}}});
    for (const hdr_preset_item& item : preset.items) {
        nlohmann::json controls;
        if (preset.auto_hdr) {
            controls["depth-ae-gain"] = std::to_string(item.ae_gain_delta);
            controls["depth-ae-exp"] = std::to_string(item.ae_exposure_delta);
        } else {
            controls["depth-gain"] = std::to_string(item.gain);
            controls["depth-exposure"] = std::to_string(item.exposure);
        }
        items.push_back({{"iterations", std::to_string(item.iterations)}, {"controls", std::move(controls)}});
    }
    // The JSON library makes an object of a braced list whose elements are all pairs starting with
    // a string, so the nesting of the braces decides the shape.
    const nlohmann::json root = {
        {"hdr-preset", {{"id", preset.id}, {"iterations", std::to_string(preset.iterations)}, {"items", items}}}};
    return root.dump(4);
}

// Replaces the preset with what the text holds. It changes its target step by step and may throw
// in between, on bad syntax, a wrong type or a text that is no number, so a caller that must keep
// the old preset passes a copy. Valid JSON without "hdr-preset" gives an empty preset and no
// error.
void hdr_model::from_json(hdr_preset& preset, const std::string& text) {
    const nlohmann::json root = nlohmann::json::parse(text);
    if (!root.is_object() || !root.contains("hdr-preset")) {
        preset = hdr_preset{};
        return;
    }
    const nlohmann::json& p = root.at("hdr-preset");
    (void)p.get_ref<const nlohmann::json::object_t&>();  // the type error of anything but an object
    preset.id = text_member(p, "id", "0");
    preset.iterations = std::stoi(text_member(p, "iterations", "0"));
    // Mode and items are cleared first, so nothing of the previous preset is mixed into the new
    // one.
    preset.auto_hdr = false;
    preset.items.clear();
    const auto items = p.find("items");
    if (items == p.end()) return;
    for (const nlohmann::json& e : *items) {
        hdr_preset_item item;
        item.iterations = std::stoi(text_member(e, "iterations", "1"));
        // Set for the item that merely switches auto mode on; it is not stored below.
        bool marker = false;
        const auto controls = e.find("controls");
        if (controls != e.end())
            for (auto it = controls->begin(); it != controls->end(); ++it) {
                const std::string value = it->get<std::string>();
                const std::string& key = it.key();
                if (key == "depth-ae") {
                    preset.auto_hdr = marker = true;
                } else if (key == "depth-ae-gain") {
                    // Delta controls imply auto mode even when the marker item is absent.
                    preset.auto_hdr = true;
                    item.ae_gain_delta = static_cast<int32_t>(std::stoll(value));
                } else if (key == "depth-ae-exp") {
                    preset.auto_hdr = true;
                    item.ae_exposure_delta = static_cast<int32_t>(std::stoll(value));
                } else if (key == "depth-gain") {
                    item.gain = std::stoi(value);
                } else if (key == "depth-exposure") {
                    item.exposure = std::stoi(value);
                }
            }
        if (!marker) preset.items.push_back(item);
    }
}

// Compares only the values of the active mode. Two manual presets that differ in their deltas
// alone count as equal, since to_json would write the same text for both.
bool hdr_model::presets_equal(const hdr_preset& a, const hdr_preset& b) {
    if (a.id != b.id || a.iterations != b.iterations || a.items.size() != b.items.size() || a.auto_hdr != b.auto_hdr)
        return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const hdr_preset_item &x = a.items[i], &y = b.items[i];
        if (x.iterations != y.iterations) return false;
        if (a.auto_hdr ? (x.ae_gain_delta != y.ae_gain_delta || x.ae_exposure_delta != y.ae_exposure_delta)
                       : (x.gain != y.gain || x.exposure != y.exposure))
            return false;
    }
    return true;
}

void hdr_model::load_from_device() {
    const serializable_device sd(device);
    if (!sd) throw std::runtime_error("Device not serializable");
    from_json(device_preset, sd.serialize_json());
    // A device that reports no items leaves the edited preset as it is.
    if (device_preset.items.empty()) return;
    // Copied before the next line overwrites it; the loop takes the inactive mode's values from
    // here.
    const std::vector<hdr_preset_item> old = edited_preset.items;
    edited_preset = device_preset;
    for (size_t i = 0; i < std::min(old.size(), edited_preset.items.size()); ++i) {
        hdr_preset_item& item = edited_preset.items[i];
        // The device's JSON carries one mode, so the other mode's numbers are kept from the
        // previous edit, matched by position. Items beyond the old count keep their initial
        // values.
        if (edited_preset.auto_hdr) {
            item.gain = old[i].gain;
            item.exposure = old[i].exposure;
        } else {
            item.ae_gain_delta = old[i].ae_gain_delta;
            item.ae_exposure_delta = old[i].ae_exposure_delta;
        }
    }
    auto_hdr = edited_preset.auto_hdr;
}

void hdr_model::apply_to_device() {
    const serializable_device sd(device);
    if (!sd) throw std::runtime_error("Device not serializable");
    const bool same = presets_equal(edited_preset, device_preset);
    const depth_sensor s = device.first<depth_sensor>();
    // With HDR running, an unchanged preset is left alone and a changed one is loaded only after
    // HDR is switched off. With HDR off the preset is sent even when it is unchanged.
    if (s.get_option(KV2_OPTION_HDR_ENABLED) != 0) {
        if (same) return;
        s.set_option(KV2_OPTION_HDR_ENABLED, 0);
    }
    sd.load_json(to_json(edited_preset));
    // Updated after load_json has returned; if that throws, the presets still differ and Apply
    // keeps its highlight.
    device_preset = edited_preset;
}

void hdr_model::load_from_file(const std::string& path) {
    // The user's own file: what is wrong with it is told in words, and a
    // file that is no preset leaves the edited one as it was.
    std::string text;
    if (!os::read_file(path, text)) throw std::runtime_error(unreadable_file_text(path, errno));
    // from_json may fail halfway, so it works on this copy.
    hdr_preset loaded = edited_preset;
    nlohmann::json root;
    try {
        // Parsed here so that a syntax error can be reported with the path and text; from_json
        // parses the text a second time.
        root = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(json_syntax_error_text(path, text, e));
    }
    try {
        if (!root.is_object() || !root.contains("hdr-preset"))
            throw std::runtime_error("The file \"" + path + "\" holds no HDR preset (no \"hdr-preset\" in it).");
        from_json(loaded, text);
    } catch (const std::runtime_error&) {
        // Lets the message about the missing preset pass unchanged. The JSON library's errors and
        // those of std::stoi are not runtime errors and go to the next handler.
        throw;
    } catch (const std::exception&) {
        // A type error of the JSON library, or a text that is no number.
        throw std::runtime_error("The HDR preset in the file \"" + path +
                                 "\" cannot be read: its id, counts, gains and exposures must be texts in double "
                                 "quotes, the counts and values whole numbers.");
    }
    edited_preset = loaded;
    auto_hdr = edited_preset.auto_hdr;
}

void hdr_model::save_to_file(const std::string& path) const {
    // Written beside the file first, so that a failed write keeps the old one.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("Cannot write file " + path);
        out << to_json(edited_preset);
        // Closed by hand because buffered data may be written only now; the destructor would hide
        // a failure that the check below catches.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error("Cannot write file " + path);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("Cannot write file " + path);
    }
}

// Starts from the camera's default gain and exposure, with both deltas at 0.
hdr_preset_item hdr_model::new_item() const {
    return {1, static_cast<int32_t>(gain_range.def), static_cast<int32_t>(exposure_range.def), 0, 0};
}

// The mode decides the label, the number shown and the member that receives the edit; the other
// pair stays untouched. A step of 0 leaves out ImGui's plus and minus buttons.
void hdr_model::draw_item_controls(hdr_preset_item& item) {
    const bool ae = edited_preset.auto_hdr;
    ImGui::TextUnformatted(ae ? "Gain Delta:" : "Gain Value:");
    ImGui::SameLine();
    ImGui::PushItemWidth(140);
    int gain = ae ? item.ae_gain_delta : item.gain;
    if (ImGui::InputInt("##gain", &gain, 0, 0))
        (ae ? item.ae_gain_delta : item.gain) = limit_hdr_control(static_cast<float>(gain), gain_range, ae);
    ImGui::TextUnformatted(ae ? "Exposure Delta:" : "Exposure Value:");
    ImGui::SameLine();
    int exposure = ae ? item.ae_exposure_delta : item.exposure;
    if (ImGui::InputInt("##exp", &exposure, 0, 0))
        (ae ? item.ae_exposure_delta : item.exposure) =
            limit_hdr_control(static_cast<float>(exposure), exposure_range, ae);
    ImGui::PopItemWidth();
}

void hdr_model::draw_item(hdr_preset_item& item, int index) {
    // The items use the same widget labels, such as "##it" and "##gain"; the pushed index keeps
    // ImGui from taking them for one widget.
    ImGui::PushID(index);
    if (ImGui::CollapsingHeader(("Preset Item " + std::to_string(index + 1)).c_str())) {
        ImGui::TextUnformatted("Iterations:");
        if (ImGui::IsItemHovered())
            show_tooltip("Number of consequtive frames to be received with the configuration in this preset item per "
                         "global iteration");
        ImGui::SameLine();
        ImGui::PushItemWidth(100);
        int n = item.iterations;
        if (ImGui::InputInt("##it", &n, 1, 100)) item.iterations = limit_hdr_iterations(n);
        ImGui::PopItemWidth();
        ImGui::Separator();
        ImGui::TextUnformatted("Controls:");
        draw_item_controls(item);
    }
    ImGui::PopID();
}

void hdr_model::draw_window(ux_window& window, std::string& error_message) {
    (void)window;
    if (open_requested) {
        ImGui::OpenPopup(popup_name);
        load_from_device();
        open_requested = false;
    }
    ImGui::SetNextWindowSize(ImVec2(680, 600), ImGuiCond_Appearing);
    style_scope style;
    style.dialog();
    if (!ImGui::BeginPopupModal(popup_name, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;

    // A negative height leaves that much space free at the bottom, here for the row of buttons.
    ImGui::BeginChild("HDR Container", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() * 1.5f), true);
    if (!error_message.empty()) ImGui::TextColored(ImVec4(1, 0.3f, 0.3f, 1), "%s", error_message.c_str());
    ImGui::TextUnformatted("Preset ID:");
    ImGui::SameLine();
    ImGui::PushItemWidth(150);
    // Holds 31 characters and the terminator. A longer ID is shown cut, but is replaced only when
    // the user edits the field.
    char id[32] = {};
    std::strncpy(id, edited_preset.id.c_str(), sizeof id - 1);
    if (ImGui::InputText("##id", id, sizeof id)) edited_preset.id = id;
    ImGui::PopItemWidth();
    if (ImGui::Checkbox("Auto HDR", &auto_hdr)) edited_preset.auto_hdr = auto_hdr;
    if (ImGui::IsItemHovered())
        show_tooltip("Enable auto exposure for HDR, otherwise manual exposure and gain will be used");
    // The dialog has no input for the global count and holds it at 0, whatever a file or the
    // device supplied.
    edited_preset.iterations = 0;

    ImGui::TextColored(heading_colour, "Preset Items");
    ImGui::SameLine();
    // The limits on this button and the next keep added and removed items between min_items and
    // max_items.
    draw_disabled_if(edited_preset.items.size() <= static_cast<size_t>(min_items), [&] {
        if (ImGui::Button("-", ImVec2(22, 22))) edited_preset.items.pop_back();
    });
    ImGui::SameLine();
    draw_disabled_if(edited_preset.items.size() >= static_cast<size_t>(max_items), [&] {
        if (ImGui::Button("+", ImVec2(22, 22))) edited_preset.items.push_back(new_item());
    });
    ImGui::Separator();
    // Runs after the two buttons, so it already sees an item added or removed in this frame.
    for (size_t i = 0; i < edited_preset.items.size(); ++i) draw_item(edited_preset.items[i], static_cast<int>(i));

    ImGui::TextColored(heading_colour, "Load/Save Configuration");
    ImGui::Separator();
    // File errors are kept as a message, so that the child window and popup are still ended
    // properly.
    try {
        if (ImGui::Button("Load defaults", ImVec2(120, 0))) {
            edited_preset = default_preset;
            auto_hdr = edited_preset.auto_hdr;
        }
        ImGui::SameLine();
        // A null path, meaning that no file was chosen, does nothing.
        if (ImGui::Button("Load from File", ImVec2(120, 0)))
            if (const char* path = file_dialog_open(file_dialog_open_mode, json_filter, nullptr, nullptr))
                load_from_file(path);
        ImGui::SameLine();
        if (ImGui::Button("Save to File", ImVec2(120, 0)))
            if (const char* path = file_dialog_open(file_dialog_save_mode, json_filter, nullptr, nullptr))
                save_to_file(path);
    } catch (const std::exception& e) {
        error_message = e.what();
    }
    ImGui::EndChild();

    const float avail = ImGui::GetContentRegionAvail().x;
    // Centres three buttons of 120 with 10 for the gaps: 660 available gives (660 - 370) / 2 =
    // 145.
    ImGui::SetCursorPos(ImVec2((avail - (3 * 120 + 10)) * 0.5f, ImGui::GetCursorPosY() + 10));
    if (ImGui::Button("OK", ImVec2(120, 0))) {
        // A failed apply keeps the dialog open with its message; leaving the
        // popup by an exception would break ImGui's window stack.
        try {
            apply_to_device();
            error_message.clear();
            ImGui::CloseCurrentPopup();
        } catch (const std::exception& e) {
            error_message = e.what();
        }
    }
    ImGui::SameLine();
    {
        // The block ends the colour change before Cancel is drawn.
        style_scope text;
        // The paler text shows that there is nothing new to send; after a successful Apply the
        // next frame draws it that way.
        text.colour(ImGuiCol_Text, presets_equal(edited_preset, device_preset) ? pale_blue : light_blue);
        if (ImGui::Button("Apply", ImVec2(120, 0))) {
            try {
                apply_to_device();
                error_message.clear();
            } catch (const std::exception& e) {
                error_message = e.what();
            }
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        // The edits are not undone here; the next opening replaces them if the device reports any
        // items.
        open_requested = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace kv2
