/*
 * Keeps the filters of each sensor in one process-wide registry, applies them while a depth frame
 * is made, and hands them out through the C functions. A handle and the frame path share the same
 * filter objects, so an option changed through a handle is what synthesize_camera_depth reads for
 * later frames. The registry's mutex is held just for the lookup; the work on a frame runs under
 * the mutex in the filter's own state.
 */
#include "embedded_filters.h"

#include <map>

#include "api_export.h"
#include "api_guard.h"
#include "device.h"
#include "filter_support.h"
#include "sensor.h"

namespace kv2sim {

// A type other than decimation gets the temporal options. The magnitude's range is 2 to 2: it
// reports the factor that synthesize_camera_depth passes as a fixed 2.
embedded_filter_impl::embedded_filter_impl(kv2_embedded_filter_type type) : type_(type) {
    options_.add({KV2_OPTION_EMBEDDED_FILTER_ENABLED, 0, 1, 1, 0, "Enable the filter inside the camera"});
    if (type == KV2_EMBEDDED_FILTER_TYPE_DECIMATION) {
        options_.add({KV2_OPTION_FILTER_MAGNITUDE, 2, 2, 0, 2,
                      "Decimation magnitude of the camera: 1280 x 720 is captured and 640 x 360 sent", true});
    } else {
        add_temporal_filter_options(options_);
    }
}

namespace {

// The mutex guards the map and not the filters, whose frame history has its own lock.
struct registry {
    std::mutex mutex;
    // Keyed by sensor; the weak reference tells a sensor that ended from a
    // new one at the same address.
    std::map<const sim_sensor*, std::pair<std::weak_ptr<const sim_sensor>,
                                          std::vector<std::shared_ptr<embedded_filter_impl>>>> filters;
};

// Never deleted, so that a thread or a static destructor still running at process exit finds it
// intact.
registry& the_registry() {
    static registry* r = new registry;
    return *r;
}

bool has_embedded_filters(const sim_sensor& s) {
    auto dev = s.device();
    return dev && dev->product_line() == KV2_PRODUCT_LINE_ULVOR && s.is_extendable_to(KV2_EXTENSION_DEPTH_SENSOR);
}

}  // namespace

// Makes the filters at the first call for a sensor and returns copies of the shared pointers, so a
// caller can go on using them after the lock is released.
std::vector<std::shared_ptr<embedded_filter_impl>> embedded_filters_of(const sim_sensor& s) {
    auto& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Dropping ended sensors has to come before the lookup: a new sensor allocated at an old
    // address would otherwise inherit the old one's options and history.
    for (auto it = r.filters.begin(); it != r.filters.end();)
        it = it->second.first.expired() ? r.filters.erase(it) : std::next(it);
    auto it = r.filters.find(&s);
    if (it != r.filters.end()) return it->second.second;
    std::vector<std::shared_ptr<embedded_filter_impl>> made;
    if (has_embedded_filters(s)) {
        made.push_back(std::make_shared<embedded_filter_impl>(KV2_EMBEDDED_FILTER_TYPE_DECIMATION));
        made.push_back(std::make_shared<embedded_filter_impl>(KV2_EMBEDDED_FILTER_TYPE_TEMPORAL));
    }
    // The sensor must be owned by a shared_ptr; if not, the weak reference is expired from the
    // start and the next call makes new filters. An empty list is stored as well.
    r.filters[&s] = {s.weak_from_this(), made};
    return made;
}

namespace {

// Null stands both for a sensor without this filter and for a filter that is switched off.
std::shared_ptr<embedded_filter_impl> enabled_filter(const std::vector<std::shared_ptr<embedded_filter_impl>>& fs,
                                                     kv2_embedded_filter_type type) {
    for (const auto& f : fs)
        if (f->type() == type && f->enabled()) return f;
    return nullptr;
}

constexpr int kCaptureWidth = 1280, kCaptureHeight = 720;

}  // namespace

void synthesize_camera_depth(const sim_sensor& s, const kv2_stream_profile& p,
                             const std::shared_ptr<const view_layers>& layers, const depth_params& dp,
                             clean_image& clean, kv2_frame& f) {
    const auto filters = embedded_filters_of(s);
    auto decimation = enabled_filter(filters, KV2_EMBEDDED_FILTER_TYPE_DECIMATION);
    auto temporal = enabled_filter(filters, KV2_EMBEDDED_FILTER_TYPE_TEMPORAL);
    auto dev = s.device();
    // Only a 640 x 360 profile is decimated. With another size the enabled filter has no effect
    // and the depth is synthesised directly.
    if (decimation && dev && p.width * 2 == kCaptureWidth && p.height * 2 == kCaptureHeight) {
        auto& st = decimation->history();
        std::lock_guard<std::mutex> lock(st.mutex);
        depth_params full = dp;
        // The focal length in pixels depends on the image width, so the one in dp, meant for the
        // small profile, does not fit the capture.
        full.fx = dev->model().intrinsics(p.view, kCaptureWidth, kCaptureHeight).fx;
        kv2_frame big;
        big.width = kCaptureWidth;
        big.height = kCaptureHeight;
        big.bpp = 16;
        // Two bytes per 16-bit pixel: a row of 2560 bytes and a buffer of 1843200.
        big.stride = kCaptureWidth * 2;
        big.data.resize(static_cast<size_t>(big.stride) * big.height);
        synthesize_depth(dev->layers(p.view, kCaptureWidth, kCaptureHeight), full, st.capture, big.data.data(),
                         big.stride);
        std::vector<float> small;
        int w, h;
        decimate_depth_median(read_depth(big), big.width, big.height, 2, small, w, h);
        write_depth(f, small);
    } else {
        // The caller must have sized the frame's buffer and set its stride. The clean image is the
        // caller's too, while the branch above uses the filter's own because its size differs.
        synthesize_depth(layers, dp, clean, f.data.data(), f.stride);
    }
    if (!temporal) return;
    auto& st = temporal->history();
    std::lock_guard<std::mutex> lock(st.mutex);
    // A new stream starts a new history.
    if (st.profile != p.unique_id || f.number <= st.number) st.temporal.reset();
    // Kept for the comparison with the next frame. A number that does not rise, such as 1 after
    // 300, resets the history even within the same profile.
    st.profile = p.unique_id;
    st.number = f.number;
    // Read again for each frame, so new smoothing values act without a restart of the stream.
    auto& o = temporal->options();
    auto v = read_depth(f);
    st.temporal.apply(v, f.width, f.height, o.get(KV2_OPTION_FILTER_SMOOTH_ALPHA),
                      o.get(KV2_OPTION_FILTER_SMOOTH_DELTA), static_cast<int>(o.get(KV2_OPTION_HOLES_FILL)));
    write_depth(f, v);
}

}  // namespace kv2sim

