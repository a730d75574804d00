/*
 * Models one device option as a row of the viewer: it picks a widget from the option's range and
 * value descriptions, draws it, and writes the user's choice to the device. Each frame enters at
 * draw_option, which may refresh the cached state and then draws a combo, checkbox, slider, bar or
 * text field. Writes pass through write, which limits their rate and reads the value back into the
 * cache; a slider value that came too soon waits until flush_pending_value sends it. The cached
 * value and the slider change time are guarded by a mutex, since values can also arrive through
 * on_external_value.
 */
#include "viewer/core/option_model.h"

#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/shell/imgui_helpers.h"
#include "viewer/toasts/notifications_model.h"

#include <core/error_message.h>
#include <core/notification_data.h>

#include <imgui.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace kv2 {

namespace {

using namespace std::chrono_literals;

// Shortest gap between device writes while a slider is being dragged; values in between are held,
// not sent.
constexpr auto kSliderWriteInterval = 200ms;
// Shorter than the drag interval, so the held value goes out soon after the slider stops changing.
constexpr auto kFlushInterval = 100ms;
// For this long after a noted slider change, refresh leaves the cached value alone, so that the
// handle does not jump under the user's hand.
constexpr auto kRefreshHoldOff = 500ms;
// The same protection against values coming from outside, which are dropped rather than queued
// during this time.
constexpr auto kExternalHoldOff = 1000ms;

// Palette colours of the row: text_light, accent_blue and black.
const ImVec4 kTextLight(195 / 255.0f, 213 / 255.0f, 229 / 255.0f, 1);
const ImVec4 kAccentBlue(0, 174 / 255.0f, 239 / 255.0f, 1);
const ImVec4 kBlack(0, 0, 0, 1);

const char* const kQuestionGlyph = "\xef\x81\x99";  // U+F059
const char* const kEditGlyph = "\xef\x81\x84";      // U+F044

// Ends ImGui pushes when the drawing scope is left, also by an exception.
struct pop_colors {
    int count = 0;
    ~pop_colors() {
        if (count) ImGui::PopStyleColor(count);
    }
    void push(ImGuiCol idx, const ImVec4& c) {
        ImGui::PushStyleColor(idx, c);
        ++count;
    }
};

// Declare this right after PushItemWidth: it only pops, so one created without a matching push
// would unbalance the width stack.
struct pop_item_width {
    ~pop_item_width() { ImGui::PopItemWidth(); }
};

std::string stream_float(float v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Text usable as an ImGui format: every '%' doubled.
std::string as_format(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The text after the last '#' of a label.
std::string label_suffix(const std::string& label) {
    auto p = label.rfind('#');
    return p == std::string::npos ? label : label.substr(p + 1);
}

// The state of advanced mode of a device: -1 when it has none, else 0 or 1.
int advanced_mode_state(const device& dev) {
    if (!dev) return -1;
    kv2_error* e = nullptr;
    const bool serializable = kv2_is_device_extendable_to(dev.get().get(), KV2_EXTENSION_SERIALIZABLE, &e) > 0;
    error::handle(e);
    if (!serializable) return -1;
    const bool has_mode = kv2_is_device_extendable_to(dev.get().get(), KV2_EXTENSION_ADVANCED_MODE, &e) > 0;
    error::handle(e);
    if (!has_mode) return -1;
    int enabled = 0;
    kv2_is_enabled(dev.get().get(), &enabled, &e);
    error::handle(e);
    return enabled ? 1 : 0;
}

std::string device_info(const device& dev, kv2_camera_info info) {
    if (!dev || !dev.supports(info)) return {};
    const char* text = dev.get_info(info);
    return text ? text : "";
}

}  // namespace

// Requires a non-null owner_options, while a null value throws. The model and the changed flag are
// kept as plain pointers, so both must outlive the row if given.
option_model create_option_model(std::shared_ptr<const kv2_option_value> value, const std::string& owner_label,
                                 subdevice_model* model, std::shared_ptr<options> owner_options,
                                 std::atomic<bool>* options_changed) {
    if (!value) throw std::invalid_argument("create_option_model: no option value");
    option_model m;
    m.option_id = value->id;
    const char* name = owner_options->get_option_name(m.option_id);
    m.name_ = name ? name : "";
    // ImGui shows only the part of the label before "##" but hashes the whole string, so options
    // of the same name under different owners keep separate state.
    m.widget_id = owner_label + "/" + m.name_;
    m.label = m.name_ + "##" + m.widget_id;
    m.store_value(value);
    m.supported = value->is_valid != 0;
    m.owner_options = std::move(owner_options);
    // From here on the options are reached through the member, because the parameter was moved
    // from just above.
    m.owner_options->get_option_range(m.option_id, m.range.min, m.range.max, m.range.step, m.range.def);
    m.read_only = m.owner_options->is_option_read_only(m.option_id);
    m.sensor_model = model;
    m.options_changed_flag = options_changed;
    // Creation counts as a write for the throttle, so a drag within the first 200 ms is held as
    // pending.
    m.last_write_time = m.now();
    return m;
}

// Returns a shared pointer copied under the lock, so the caller can go on reading that value after
// another thread has replaced it.
std::shared_ptr<const kv2_option_value> option_model::current_value() const {
    std::lock_guard<std::mutex> lock(*lock_);
    return value;
}

void option_model::store_value(std::shared_ptr<const kv2_option_value> v) {
    std::lock_guard<std::mutex> lock(*lock_);
    value = std::move(v);
}

void option_model::note_slider_change() {
    std::lock_guard<std::mutex> lock(*lock_);
    last_slider_change_time = now();
}

option_model::time_point option_model::slider_change_time() const {
    std::lock_guard<std::mutex> lock(*lock_);
    return last_slider_change_time;
}

void option_model::log_change(const std::shared_ptr<notifications_model>& notifications,
                              const std::string& text) const {
    if (notifications) notifications->add_log("Setting " + std::string(kv2_option_to_string(option_id)) + " to " + text, 1);
}

void option_model::mark_changed() const {
    if (options_changed_flag) options_changed_flag->store(true);
}

// Affects display only. The range, the cached value and what is sent to the device keep the
// option's own unit; the factor 100 is applied when drawing and removed again when reading input.
bool option_model::uses_centimetres() const {
    if (!sensor_model) return false;
    if (option_id != KV2_OPTION_DEPTH_UNITS && option_id != KV2_OPTION_MIN_DISTANCE &&
        option_id != KV2_OPTION_MAX_DISTANCE)
        return false;
    return device_info(sensor_model->device, KV2_CAMERA_INFO_PRODUCT_ID) == "0B5B";
}

std::string option_model::description(bool centimetres) const {
    if (option_id == KV2_OPTION_HOLES_FILL) return "Persistency mode";
    const char* d = owner_options->get_option_description(option_id);
    std::string text = d ? d : "";
    if (centimetres) {
        // Only the first occurrence is replaced; 6 is the length of "meters".
        auto p = text.find("meters");
        if (p != std::string::npos) text.replace(p, 6, "cm");
    }
    return text;
}

// The order of the tests decides. A 0 to 1 option with step 1 becomes a combo if both values have
// descriptions, and a checkbox only if one is missing.
option_widget option_model::widget_kind() const {
    if (!supported) return option_widget::none;
    if (range.step >= 0.9f) {
        bool all = true;
        for (int i = 0;; ++i) {
            // Computed from the index rather than by repeated addition, so rounding errors do not
            // build up along the range.
            const float v = range.min + static_cast<float>(i) * range.step;
            if (v > range.max) break;
            if (!owner_options->get_option_value_description(option_id, v)) {
                all = false;
                break;
            }
        }
        if (all) return option_widget::combo;
    }
    if (range.min == 0 && range.max == 1 && range.step == 1) return option_widget::checkbox;
    if (read_only) return range.min == range.max ? option_widget::read_only_field : option_widget::read_only_bar;
    return has_integral_range() ? option_widget::int_slider : option_widget::float_slider;
}

bool option_model::draw_option(bool refresh_state, bool streaming, std::string& error_message,
                               std::shared_ptr<notifications_model> notifications) {
    // Support is refreshed first because the other queries make sense only for a supported option.
    // The value itself is re-read here only for read-only options while streaming.
    if (refresh_state) {
        refresh_supported(error_message);
        if (supported && streaming) {
            refresh_read_only(error_message);
            if (read_only) refresh(error_message, notifications);
        }
    }
    if (custom_drawer) return custom_drawer(*this, error_message, notifications);
    return draw_default(error_message, notifications);
}

bool option_model::draw_default(std::string& error_message, std::shared_ptr<notifications_model> notifications) {
    try {
        if (!owner_options->supports(option_id)) return false;
        const bool cm = uses_centimetres();
        const std::string desc = description(cm);
        const option_widget kind = widget_kind();
        bool changed = false;
        if (kind == option_widget::combo) {
            changed = draw_combo(error_message, notifications, desc);
        } else if (kind == option_widget::checkbox) {
            // The box is derived afresh from the cached value on each draw, so after a refused
            // write it shows what the cache holds and not what was clicked.
            bool on = value_as_float() > 0;
            // Only a value the device took is logged and counts as a change;
            // a refused one is said once, in the error text.
            if (ImGui::Checkbox(label.c_str(), &on) &&
                set_option(option_id, on ? 1.0f : 0.0f, error_message, clock_source::duration::zero())) {
                log_change(notifications, on ? "1.0 (ON)" : "0.0 (OFF)");
                mark_changed();
                changed = true;
            }
            if (ImGui::IsItemHovered()) show_tooltip_format("%s", desc.c_str());
        } else {
            changed = draw_slider(error_message, notifications, desc, cm);
        }

        // The region button joins the auto-exposure row only while the sensor is streaming with
        // auto exposure on and supports a region of interest. It merely toggles
        // roi_selection_mode.
        if (sensor_model && !read_only && option_id == KV2_OPTION_ENABLE_AUTO_EXPOSURE &&
            sensor_model->auto_exposure_on && sensor_model->streaming && sensor_model->sensor &&
            sensor_model->sensor->is<roi_sensor>()) {
            ImGui::SameLine(0, 10);
            pop_colors colors;
            colors.push(ImGuiCol_TextSelectedBg, ImVec4(1, 1, 1, 1));
            const std::string suffix = label_suffix(label);
            // Wide enough for either label in the current font.
            const float button_width =
                std::max(55.f, std::max(ImGui::CalcTextSize("Set ROI").x, ImGui::CalcTextSize("Cancel").x) +
                                   2 * ImGui::GetStyle().FramePadding.x);
            if (!sensor_model->roi_selection_mode) {
                if (ImGui::Button(("Set ROI##" + suffix).c_str(), ImVec2(button_width, 0)))
                    sensor_model->roi_selection_mode = true;
            } else {
                if (ImGui::Button(("Cancel##" + suffix).c_str(), ImVec2(button_width, 0)))
                    sensor_model->roi_selection_mode = false;
            }
            // Refers to whichever of the two buttons was drawn last, so one tooltip serves both.
            if (ImGui::IsItemHovered())
                show_tooltip("Select custom region of interest for the auto-exposure algorithm\n"
                             "Click the button, then draw a rect on the frame");
        }

        if (sensor_model && option_id == KV2_OPTION_HDR_ENABLED && advanced_mode_state(sensor_model->device) == 1) {
            const std::string name = device_info(sensor_model->device, KV2_CAMERA_INFO_NAME);
            if (name.find("Arvo-F5") != std::string::npos || name.find("Arvo-F7") != std::string::npos ||
                name.find("Ulvor-F5") != std::string::npos) {
                ImGui::SameLine(0, 10);
                draw_disabled_if(false, [&] {
                    if (ImGui::Button("HDR Config##HDR Config", ImVec2(85, 0)) && sensor_model->owner &&
                        sensor_model->owner->hdr)
                        sensor_model->owner->hdr->open();
                });
            }
        }
        return changed;
    } catch (const error& e) {
        error_message = format_error_message(e);
    }
    return false;
}

// Returns one text per step of the range and the index of the current value. A value without a
// description still gets an empty entry, because draw_combo turns the index back into a value by
// arithmetic. Without a match the index is 0, and a step of 0 or less gives an empty list.
std::pair<std::vector<std::string>, int> option_model::value_descriptions() const {
    std::vector<std::string> texts;
    int selected = 0;
    bool found = false;
    const auto v = current_value();
    const bool is_string = v && v->type == KV2_OPTION_TYPE_STRING;
    const float current = is_string ? 0.0f : value_as_float();
    if (range.step > 0) {
        for (int i = 0;; ++i) {
            const float x = range.min + static_cast<float>(i) * range.step;
            if (x > range.max) break;
            const char* d = owner_options->get_option_value_description(option_id, x);
            std::string text = d ? d : "";
            if (!found) {
                // String options match by text; numeric ones within 0.001, because values computed
                // from the step may differ slightly from the stored one.
                const bool match = is_string ? (v->as_string && text == v->as_string) : std::fabs(x - current) < 0.001f;
                if (match) {
                    selected = static_cast<int>(texts.size());
                    found = true;
                }
            }
            texts.push_back(std::move(text));
        }
    }
    return {std::move(texts), selected};
}

bool option_model::draw_combo(std::string& error_message, std::shared_ptr<notifications_model> notifications,
                              const std::string& desc) {
    try {
        const std::string caption = (option_id == KV2_OPTION_HOLES_FILL ? desc : name_) + ":";
        ImGui::Text("%s", caption.c_str());
        if (ImGui::IsItemHovered()) show_tooltip_format("%s", desc.c_str());
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 5);
        auto [texts, index] = value_descriptions();
        std::vector<const char*> items;
        // The items point into the strings of texts, which must therefore stay unchanged until the
        // combo has been drawn.
        for (const auto& t : texts) items.push_back(t.c_str());
        ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - 25);
        pop_item_width width_scope;
        pop_colors colors;
        colors.push(ImGuiCol_TextSelectedBg, ImVec4(1, 1, 1, 1));
        if (draw_combo_with_placeholder(widget_id.c_str(), index, items.data(), static_cast<int>(items.size())) &&
            index >= 0 && index < static_cast<int>(texts.size())) {
            // Reverses the list order of value_descriptions: with minimum 1 and step 1, index 2
            // means the value 3.
            const float v = static_cast<float>(index) * range.step + range.min;
            if (!set_option(option_id, v, error_message, clock_source::duration::zero())) return false;
            log_change(notifications, stream_float(v) + " (" + texts[index] + ")");
            mark_changed();
            return true;
        }
    } catch (const error& e) {
        error_message = format_error_message(e);
    }
    return false;
}

