// The model of one sensor of a device: its stream profiles turned into the
// choice lists of the stream selection, the selection itself, the option
// widgets, the display blocks and post-processing filters of its streams,
// and its start, asynchronous stop and frame delivery. Shared: the device
// model, stream views and the post-processing worker hold it, so it may
// outlive its device model. UI thread, except where noted.
#pragma once

#include "viewer/blocks/detected_objects.h"
#include "viewer/blocks/subdevice_ui_selection.h"
#include "viewer/shell/float_types.h"
#include "viewer/shell/gl_blocks.h"

#include <core/region_of_interest.h>
#include <kvwrap/kvwrap.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kv2 {

class viewer_state;
class device_model;
class notifications_model;
class option_model;
class processing_block_model;
class embedded_filter_model;

using rectf = rect;

// Whether `first` is a lower version than `second`; false when either is empty.
bool is_newer_version(const std::string& first, const std::string& second);

class subdevice_model : public std::enable_shared_from_this<subdevice_model> {
public:
    // `error_message` belongs to the caller and must outlive the model: the
    // constructor writes a failed profile read into it, and the option and
    // block models write their own failures into it later.
    subdevice_model(kv2::device dev, std::shared_ptr<kv2::sensor> s, std::shared_ptr<atomic_objects_in_frame> objects,
                    std::string& error_message, viewer_state& viewer, device_model* owner);
    // A model without a device panel; failures it would report are dropped.
    subdevice_model(kv2::device dev, std::shared_ptr<kv2::sensor> s, viewer_state& viewer);
    ~subdevice_model();
    subdevice_model(const subdevice_model&) = delete;
    subdevice_model& operator=(const subdevice_model&) = delete;

    // ---- construction, options and device kind -----------------------------
    void build_option_models(const std::string& label, std::atomic<bool>* options_changed, std::string& error);
    void rebuild_option_models();
    uint64_t count_visible_options() const;
    // Makes the selection name exactly these profiles.
    void apply_profiles_to_selection(std::vector<stream_profile> list);
    bool has_common_rate() const;
    // Rebuilds the choice lists, their defaults and the selection from the
    // profiles in the SDK's order (the constructor passes the sensor's own).
    void reset_profiles(std::vector<stream_profile> list);
    bool supports_per_type_resolutions() const;
    bool is_dravo_f5_1280x800_depth() const;
    bool uses_format10_on_0b5b() const;
    bool supports_self_calibration() const;
    // "viewer_model.post_processing." + device name + "." + sensor name.
    std::string settings_key_base() const;

    // ---- start, stop and frame delivery -------------------------------------
    // Waits for a pending stop (raising its failure), opens the sensor on the
    // profiles and starts it. Every failure reaches the caller.
    void start_streaming(const std::vector<stream_profile>& profiles, viewer_state& viewer,
                         std::shared_ptr<kv2::syncer> syncer);
    // Marks the model stopped and stops the SDK sensor on a task of its own;
    // returns without waiting for the SDK.
    void stop_streaming(std::shared_ptr<notifications_model> notifications);
    // Waits for the last stop launched and raises the failure it stored.
    void wait_pending_stop();
    void pause();
    void resume();
    bool is_paused() const { return paused.load(); }
    // One frame from the SDK (SDK thread): to the syncer while the viewer
    // synchronises streams, else into the worker's queue of its stream.
    void frame_callback(frame f, const std::shared_ptr<kv2::syncer>& syncer = nullptr);
    // The SDK's report of changed option values (SDK thread).
    void on_options_changed(const options_list& list);
    // Re-reads one option; once per window frame while the panel is drawn.
    void refresh_one_option(std::string& error, std::shared_ptr<notifications_model> notifications);
    void read_mapping_extrinsics();

    // ---- stream selection and profile matching ------------------------------
    bool draw_stream_selection(std::string& error_message);
    // The profiles the selection names; with `report`, none raises
    // "The profile ... is unsupported!".
    std::vector<stream_profile> collect_selected_profiles(bool report) const;
    // The same, also written to `out`.
    std::vector<stream_profile> collect_selected_profiles(std::vector<stream_profile>& out, bool report) const {
        out = collect_selected_profiles(report);
        return out;
    }
    bool is_selection_supported() const;
    // Whether the enabled streams stream together at resolution_texts[resolution]
    // and shared_rate_texts[rate] with the chosen formats.
    bool selection_fits(int resolution, int rate);
    // The indexes of resolution_texts and of shared_rate_texts that the lists
    // offer: those with at least one partner they stream with (every index
    // where the rate is chosen per stream or the resolution per type). Kept
    // from one call to the next while the choices other than the resolution
    // and the rate, the enabled streams and the profiles stay the same.
    std::vector<int> offered_resolutions();
    std::vector<int> offered_rates();
    // Looks for a complete set of profiles that keeps the choice changed last,
    // and makes the selection name it.
    std::vector<stream_profile> get_fallback_profiles();
    void select_resolution(int width, int height, int stream_type);
    void check_embedded_decimation() const;
    static int resolution_text_index(const std::vector<std::string>& texts, const std::string& text);
    static stream_resolution parse_resolution_text(const std::string& text);
    stream_resolution largest_resolution_of_type(int stream_type) const;
    void sort_by_preference(std::vector<stream_profile>& list) const;

