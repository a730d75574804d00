// The footer's reflectivity readout of a depth or infrared tile.
#include "viewer/blocks/reflectivity.h"
#include "viewer/core/stream_model.h"

#include <cmath>
#include <stdexcept>

namespace kv2 {

namespace {

constexpr auto option_noise_estimate = static_cast<kv2_option>(83);
constexpr auto extension_max_usable_range = static_cast<kv2_extension>(53);

// Uids are walked in ascending order, so the lowest matching one wins. The pointer leads into the
// map and holds only while that entry stays.
stream_model* first_view_of(std::map<int, stream_model>& streams, int type) {
    for (auto& [uid, view] : streams)
        if (view.last_profile && view.last_profile.stream_type() == type) return &view;
    return nullptr;
}

}  // namespace

// Adds one sample per call and appends the readout to text. False means nothing was appended,
// because a stream or the usable range extension is missing; SDK errors raised before the try
// reach the caller.
bool stream_model::draw_reflectivity(int x, int y, const depth_sensor& sensor, std::map<int, stream_model>& streams,
                                     std::ostringstream& text, bool same_line) {
    if (!reflectivity_estimator) reflectivity_estimator = std::make_shared<reflectivity>();
    // Samples belong to one pixel, so moving to another starts the history and the collected
    // results afresh.
    if (x != reflectivity_pixel_x || y != reflectivity_pixel_y) {
        reflectivity_estimator->reset_history();
        reflectivity_stable.clear();
        reflectivity_pixel_x = x;
        reflectivity_pixel_y = y;
    }
    stream_model* ir = first_view_of(streams, KV2_STREAM_INFRARED);
    stream_model* depth = first_view_of(streams, KV2_STREAM_DEPTH);
    if (!ir || !depth) return false;
    float depth_value = 0, ir_value = 0;
    depth->texture->pick_value(x, y, depth_value);
    ir->texture->pick_value(x, y, ir_value);
    reflectivity_estimator->add_depth_sample(depth_value, x, y);

    const float noise = sensor.get_option(option_noise_estimate);
    kv2_error* e = nullptr;
    const int extends = kv2_is_sensor_extendable_to(sensor.get().get(), extension_max_usable_range, &e);
    error::handle(e);
    if (extends <= 0) return false;
    const float range = kv2_get_max_usable_depth_range(sensor.get().get(), &e);
    error::handle(e);

    std::string shown = "N/A";
    // Errors from the estimator end as "N/A" and not as a failed draw.
    try {
        if (reflectivity_estimator->is_history_full()) {
            const float r = reflectivity_estimator->get_reflectivity(noise, range, ir_value);
            reflectivity_stable.add(r);
            // A result of 0.437 reads 44%.
            const float percent = std::round(reflectivity_stable.get(0.75f) * 100);
            std::ostringstream p;
            p << percent << "%";
            shown = p.str();
        } else {
            // One dot for each full seventh of the history: a ratio of 0.5 gives 3 dots.
            shown = "calculating..." +
                    std::string(static_cast<size_t>(reflectivity_estimator->get_samples_ratio() * 7), '.');
        }
    } catch (const std::exception&) {
        shown = "N/A";
    }
    text << (same_line ? ", Reflectivity: " : "\nReflectivity: ") << shown;
    return true;
}

}  // namespace kv2