// Draws the name, an info glyph and, for writable options, an edit toggle, then one of five
// controls. Returns true only when a value was written to the device in this call.
bool option_model::draw_slider(std::string& error_message, std::shared_ptr<notifications_model> notifications,
                               const std::string& desc, bool centimetres) {
    bool changed = false;
    ImGui::Text("%s", (name_ + ":").c_str());
    ImGui::SameLine(read_only ? 280.0f : 257.0f);
    {
        pop_colors colors;
        colors.push(ImGuiCol_Text, ImVec4(0.5f, 0.5f, 0.5f, 1));
        colors.push(ImGuiCol_Button, ImVec4(1, 1, 1, 0));
        colors.push(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, 0));
        colors.push(ImGuiCol_ButtonActive, ImVec4(1, 1, 1, 0));
        ImGui::Button((std::string(kQuestionGlyph) + "##info" + widget_id).c_str(), ImVec2(20, 20));
    }
    if (ImGui::IsItemHovered()) show_tooltip_format("%s", desc.c_str());
    if (!read_only) {
        ImGui::SameLine(280.0f);
        pop_colors colors;
        colors.push(ImGuiCol_Text, text_edit_mode ? kAccentBlue : kTextLight);
        colors.push(ImGuiCol_Button, ImVec4(1, 1, 1, 0));
        colors.push(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, 0));
        colors.push(ImGuiCol_ButtonActive, ImVec4(1, 1, 1, 0));
        if (ImGui::Button((std::string(kEditGlyph) + "##" + widget_id).c_str(), ImVec2(20, 20))) {
            // The text is taken from the cached value only on entering edit mode, so what the user
            // types is not overwritten on later frames.
            if (!text_edit_mode) edit_text = value_as_text();
            text_edit_mode = !text_edit_mode;
        }
        if (ImGui::IsItemHovered()) show_tooltip(text_edit_mode ? "Exit text-edit mode" : "Enter text-edit mode");
    }
    try {
        ImGui::PushItemWidth(295.0f - ImGui::GetCursorPosX());
        pop_item_width width_scope;
        pop_colors colors;
        colors.push(ImGuiCol_FrameBgHovered, kBlack);
        colors.push(ImGuiCol_FrameBgActive, kBlack);

        const option_widget kind = widget_kind();
        if (read_only && range.min != range.max) {
            ImGui::ProgressBar(bar_fraction(value_as_float(), range.min, range.max), ImVec2(0, 20),
                               value_as_text().c_str());
        } else if (read_only) {
            const ImVec4 frame = ImGui::GetStyle().Colors[ImGuiCol_FrameBg];
            colors.push(ImGuiCol_FrameBgHovered, frame);
            colors.push(ImGuiCol_FrameBgActive, frame);
            int shown = static_cast<int>(std::floor(value_as_float()));
            // The drag edits a local copy that is then dropped, so the value cannot change. The
            // format already contains the finished text, and trying to drag the depth units while
            // advanced mode is off raises the hint.
            if (ImGui::DragInt(widget_id.c_str(), &shown, 1, 0, 0, as_format(value_as_text()).c_str()) &&
                option_id == KV2_OPTION_DEPTH_UNITS && sensor_model && advanced_mode_state(sensor_model->device) == 0)
                sensor_model->advanced_mode_hint = true;
        } else if (text_edit_mode) {
            char buffer[1024] = {};
            // edit_text stays in the option's own unit and is scaled just for display: "0.5" is
            // shown as "50.000000".
            const std::string shown = centimetres ? scale_number_text(edit_text, 100) : edit_text;
            // The buffer starts zeroed and the copy leaves its last byte alone, so the text is
            // terminated even when cut short.
            std::strncpy(buffer, shown.c_str(), sizeof(buffer) - 1);
            if (ImGui::InputText(widget_id.c_str(), buffer, sizeof(buffer), ImGuiInputTextFlags_EnterReturnsTrue)) {
                changed = apply_edit_text(buffer, centimetres, error_message, notifications);
            } else {
                // Reached on frames without Enter: the text typed so far is scaled back and kept
                // for the next frame. Text that is not a number passes through both scalings
                // unchanged, so half-typed input survives.
                edit_text = centimetres ? scale_number_text(buffer, 0.01f) : std::string(buffer);
            }
        } else if (kind == option_widget::int_slider) {
            int v = static_cast<int>(value_as_float());
            if (slider_int_with_step(widget_id.c_str(), v, static_cast<int>(range.min), static_cast<int>(range.max),
                                     static_cast<int>(range.step))) {
                changed = write_from_slider(option_id, static_cast<float>(v), error_message, notifications);
                // Noted even when the write was throttled or refused, so refreshed and outside
                // values hold off while the user is dragging.
                note_slider_change();
            } else {
                // Runs on frames where the slider did not change, which is when a value held back
                // during the drag gets its chance.
                changed = flush_pending_value(option_id, value_as_float(), error_message, notifications);
            }
        } else {
            int places = decimal_places_of_step(range.step);
            const float factor = centimetres ? 100.0f : 1.0f;
            // One centimetre is a hundredth of a metre, so two decimals fewer show the same
            // detail: a step of 0.001 has 3 places and is shown with 1.
            if (centimetres && places >= 3) places -= 2;
            float shown = value_as_float() * factor;
            const std::string format = "%." + std::to_string(places) + "f";
            if (ImGui::SliderFloat(widget_id.c_str(), &shown, range.min * factor, range.max * factor, format.c_str())) {
                // The slider moves continuously, so its position is first brought back to the
                // option's unit and then rounded to a step.
                const float v = snap_to_step(shown / factor, range.step, range.min, range.max);
                changed = write_from_slider(option_id, v, error_message, notifications);
            } else {
                changed = flush_pending_value(option_id, value_as_float(), error_message, notifications);
            }
        }
    } catch (const error& e) {
        error_message = format_error_message(e);
    }
    return changed;
}