namespace {

const kv2_embedded_filter_list& list_of(const kv2_embedded_filter_list* l) { return kv2sim::require(l, "list"); }

}  // namespace

extern "C" {

// The caller owns the list and frees it with kv2_delete_embedded_filter_list. A sensor without
// embedded filters yields an empty list, not an error; a disconnected device is an error.
KV2_API kv2_embedded_filter_list* kv2_query_embedded_filters(const kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    return KV2_GUARD(error, nullptr, [&] {
        auto& s = *kv2sim::require(sensor, "sensor").sensor;
        auto dev = s.device();
        if (!dev || !dev->connected()) kv2sim::throw_disconnected("the sensor's device is disconnected");
        auto* l = new kv2_embedded_filter_list;
        l->filters = kv2sim::embedded_filters_of(s);
        return l;
    });
}

KV2_API int kv2_get_embedded_filters_count(const kv2_embedded_filter_list* list, kv2_error** error) {
    KV2_ENTRY(list);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(list_of(list).filters.size()); });
}

// Each call makes a new handle to the same filter, so two handles for one index share options and
// history. The handle holds its own reference and outlives the list.
KV2_API kv2_embedded_filter* kv2_create_embedded_filter(const kv2_embedded_filter_list* list, int index,
                                                        kv2_error** error) {
    KV2_ENTRY(list, index);
    return KV2_GUARD(error, nullptr, [&] {
        const auto& l = list_of(list);
        if (index < 0 || static_cast<size_t>(index) >= l.filters.size()) kv2sim::throw_invalid_value("index out of range");
        return new kv2_embedded_filter(l.filters[index]);
    });
}

// Drops the handle's reference only. The registry keeps the filter, with its option values, while
// the sensor lives.
KV2_API void kv2_delete_embedded_filter(kv2_embedded_filter* filter) {
    KV2_COUNT_CALL();
    delete filter;
}

KV2_API void kv2_delete_embedded_filter_list(kv2_embedded_filter_list* list) {
    KV2_COUNT_CALL();
    delete list;
}

KV2_API kv2_embedded_filter_type kv2_get_embedded_filter_type(const kv2_embedded_filter* filter, kv2_error** error) {
    KV2_ENTRY(filter);
    // An error returns the COUNT value, which is not the type of a filter.
    return KV2_GUARD(error, KV2_EMBEDDED_FILTER_TYPE_COUNT,
                     [&] { return kv2sim::require(filter, "filter").filter->type(); });
}

}
