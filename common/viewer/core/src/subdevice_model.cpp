// The sensor model's construction: display blocks, post-processing and
// embedded filters, the choice lists of the stream selection with their
// defaults, the option models, and the device-kind checks.
#include "viewer/core/subdevice_model.h"

#include "viewer/core/camera_info.h"

#include "viewer/core/embedded_filter_model.h"
#include "viewer/core/option_model.h"
#include "viewer/core/processing_block_model.h"
#include "viewer/core/viewer_state.h"
#include "viewer/toasts/fixed_toasts.h"
#include "viewer/toasts/metadata_helper.h"
#include "viewer/toasts/notifications_model.h"

#include <core/config_file.h>
#include <core/error_message.h>
#include <sw_update/versions_db_manager.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>

namespace kv2 {

namespace {

// Whether this run has warned of disabled frame metadata.
std::atomic<bool> metadata_warning_shown{false};

// These ids are written as numbers cast to the SDK's enum, because sensor and block calls take a
// kv2_option.
constexpr auto option_auto_exposure = static_cast<kv2_option>(10);
constexpr auto option_visual_preset = static_cast<kv2_option>(12);
constexpr auto option_depth_units = static_cast<kv2_option>(28);
constexpr auto option_min_distance = static_cast<kv2_option>(33);
constexpr auto option_max_distance = static_cast<kv2_option>(34);
constexpr auto option_stereo_baseline = static_cast<kv2_option>(40);
// A plain int, unlike the ids above, because it is searched for in option_ids, which stores ints.
constexpr int option_sequence_id = 79;

constexpr auto info_name = static_cast<kv2_camera_info>(0);
constexpr auto info_firmware = static_cast<kv2_camera_info>(2);
constexpr auto info_product_id = static_cast<kv2_camera_info>(8);
constexpr auto info_product_line = static_cast<kv2_camera_info>(11);

using detail::info_or_empty;

// True when the owner reports `id` with exactly the text `expected`.
template <class T>
bool info_equals(const T& owner, kv2_camera_info id, const char* expected) {
    // A field the owner does not support, or a null text, counts as no match, so callers need no
    // check of their own.
    if (!owner.supports(id)) return false;
    const char* v = owner.get_info(id);
    return v && std::strcmp(v, expected) == 0;
}

// Keeps first-seen order. reset_profiles fills a value list and a text list side by side with it;
// a resolution or rate gives the same text each time, so a repeat is dropped from both lists and
// index i keeps meaning the same entry in both.
template <class V>
void append_unique(std::vector<V>& list, const V& v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

// Returns -1 for a missing value. Callers that store the result as a selection index test for that
// first, so that an absent value leaves the earlier choice alone.
template <class V>
int index_of(const std::vector<V>& list, const V& v) {
    auto it = std::find(list.begin(), list.end(), v);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Sorts `values` ascending and applies the same permutation to `texts`.
template <class V>
void sort_together(std::vector<V>& values, std::vector<std::string>& texts) {
    // Sorts positions instead of values, so one order can be applied to both lists. Values {60,
    // 15, 30} give the order {1, 2, 0}, and the texts become "15", "30", "60".
    std::vector<size_t> order(values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<V> v;
    std::vector<std::string> t;
    for (size_t i : order) {
        v.push_back(values[i]);
        // A text list shorter than the value list is tolerated: positions without a text are
        // passed over.
        if (i < texts.size()) t.push_back(texts[i]);
    }
    values = std::move(v);
    texts = std::move(t);
}

std::string address_text(const void* p) {
    std::ostringstream ss;
    ss << p;
    return ss.str();
}

}  // namespace

// Used when there is no owning device model. own_error_ is only bound as a reference here; the
// target constructor initialises the members before its body can write to it.
subdevice_model::subdevice_model(kv2::device dev, std::shared_ptr<kv2::sensor> s, viewer_state& viewer)
    : subdevice_model(std::move(dev), std::move(s), std::make_shared<atomic_objects_in_frame>(), own_error_, viewer,
                      nullptr) {}

subdevice_model::subdevice_model(kv2::device dev, std::shared_ptr<kv2::sensor> s,
                                 std::shared_ptr<atomic_objects_in_frame> objects, std::string& error_message,
                                 viewer_state& v, device_model* owner_model)
    : viewer(v), sensor(std::move(s)), device(std::move(dev)), detection_record(std::move(objects)),
      owner(owner_model) {
    // Rejects both a null pointer and an empty sensor handle, since everything below dereferences
    // the sensor.
    if (!sensor || !*sensor) throw std::invalid_argument("subdevice_model: no sensor");

    colorizer_block = std::make_shared<gl::colorizer>();
    yuy_decoder_block = std::make_shared<gl::yuy_decoder>();
    m420_decoder_block = std::make_shared<gl::m420_decoder>();
    y411_decoder_block = std::make_shared<gl::y411_decoder>();

    // Must be filled before the filter loop below, which looks up the sequence id option in it.
    // refresh_one_option later walks the same list by index.
    for (kv2_option id : sensor->get_supported_options()) option_ids.push_back(static_cast<int>(id));

    // These names must match the ones refresh_one_option passes to save_processing_block, or the
    // saved settings would not be found again.
    restore_processing_block("colorizer", colorizer_block, true);
    restore_processing_block("yuy2rgb", yuy_decoder_block, true);
    restore_processing_block("m420_to_rgb", m420_decoder_block, true);
    restore_processing_block("y411", y411_decoder_block, true);

    {
        const std::string key = settings_key_base();
        bool enabled = false;
        if (config_file::instance().contains(key)) {
            std::istringstream ss(config_file::instance().get(key).str());
            // The text is read as a number: "1" gives true and "0" false, while "true" fails to
            // parse. A text such as "2" fails too but leaves the bool set to true, so the explicit
            // reset is needed.
            if (!(ss >> enabled)) enabled = false;
        }
        filters_enabled = enabled;
    }

    // Each value is read in its own try block, so one option that cannot be read keeps its
    // member's initial value and does not stop the construction or the other reads.
    try {
        if (sensor->supports(option_auto_exposure)) auto_exposure_on = sensor->get_option(option_auto_exposure) > 0;
    } catch (...) {
    }
    try {
        if (sensor->supports(option_depth_units)) depth_units = sensor->get_option(option_depth_units);
    } catch (...) {
    }
    try {
        if (sensor->supports(option_stereo_baseline)) stereo_baseline = sensor->get_option(option_stereo_baseline);
    } catch (...) {
    }

    // Set before the filter loop, which uses it to switch decimation off for colour sensors.
    // start_streaming reads it as well.
    is_colour_sensor_ = sensor->is<color_sensor>();
    const bool close_range = info_equals(device, info_product_id, "0B5B");

    for (filter& f : get_recommended_filters(*sensor)) {
        auto block = std::make_shared<filter>(f);
        const char* name = block->get_info(info_name);
        // The lambda holds its own shared pointer to the block, so the block lives as long as the
        // model can call it.
        auto model = std::make_shared<processing_block_model>(
            this, name ? name : "", block, [block](frame in) { return block->process(std::move(in)); },
            error_message, true);
        // Filters switched off in this and the following checks still go into filter_models, so
        // they stay present and can be enabled later.
        if (is_block<hole_filling_filter>(*block)) model->enable(false);
        if (is_block<sequence_id_filter>(*block)) model->enable(false);
        if (is_block<decimation_filter>(*block) && is_colour_sensor_) model->enable(false);
        if (is_block<rotation_filter>(*block)) model->enable(false);
        if (is_block<threshold_filter>(*block)) {
            if (close_range) {
                block->set_option(option_min_distance, close_range_min);
                block->set_option(option_max_distance, close_range_max);
            }
            model->enable(false);
        }
        // HDR merging is left out altogether, not just disabled, when the sensor has no sequence
        // id option. The model built above is then dropped.
        if (is_block<hdr_merge>(*block) &&
            std::find(option_ids.begin(), option_ids.end(), option_sequence_id) == option_ids.end())
            continue;
        filter_models.push_back(model);
    }

    for (embedded_filter& f : query_embedded_filters(*sensor)) {
        // The copy gives the model an object of its own; the loop variable refers to an element of
        // a temporary vector that ends with the loop.
        auto shared = std::make_shared<embedded_filter>(f);
        embedded_filter_models.push_back(
            std::make_shared<embedded_filter_model>(this, shared->get_type(), shared, viewer, error_message));
    }

    // Colour sensors would get one block model per registered post-processing
    // filter factory; this program registers none.

    {
        auto colorizer = colorizer_block;
        view_effects.push_back(std::make_shared<processing_block_model>(
            this, "Depth Visualization", colorizer,
            [colorizer](frame in) -> frame {
                // The lambda owns a reference to the colorizer. Output that is not a video frame
                // is turned into an empty frame, so whoever takes the result has to test it.
                frame out = colorizer->process(std::move(in));
                if (out.is<video_frame>()) return out;
                return frame();
            },
            error_message, true));
    }

    // The same product id that narrows the threshold filter above also narrows the colorizer's
    // distance range.
    if (close_range) {
        colorizer_block->set_option(option_min_distance, 0.05f);
        colorizer_block->set_option(option_max_distance, 4.0f);
    }
    if (colorizer_block->supports(option_visual_preset))
        colorizer_block->set_option(option_visual_preset, colorizer_block->get_option(option_visual_preset));

    // The object's address keeps labels apart when two models carry the same device and sensor
    // names. It differs from run to run, so the label is no use as a settings key;
    // settings_key_base serves for that.
    const std::string label = "##" + info_or_empty(device, info_name) + "/" + info_or_empty(*sensor, info_name) + "/" +
                              address_text(this);

    // A camera of the Arvo and Dravo lines whose interface lacks the frame
    // metadata values gets one warning per run.
    if (!metadata_warning_shown.load() && viewer.notifications) {
        const std::string line = info_or_empty(device, KV2_CAMERA_INFO_PRODUCT_LINE);
        const std::string path = info_or_empty(*sensor, KV2_CAMERA_INFO_DEVICE_INTERFACE_PATH);
        // The exchange comes last, so the flag is set only once a camera really needs the warning.
        // It also lets just one of two models built at the same time add it; the load above is
        // merely an early way out.
        if ((line == "Arvo" || line == "Dravo") && !windows_metadata_helper::instance().is_enabled(path) &&
            !metadata_warning_shown.exchange(true))
            viewer.notifications->add_notification_model(std::make_shared<metadata_warning_model>());
    }

    // An SDK error while reading the profiles is reported as text and the model is still built,
    // with whatever lists were filled so far.
    try {
        reset_profiles(sensor->get_stream_profiles());
    } catch (const kv2::error& e) {
        error_message = format_error_message(e);
    }

    // Kept so that rebuild_option_models can give the new option models the same label.
    options_label = label;
    build_option_models(options_label, &options_stale, error_message);
}

// Ends everything that can still call into this object. Each step has its own try block, because a
// destructor must not throw and a failure in one step must not skip the next.
subdevice_model::~subdevice_model() {
    // Set first, so that on_options_changed drops reports that arrive during the teardown.
    destroying.exchange(true);
    try {
        if (sensor_started_ || sensor_open_) stop_streaming(nullptr);
    } catch (...) {
    }
    try {
        // The stop runs as a background task that captures this and writes options_stale, so the
        // members must stay alive until it has finished.
        wait_pending_stop();
    } catch (...) {
    }
    try {
        // Puts an empty callback in place of the one from build_option_models, which captures
        // this.
        kv2::on_options_changed(*sensor, [](const options_list&) {});
    } catch (...) {
    }
}

// Rebuilds the choice lists and the default selection from scratch. The order matters: collect the
// values, sort the lists, then look up default indices, and last step down to a supported
// combination. An index taken before sorting would point at another entry.
void subdevice_model::reset_profiles(std::vector<stream_profile> list) {
    resolution_texts.clear();
    rate_texts_by_stream.clear();
    shared_rate_texts.clear();
    format_names_by_stream.clear();
    enabled_streams.clear();
    previous_enabled_streams.clear();
    stream_names.clear();
    selection = {};
    last_good_selection = {};
    resolution_values.clear();
    rate_values_by_stream.clear();
    shared_rate_values.clear();
    single_rate_list = false;
    format_values_by_stream.clear();
    profiles.clear();
    resolutions_by_type.clear();

    // Reversed on the by-value copy. From here on, back() is the profile the SDK listed first, and
    // where several video profiles are marked default, the one listed earliest is processed last
    // and wins.
    std::reverse(list.begin(), list.end());

    // Starting points for sensors whose profiles are not marked as default; a default video
    // profile replaces both the size and the rate.
    stream_resolution default_resolution{1280, 720};
    int default_rate = 30;
    std::map<int, int> default_format{{0, 0}};

    for (const stream_profile& p : list) {
        const int uid = p.unique_id();
        if (auto vp = video_stream_profile(p)) {
            const stream_resolution r{vp.width(), vp.height()};
            if (p.is_default()) {
                default_resolution = r;
                default_rate = p.fps();
            }
            const std::string text = std::to_string(r.first) + " x " + std::to_string(r.second);
            append_unique(resolution_values, r);
            append_unique(resolution_texts, text);
            append_unique(resolutions_by_type[p.stream_type()], r);
        }
        const int rate = p.fps();
        const std::string rate_text = std::to_string(rate);
        append_unique(rate_values_by_stream[uid], rate);
        append_unique(shared_rate_values, rate);
        append_unique(rate_texts_by_stream[uid], rate_text);
        append_unique(shared_rate_texts, rate_text);
        stream_names[uid] = p.stream_name();
        append_unique(format_names_by_stream[uid], std::string(kv2_format_to_string(p.format())));
        append_unique(format_values_by_stream[uid], static_cast<int>(p.format()));
        if (p.is_default()) {
            enabled_streams[uid] = true;
            default_format[uid] = p.format();
        }
        profiles.push_back(p);
    }

    const bool any_enabled =
        std::any_of(enabled_streams.begin(), enabled_streams.end(), [](const auto& e) { return e.second; });
    // With no default profile, the stream of the SDK's first profile is enabled, so a non-empty
    // list always leaves one stream on.
    if (!any_enabled && !list.empty()) enabled_streams[list.back().unique_id()] = true;

    // Values and texts are sorted as pairs of lists, because the selection indices set below are
    // used for both.
    for (auto& [uid, rates] : rate_values_by_stream) sort_together(rates, rate_texts_by_stream[uid]);
    sort_together(shared_rate_values, shared_rate_texts);
    for (auto& entry : resolutions_by_type) std::sort(entry.second.begin(), entry.second.end());
    sort_together(resolution_values, resolution_texts);

    // Decides whether one shared rate index or an index per stream is filled in below. It needs
    // the sorted lists.
    single_rate_list = has_common_rate();

    if (single_rate_list) {
        const int i = index_of(shared_rate_values, default_rate);
        if (i >= 0) selection.shared_rate_index = i;
    } else {
        for (const auto& [uid, rates] : rate_values_by_stream) {
            const int i = index_of(rates, default_rate);
            if (i >= 0) {
                selection.rate_index_by_stream[uid] = i;
                break;
            }
        }
    }

    for (const auto& [uid, formats] : format_values_by_stream) {
        auto it = default_format.find(uid);
        // A stream without a default profile looks for format value 0. If the stream does not
        // offer that value, no format index is stored for it.
        if (it == default_format.end()) it = default_format.emplace(uid, 0).first;
        const int i = index_of(formats, it->second);
        if (i >= 0) selection.format_index_by_stream[uid] = i;
    }

    if (supports_per_type_resolutions()) {
        selection.per_type_resolutions = true;
        // Each type first gets the default size even if it does not offer it;
        // fall_back_to_supported_selection then replaces sizes while the selection is unsupported.
        for (const auto& entry : resolutions_by_type) selection.resolution_by_type[entry.first] = default_resolution;
    } else {
        // If the default size is missing, the largest is taken, comparing width first and then
        // height: from 640 x 480 and 848 x 480 it picks index 1. With no video profiles the index
        // stays -1.
        int i = index_of(resolution_values, default_resolution);
        if (i < 0 && !resolution_values.empty())
            i = static_cast<int>(std::max_element(resolution_values.begin(), resolution_values.end()) -
                                 resolution_values.begin());
        selection.resolution_index = i;
    }

    fall_back_to_supported_selection();
    // Recorded after the fallback, so that the stored copy is the adjusted selection and not the
    // raw defaults.
    last_good_selection = selection;
}

// Lowers the resolution until is_selection_supported accepts the selection as a whole. It relies
// on the ascending order made by reset_profiles, so going down the index means going to smaller
// sizes.
void subdevice_model::fall_back_to_supported_selection() {
    if (!selection.per_type_resolutions) {
        while (selection.resolution_index >= 0 && !is_selection_supported()) --selection.resolution_index;
        // With one shared resolution the index may end at -1, when no entry is supported. Readers
        // of resolution_index must allow for that.
        return;
    }
    for (auto& [type, chosen] : selection.resolution_by_type) {
        // The check covers the whole selection, not just this type, so once one change makes it
        // valid the remaining types keep their sizes.
        if (is_selection_supported()) continue;
        const std::vector<stream_resolution>& options = resolutions_by_type[type];
        // Not reached from reset_profiles, which takes the types from resolutions_by_type, where
        // each entry holds at least one size.
        if (options.empty()) throw std::runtime_error("Multiple Resolution Issue, please check your requested resolution");
        // Counts down with an unsigned index: for three sizes it visits 2, 1 and 0 and then stops
        // without wrapping. If none fits, the type is left at its smallest size and the next type
        // is tried.
        for (size_t i = options.size(); i-- > 0;) {
            chosen = options[i];
            if (is_selection_supported()) break;
        }
    }
}

// Streams with an empty list are passed over, and with no lists at all the result is true. The
// rate looked up is the front of the first non-empty list, its lowest, as reset_profiles sorts
// before calling.
bool subdevice_model::has_common_rate() const {
    const std::vector<int>* first = nullptr;
    for (const auto& entry : rate_values_by_stream) {
        if (entry.second.empty()) continue;
        if (!first) {
            first = &entry.second;
            continue;
        }
        if (index_of(entry.second, first->front()) < 0) return false;
    }
    return true;
}

// Creates a model per option the sensor lists, then subscribes to changes. Failures go to the
// notification log, not to the error argument, and a failure in the first part returns before
// subscribing.
void subdevice_model::build_option_models(const std::string& label, std::atomic<bool>* options_changed,
                                          std::string& /*error*/) {
    auto warn = [this](const std::exception& e) {
        if (viewer.notifications) viewer.notifications->add_log(e.what(), 2);
    };
    try {
        options_list list = get_options_list(*sensor);
        const int n = list.size();
        for (int i = 0; i < n; ++i) {
            std::shared_ptr<const kv2_option_value> value = list.value_at(i);
            option_model model = create_option_model(value, label, this, sensor, options_changed);
            // Taken after the model has been created, so the lock is held just for the map change.
            // on_options_changed takes the same lock before it searches the map.
            std::lock_guard<std::mutex> lock(option_models_lock);
            // Replaces a model that already exists, which is what makes a rebuild possible. Models
            // of options the sensor no longer lists stay in the map.
            option_models.insert_or_assign(static_cast<int>(value->id), std::move(model));
        }
    } catch (const std::exception& e) {
        warn(e);
        return;
    }
    try {
        // Subscribed after the map is filled, so the first report can find its model. The callback
        // captures this; the destructor replaces it.
        kv2::on_options_changed(*sensor, [this](const options_list& l) { on_options_changed(l); });
    } catch (const std::exception& e) {
        warn(e);
    }
}

void subdevice_model::rebuild_option_models() {
    std::string scratch;
    build_option_models(options_label, &options_stale, scratch);
}

uint64_t subdevice_model::count_visible_options() const {
    uint64_t n = 0;
    for (const auto& [id, model] : option_models)
        if (model.supported && !viewer.skipped_options.count(id)) ++n;
    return n;
}

// Makes the selection follow a given list of profiles. An empty list changes nothing, and a
// format, size or rate that is not among the known choices keeps its previous index.
void subdevice_model::apply_profiles_to_selection(std::vector<stream_profile> list) {
    if (list.empty()) return;
    // Streams missing from the list end up disabled, but their entries remain.
    for (auto& entry : enabled_streams) entry.second = false;
    for (const stream_profile& p : list) {
        const int uid = p.unique_id();
        enabled_streams[uid] = true;
        const int f = index_of(format_values_by_stream[uid], static_cast<int>(p.format()));
        if (f >= 0) selection.format_index_by_stream[uid] = f;
        if (auto vp = video_stream_profile(p)) {
            const stream_resolution r{vp.width(), vp.height()};
            if (selection.per_type_resolutions) {
                const int i = index_of(resolutions_by_type[p.stream_type()], r);
                if (i >= 0) selection.resolution_by_type[p.stream_type()] = r;
            } else {
                const int i = index_of(resolution_values, r);
                if (i >= 0) selection.resolution_index = i;
            }
        }
        // One index serves all streams here, so with differing rates the last profile whose rate
        // is known decides.
        const int rate = index_of(shared_rate_values, p.fps());
        if (rate >= 0) selection.shared_rate_index = rate;
    }
    // The applied state becomes the one to return to, without a call to is_selection_supported.
    last_good_selection = selection;
    previous_enabled_streams = enabled_streams;
}

bool subdevice_model::supports_per_type_resolutions() const {
    if (!device.supports(info_product_line) || !sensor->supports(info_name)) return false;
    return info_equals(device, info_product_line, "Dravo") && info_equals(*sensor, info_name, "Stereo Module");
}

bool subdevice_model::is_dravo_f5_1280x800_depth() const {
    if (info_or_empty(device, info_name).find("Dravo-F5") == std::string::npos) return false;
    const int i = selection.resolution_index;
    if (i <= 0 || i >= static_cast<int>(resolution_values.size())) return false;
    if (resolution_values[i] != stream_resolution{1280, 800}) return false;
    for (const auto& [uid, on] : enabled_streams) {
        if (!on) continue;
        auto fi = selection.format_index_by_stream.find(uid);
        auto fv = format_values_by_stream.find(uid);
        if (fi == selection.format_index_by_stream.end() || fv == format_values_by_stream.end()) continue;
        if (fi->second >= 0 && fi->second < static_cast<int>(fv->second.size()) && fv->second[fi->second] == 1)
            return true;
    }
    return false;
}

// One enabled stream is enough. The stored index is turned back into a format value: index 2 in
// the list {1, 5, 10} gives 10 and so true. Streams without an index or a format list are passed
// over.
bool subdevice_model::uses_format10_on_0b5b() const {
    if (!info_equals(device, info_product_id, "0B5B")) return false;
    for (const auto& [uid, on] : enabled_streams) {
        if (!on) continue;
        auto fi = selection.format_index_by_stream.find(uid);
        auto fv = format_values_by_stream.find(uid);
        if (fi == selection.format_index_by_stream.end() || fv == format_values_by_stream.end()) continue;
        if (fi->second >= 0 && fi->second < static_cast<int>(fv->second.size()) && fv->second[fi->second] == 10)
            return true;
    }
    return false;
}

// True when `second` is the later version, so the minimum goes first. Equal versions give false,
// as does an empty text, which means an unknown version does not pass.
bool is_newer_version(const std::string& first, const std::string& second) {
    if (first.empty() || second.empty()) return false;
    return sw_update::version(first) < sw_update::version(second);
}

bool subdevice_model::supports_self_calibration() const {
    if (sensor->is<depth_sensor>() && info_equals(*sensor, info_product_line, "Arvo") &&
        sensor->supports(info_firmware) && is_newer_version("05.11.12.0", info_or_empty(*sensor, info_firmware)))
        return true;
    return info_equals(*sensor, info_product_line, "Dravo") && info_equals(*sensor, info_name, "Stereo Module");
}

// The constructor reads filters_enabled under exactly this key. It is built from the names the
// device and sensor report, so two cameras with the same names share the setting.
std::string subdevice_model::settings_key_base() const {
    return "viewer_model.post_processing." + info_or_empty(device, info_name) + "." + info_or_empty(*sensor, info_name);
}

// The pointers refer to the strings inside `texts`. They are valid only while that vector lives
// unchanged, so a temporary must not be passed if the result is kept.
std::vector<const char*> to_c_string_list(const std::vector<std::string>& texts) {
    std::vector<const char*> res;
    res.reserve(texts.size());
    for (const std::string& t : texts) res.push_back(t.c_str());
    return res;
}

}  // namespace kv2