// Edit mode ends whether or not the text is accepted. Bounds are checked in the option's unit but
// reported in the shown one: with a range of 0.1 to 6 shown in centimetres, 700 is rejected as out
// of bounds [10, 600].
bool option_model::apply_edit_text(const std::string& text, bool centimetres, std::string& error_message,
                                   std::shared_ptr<notifications_model> notifications) {
    text_edit_mode = false;
    float shown = 0;
    if (!string_to_float(text, shown)) {
        error_message = "Invalid float input!";
        return false;
    }
    const float factor = centimetres ? 100.0f : 1.0f;
    const float v = shown / factor;
    if (v < range.min || v > range.max) {
        error_message = stream_float(shown) + " is out of bounds [" + stream_float(range.min * factor) + ", " +
                        stream_float(range.max * factor) + "]";
        return false;
    }
    if (!set_option(option_id, v, error_message, clock_source::duration::zero())) return false;
    mark_changed();
    // Logs the cached value, which the write has just tried to read back, rather than the typed
    // text.
    log_change(notifications, value_as_text());
    return true;
}

// The single path to the device. It tells throttled from failed so that callers know whether to
// keep the value for later; a throttled call touches neither the device nor the cache.
option_model::write_result option_model::write(kv2_option id, float v, std::string& error_message,
                                               clock_source::duration min_interval) {
    const auto t = now();
    if (t - last_write_time < min_interval) return write_result::throttled;
    // Set before the attempt, so a refused write also uses up the interval and a failing device is
    // not called on every frame.
    last_write_time = t;
    write_result result = write_result::written;
    try {
        owner_options->set_option(id, v);
    } catch (const error& e) {
        error_message = format_error_message(e);
        result = write_result::failed;
    }
    try {
        // Read back after a failure too, so the row shows what the device reports and not what was
        // asked for. An error here does not change the result of the write.
        store_value(owner_options->get_option_value(option_id));
    } catch (...) {
        // The row keeps the value it had.
    }
    return result;
}

