#pragma once
// Filters that run inside the camera: each is an options owner whose option
// 105 switches it on. The Ethernet members (product line Ulvor) have an
// embedded decimation and an embedded temporal filter on their depth sensor.
#include <korvane2/kv2_types.h>

#include <memory>
#include <mutex>
#include <vector>

#include "filter_support.h"
#include "image_synthesis.h"
#include "live_counters.h"
#include "option_set.h"

namespace kv2sim {

class sim_sensor;

class embedded_filter_impl {
public:
    explicit embedded_filter_impl(kv2_embedded_filter_type type);
    kv2_embedded_filter_type type() const { return type_; }
    option_set& options() { return options_; }
    bool enabled() const { return options_.get(KV2_OPTION_EMBEDDED_FILTER_ENABLED) != 0; }

    // What the filter keeps between frames of the sensor's thread.
    struct state {
        std::mutex mutex;
        temporal_state temporal;
        int profile = 0;
        unsigned long long number = 0;
        clean_image capture;  // the full-size image that the decimation shrinks
    };
    state& history() { return state_; }

private:
    kv2_embedded_filter_type type_;
    option_set options_;
    state state_;
};

// The embedded filters of a sensor (the same objects for every caller).
std::vector<std::shared_ptr<embedded_filter_impl>> embedded_filters_of(const sim_sensor& s);

// Depth of profile `p` as the camera sends it: synthesised through `layers`
// and `clean`, or, with the embedded decimation on at 640 x 360, captured at
// 1280 x 720 and shrunk by the median of each 2 x 2 block; then smoothed by
// the embedded temporal filter when it is on.
void synthesize_camera_depth(const sim_sensor& s, const kv2_stream_profile& p,
                             const std::shared_ptr<const view_layers>& layers, const depth_params& dp,
                             clean_image& clean, kv2_frame& f);

}  // namespace kv2sim

struct kv2_embedded_filter : kv2_options, kv2sim::counted<KV2_TEST_HANDLE_EMBEDDED_FILTER> {
    explicit kv2_embedded_filter(std::shared_ptr<kv2sim::embedded_filter_impl> f)
        : kv2_options(&f->options()), filter(std::move(f)) {}
    std::shared_ptr<kv2sim::embedded_filter_impl> filter;
};

struct kv2_embedded_filter_list : kv2sim::counted<KV2_TEST_HANDLE_EMBEDDED_FILTER_LIST> {
    std::vector<std::shared_ptr<kv2sim::embedded_filter_impl>> filters;
};