    bool is_playback() const { return device.is<playback>(); }

private:
    std::string own_error_;  // the error text of a model without a panel

public:
    viewer_state& viewer;
    std::function<void()> frame_hook = [] {};
    std::shared_ptr<kv2::sensor> sensor;
    kv2::device device;
    std::shared_ptr<atomic_objects_in_frame> detection_record;
    std::map<int, option_model> option_models;
    std::vector<std::string> resolution_texts;
    std::map<int, std::vector<std::string>> rate_texts_by_stream;
    std::vector<std::string> shared_rate_texts;
    std::map<int, std::vector<std::string>> format_names_by_stream;
    std::map<int, bool> enabled_streams;
    std::map<int, bool> previous_enabled_streams;
    std::map<int, std::string> stream_names;
    subdevice_ui_selection selection;
    subdevice_ui_selection last_good_selection;
    std::vector<stream_resolution> resolution_values;
    std::map<int, std::vector<int>> rate_values_by_stream;
    std::vector<int> shared_rate_values;
    bool single_rate_list = false;
    std::map<int, std::vector<int>> format_values_by_stream;
    std::vector<stream_profile> profiles;
    std::atomic<bool> options_stale{false};
    int next_option_index = 0;
    std::vector<int> option_ids;
    std::atomic<bool> streaming{false};
    std::map<int, bool> streaming_by_type;
    bool resolution_change_while_streaming = false;
    bool rate_change_while_streaming = false;
    rectf zoom_rect{0, 0, 1, 1};
    rectf ae_roi_rect{};
    // Where a calibration wants its target in the image (pixels); UI thread.
    struct target_rectangle {
        bool show = false;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    } target;
    bool auto_exposure_on = false;
    float depth_units = 1.0f;
    float stereo_baseline = -1.0f;
    bool roi_selection_mode = false;
    std::atomic<bool> paused{false};
    std::atomic<bool> recording{false};
    bool show_stream_selector = true;
    bool show_rate_selector = true;
    bool advanced_mode_hint = false;
    region_of_interest metrics_roi{};
    bool show_metrics_roi = false;
    float metrics_roi_fraction = 0;
    std::shared_ptr<gl::colorizer> colorizer_block;
    std::shared_ptr<gl::yuy_decoder> yuy_decoder_block;
    std::shared_ptr<gl::m420_decoder> m420_decoder_block;
    std::shared_ptr<gl::y411_decoder> y411_decoder_block;
    std::vector<std::shared_ptr<processing_block_model>> filter_models;
    std::atomic<bool> filters_enabled{false};  // read by the post-processing worker
    std::vector<std::shared_ptr<processing_block_model>> view_effects;
    std::vector<std::shared_ptr<embedded_filter_model>> embedded_filter_models;
    device_model* owner;
    std::string options_label;
    std::map<int, std::vector<stream_resolution>> resolutions_by_type;
    float close_range_min = 0.05f;
    float close_range_max = 4.0f;
    kv2_extrinsics mapping_extrinsics{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    std::atomic<bool> destroying{false};
    std::mutex stop_lock;
    std::future<void> pending_stop;
    // Guards the structure of `option_models` against the options-changed
    // callback on the SDK's thread; the UI thread, the only writer, reads
    // without it.
    mutable std::mutex option_models_lock;


private:
    void fall_back_to_supported_selection();
    // What offered_resolutions and offered_rates return, and what it was
    // found from.
    struct offered_choices {
        bool valid = false;
        subdevice_ui_selection selection;  // its resolution and rate indexes unused
        std::map<int, bool> enabled_streams;
        std::vector<stream_profile> profiles;
        std::vector<stream_resolution> resolution_values;
        std::vector<int> shared_rate_values;
        size_t resolution_text_count = 0;
        size_t rate_text_count = 0;
        bool single_rate_list = false;
        std::map<int, std::vector<int>> format_values_by_stream;
        std::map<int, std::vector<stream_resolution>> resolutions_by_type;
        std::vector<int> resolutions;
        std::vector<int> rates;
    } offered_;
    bool offered_choices_current() const;
    const offered_choices& current_offered_choices();
    bool is_colour_sensor_ = false;
    // What this model did to the SDK sensor and has not yet handed to a stop
    // (UI thread only).
    bool sensor_open_ = false;
    bool sensor_started_ = false;

    // Rows of the selection table.
    bool draw_resolution_row(const std::string& id, float x0, float x1);
    bool draw_shared_rate_row(const std::string& id, float x0, float x1);
    bool draw_stream_rows(const std::string& id, float x0, float x1);
    bool draw_per_type_rows(const std::string& id, float x0, float x1);
    bool draw_type_resolution_row(const std::string& id, int stream_type, float x0, float x1);
    bool draw_type_stream_rows(const std::string& id, int stream_type, float x0, float x1);
    bool draw_stream_row(const std::string& id, int uid, bool own_format_line, float x0, float x1);
    void streaming_tooltip() const;
};

// The character pointers of a list of texts, for ImGui's combos.
std::vector<const char*> to_c_string_list(const std::vector<std::string>& texts);

}  // namespace kv2