bool option_model::set_option(kv2_option id, float v, std::string& error_message,
                              clock_source::duration min_interval) {
    return write(id, v, error_message, min_interval) == write_result::written;
}

bool option_model::write_from_slider(kv2_option id, float v, std::string& error_message,
                                     std::shared_ptr<notifications_model> notifications) {
    switch (write(id, v, error_message, kSliderWriteInterval)) {
    // Only the latest value is held, so a fast drag overwrites it instead of building a queue.
    case write_result::throttled:
        pending_value = v;
        has_pending_value = true;
        return false;
    case write_result::failed:
        // A refused value is not retried: the device keeps what it has.
        has_pending_value = false;
        return false;
    case write_result::written:
        break;
    }
    has_pending_value = false;
    mark_changed();
    log_change(notifications, stream_float(v));
    return true;
}

// Finishes a drag: if one value is sent at 0 ms and the next comes at 50 ms, the second is held
// and goes out on the first unchanged frame at least 100 ms after the first write.
bool option_model::flush_pending_value(kv2_option id, float current, std::string& error_message,
                                       std::shared_ptr<notifications_model> notifications) {
    if (!has_pending_value) return false;
    // The cache already holds the wanted value, so there is nothing left to send.
    if (current == pending_value) {
        has_pending_value = false;
        return false;
    }
    switch (write(id, pending_value, error_message, kFlushInterval)) {
    case write_result::throttled:
        return false;
    case write_result::failed:
        has_pending_value = false;
        return false;
    case write_result::written:
        break;
    }
    log_change(notifications, stream_float(pending_value));
    mark_changed();
    has_pending_value = false;
    return true;
}

