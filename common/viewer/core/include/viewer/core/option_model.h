// The widget model of one SDK option of a sensor, a processing block or an
// embedded filter: its last read value, range and state, the row that draws
// it (checkbox, combo of value descriptions, slider with a text-edit mode,
// read-only bar or field), rate-limited writes, and re-reads on demand.
// UI thread, except on_external_value (the SDK's notification thread).
#pragma once

#include <core/clock.h>
#include <kvwrap/kvwrap.h>

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kv2 {

class subdevice_model;
class notifications_model;

struct option_range {
    float min = 0;
    float max = 0;
    float def = 0;
    float step = 0;
};

// What the default row of an option draws.
enum class option_widget {
    none,              // the owner does not support the option now
    combo,             // every value from min to max in steps has a description
    checkbox,          // min 0, max 1, step 1
    int_slider,        // writable, integral range
    float_slider,      // writable, any other range
    read_only_bar,     // read-only with min != max
    read_only_field,   // read-only constant (min == max)
};

class option_model {
public:
    using time_point = clock_source::time_point;
    using drawer = std::function<bool(option_model&, std::string&, std::shared_ptr<notifications_model>)>;

    // Draws the row; true when the user changed the option this frame.
    bool draw_option(bool refresh_state, bool streaming, std::string& error_message,
                     std::shared_ptr<notifications_model> notifications);
    bool draw_default(std::string& error_message, std::shared_ptr<notifications_model> notifications);
    bool draw_combo(std::string& error_message, std::shared_ptr<notifications_model> notifications,
                    const std::string& description);
    bool draw_slider(std::string& error_message, std::shared_ptr<notifications_model> notifications,
                     const std::string& description, bool centimetres);

    // The widget the default row uses for the current range and read-only state.
    option_widget widget_kind() const;

    // Writes unless the last write passed less than `min_interval` ago; false
    // when held back or when the SDK refused the value (the error then goes to
    // `error_message` and the value is re-read from the device).
    bool set_option(kv2_option id, float value, std::string& error_message,
                    clock_source::duration min_interval);
    // The slider's drag write (200 ms limit); a held-back value waits.
    bool write_from_slider(kv2_option id, float value, std::string& error_message,
                           std::shared_ptr<notifications_model> notifications);
    // Writes the held-back value once the slider rests (100 ms limit).
    bool flush_pending_value(kv2_option id, float current, std::string& error_message,
                             std::shared_ptr<notifications_model> notifications);
    // Applies the text of the text field as Enter does: parses, checks the
    // range, writes and leaves text-edit mode. True when written.
    bool apply_edit_text(const std::string& text, bool centimetres, std::string& error_message,
                         std::shared_ptr<notifications_model> notifications);

    // Re-reads value, support, range and read-only state.
    void refresh(std::string& error_message, std::shared_ptr<notifications_model> notifications);
    void refresh_supported(std::string& error_message);
    void refresh_read_only(std::string& error_message);
    // A new value from the SDK's options-changed notification (any thread):
    // it touches nothing but this model, as the viewer may be going away.
    void on_external_value(std::shared_ptr<const kv2_option_value> value);

    float value_as_float() const;
    std::string value_as_text() const;
    // The description of every value from min to max in steps, and the
    // position of the current value among them (0 when none matches).
    std::pair<std::vector<std::string>, int> value_descriptions() const;
    bool has_integral_range() const;
    // The option's description, with the replacements the row shows.
    std::string description(bool centimetres) const;
    // The row works in centimetres (product id "0B5B", options 28, 33, 34).
    bool uses_centimetres() const;

    // The last read value record; safe from any thread.
    std::shared_ptr<const kv2_option_value> current_value() const;
    void store_value(std::shared_ptr<const kv2_option_value> v);
    // Records a change made with the integer slider (holds re-reads off).
    void note_slider_change();
    time_point slider_change_time() const;
    const std::string& name() const { return name_; }

    kv2_option option_id = KV2_OPTION_COUNT;
    option_range range;
    std::shared_ptr<options> owner_options;
    float pending_value = 0;
    bool has_pending_value = false;
    time_point last_write_time{};
    time_point last_slider_change_time{};
    std::atomic<bool>* options_changed_flag = nullptr;
    bool supported = false;
    bool read_only = false;
    // Shared with the notification thread: `value` and
    // `last_slider_change_time` are reached under the model's lock, through
    // current_value(), store_value(), note_slider_change() and
    // slider_change_time().
    std::shared_ptr<const kv2_option_value> value;
    std::string label;
    std::string widget_id;
    subdevice_model* sensor_model = nullptr;
    drawer custom_drawer;
    bool text_edit_mode = false;
    std::string edit_text;
    // Time source of the rate limits and hold-offs; tests drive their own.
    const clock_source* clock = &clock_source::steady();

private:
    friend option_model create_option_model(std::shared_ptr<const kv2_option_value>, const std::string&,
                                            subdevice_model*, std::shared_ptr<options>, std::atomic<bool>*);
    enum class write_result { written, throttled, failed };
    write_result write(kv2_option id, float value, std::string& error_message, clock_source::duration min_interval);
    void log_change(const std::shared_ptr<notifications_model>& notifications, const std::string& text) const;
    void mark_changed() const;
    time_point now() const { return clock->now(); }

    std::string name_;
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
};

// A model for the option of `value`, listed by the owner `owner_options`.
// SDK errors of the name, range and read-only queries are thrown.
option_model create_option_model(std::shared_ptr<const kv2_option_value> value, const std::string& owner_label,
                                 subdevice_model* model, std::shared_ptr<options> owner_options,
                                 std::atomic<bool>* options_changed);

// A whole-text float parse (leading blanks allowed); false for anything
// else or a result that is not finite.
bool string_to_float(const std::string& text, float& out);
// Decimal places shown for a slider step: 1 gives 1, 0.01 gives 2.
int decimal_places_of_step(float step);
// `text` read as a number, multiplied by `factor` and written with "%f".
std::string scale_number_text(const std::string& text, float factor);
// The nearest multiple of `step` (halves away from zero), clamped to [min, max].
float snap_to_step(float v, float step, float min, float max);
// Writes the SDK's name of a stream format.
void write_format_name(std::ostream& os, kv2_format format);
// The read-only bar's fraction of `value` in [min, max], clamped to [0, 1].
float bar_fraction(float value, float min, float max);

}  // namespace kv2