void option_model::refresh(std::string& error_message, std::shared_ptr<notifications_model> notifications) {
    if (now() - slider_change_time() < kRefreshHoldOff) return;
    try {
        auto v = owner_options->get_option_value(option_id);
        // Must come before store_value, which moves the pointer away and leaves v empty.
        supported = v && v->is_valid != 0;
        store_value(std::move(v));
        if (supported) {
            owner_options->get_option_range(option_id, range.min, range.max, range.step, range.def);
            read_only = owner_options->is_option_read_only(option_id);
        }
    } catch (const error& e) {
        // Read-only options are refreshed repeatedly while streaming, so a failure becomes a
        // notification instead of going into the error text used for other options.
        if (read_only) {
            std::string name = name_;
            // Asking for the name may fail for the same reason as the refresh; the stored name is
            // used then.
            try {
                if (const char* n = owner_options->get_option_name(option_id)) name = n;
            } catch (const error&) {
            }
            if (notifications)
                notifications->add_notification(
                    notification_data("Could not refresh read-only option " + name + ": " + e.what(), 2, 4));
        } else {
            error_message = format_error_message(e);
        }
    }
}

// If the query fails, the flag keeps its previous state.
void option_model::refresh_supported(std::string& error_message) {
    try {
        supported = owner_options->supports(option_id);
    } catch (const error& e) {
        error_message = format_error_message(e);
    }
}

void option_model::refresh_read_only(std::string& error_message) {
    try {
        read_only = owner_options->is_option_read_only(option_id);
    } catch (const error& e) {
        error_message = format_error_message(e);
    }
}

void option_model::on_external_value(std::shared_ptr<const kv2_option_value> v) {
    if (!v) return;
    std::lock_guard<std::mutex> lock(*lock_);
    // Reads the time directly because slider_change_time would lock the same mutex again, which a
    // std::mutex does not allow. Holding one lock across test and store also keeps a slider change
    // from slipping in between.
    if (now() - last_slider_change_time < kExternalHoldOff) return;
    value = std::move(v);
}

// Gives each value type a number that widgets can use; a missing value or an unhandled type gives
// 0.
float option_model::value_as_float() const {
    const auto v = current_value();
    if (!v) return 0;
    switch (v->type) {
    case KV2_OPTION_TYPE_INTEGER:
    case KV2_OPTION_TYPE_BOOLEAN:
        return static_cast<float>(v->as_integer);
    case KV2_OPTION_TYPE_FLOAT:
        return v->as_float;
    case KV2_OPTION_TYPE_STRING: {
        // A string is turned into the index of its matching description, which equals the option
        // value only if the range starts at 0 with step 1. If the descriptions are "Off", "Low"
        // and "High", the string "High" gives 2; no match gives 0.
        if (range.min != 0 || range.step != 1 || !v->as_string) return 0;
        for (int i = 0; static_cast<float>(i) <= range.max; ++i) {
            const char* d = owner_options->get_option_value_description(option_id, static_cast<float>(i));
            if (!d) return 0;
            if (std::strcmp(d, v->as_string) == 0) return static_cast<float>(i);
        }
        return 0;
    }
    default:
        return 0;
    }
}

std::string option_model::value_as_text() const {
    const auto v = current_value();
    if (!v) return {};
    switch (v->type) {
    case KV2_OPTION_TYPE_INTEGER:
    case KV2_OPTION_TYPE_BOOLEAN:
        return std::to_string(v->as_integer);
    case KV2_OPTION_TYPE_FLOAT:
        // Drops the decimals when the whole range is integral; larger floats would otherwise be
        // streamed in exponent form, such as 1e+06 for a million.
        if (has_integral_range()) return std::to_string(static_cast<long long>(v->as_float));
        return stream_float(v->as_float);
    case KV2_OPTION_TYPE_STRING:
        return v->as_string ? v->as_string : "";
    default:
        return {};
    }
}

// True only if minimum, maximum, default and step are all whole numbers: 0, 100, 50 and 1 pass,
// while a step of 0.5 fails. The negated comparison makes a NaN fail as well.
bool option_model::has_integral_range() const {
    const float smallest = std::numeric_limits<float>::min();
    for (float x : {range.min, range.max, range.def, range.step})
        if (!(std::fabs(std::fmod(x, 1.0f)) < smallest)) return false;
    return true;
}

// Accepts the text only if all of it is one finite number, so "12a", "inf" and empty text are
// refused. out is written only on success.
bool string_to_float(const std::string& text, float& out) {
    if (text.empty()) return false;
    const char* start = text.c_str();
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so an old value must be
    // reset first.
    errno = 0;
    const float v = std::strtof(start, &end);
    if (end == start || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

int decimal_places_of_step(float step) {
    char text[64];
    // Only the fraction matters. A step of 0.01 prints as "0.010000" and is trimmed to "0.01",
    // four characters less the leading "0." giving 2. Trimming stops at three characters, so a
    // whole step still gives 1.
    std::snprintf(text, sizeof(text), "%f", std::fabs(step - std::trunc(step)));
    std::string s = text;
    while (s.size() > 3 && s.back() == '0') s.pop_back();
    return static_cast<int>(s.size()) - 2;
}

std::string scale_number_text(const std::string& text, float factor) {
    if (text.empty()) return text;
    float v = 0;
    if (!string_to_float(text, v)) return text;  // not a number: left for the parse to report
    char out[64];
    std::snprintf(out, sizeof(out), "%f", v * factor);
    return out;
}

// Moves v to the nearer multiple of step, then clamps it. With step 0.25, 0.37 leaves a remainder
// of 0.12 against 0.13 to the next multiple and drops to 0.25; the tie 0.375 goes away from zero
// to 0.5.
float snap_to_step(float v, float step, float min, float max) {
    if (step > 0) {
        const float t = std::fabs(std::fmod(v, step));
        const float m = step - t;
        if (v >= 0) v = m > t ? v - t : v + m;
        else v = m > t ? v + t : v - m;
    }
    // Clamping comes last because rounding can carry the value past either end of the range.
    if (v < min) v = min;
    if (v > max) v = max;
    return v;
}

void write_format_name(std::ostream& os, kv2_format format) { os << kv2_format_to_string(format); }

// Gives the filled part of a progress bar: 30 in a range of 20 to 60 gives 0.25. The negated
// comparisons send an empty range and NaN to 0, so the division never has a zero divisor.
float bar_fraction(float value, float min, float max) {
    if (!(max > min)) return 0;
    const float f = (value - min) / (max - min);
    if (!(f > 0)) return 0;
    return f > 1 ? 1 : f;
}

}  // namespace kv2
