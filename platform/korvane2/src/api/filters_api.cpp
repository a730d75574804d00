// The filters' C API and the processing blocks each sensor recommends.
#include "api_export.h"
#include "api_guard.h"
#include "device.h"
#include "filter_support.h"
#include "sensor.h"

// Turns C calls into processing block handles, either one at a time through the kv2_create_
// functions or from the list recommended for a connected sensor. A list holds its blocks as
// shared_ptrs in running order; the caller reads the count, takes handles by index and deletes the
// list when done. The blocks themselves come from the make_ factories. Calls that can fail run
// their work inside KV2_GUARD, which is given the value to return on an error.
struct kv2_processing_block_list : kv2sim::counted<KV2_TEST_HANDLE_PROCESSING_BLOCK_LIST> {
    std::vector<std::shared_ptr<kv2sim::processing_block_impl>> blocks;
};

namespace kv2sim {

namespace {

// The post-processing chain of a sensor's frames, in the order it runs. Each
// call makes new blocks, so two users never share a filter's history.
std::vector<std::shared_ptr<processing_block_impl>> recommended_for(const sim_sensor& s) {
    // Depth is tested first, so a sensor that extends to both kinds gets the depth chain. The two
    // disparity transforms are a pair: the one made with true must stay ahead of the spatial,
    // temporal and hole filling filters, and the one made with false after them.
    if (s.is_extendable_to(KV2_EXTENSION_DEPTH_SENSOR))
        return {make_decimation_filter(),      make_hdr_merge(),          make_sequence_id_filter(),
                make_threshold_filter(),       make_disparity_transform(true), make_spatial_filter(),
                make_temporal_filter(),        make_hole_filling_filter(), make_disparity_transform(false),
                make_rotation_filter()};
    if (s.is_extendable_to(KV2_EXTENSION_COLOR_SENSOR))
        return {make_format_decoder(KV2_FORMAT_RGB8), make_decimation_filter(), make_rotation_filter()};
    // A sensor of neither kind gets an empty list, not an error: its count is 0 and every index is
    // refused.
    return {};
}

sim_sensor& connected_sensor(const kv2_sensor* s) {
    auto& sensor = *require(s, "sensor").sensor;
    auto dev = sensor.device();
    // The device pointer can be null as well as unplugged, so both are tested before the sensor is
    // handed on.
    if (!dev || !dev->connected()) throw_disconnected("the sensor's device is disconnected");
    return sensor;
}

const kv2_processing_block_list& blocks_of(const kv2_processing_block_list* l) { return require(l, "list"); }

// Takes the factory uncalled, so one without parameters can be passed by name, while one with an
// argument needs a lambda around it.
template <class Make>
kv2_processing_block* new_block(Make make) {
    return new kv2_processing_block(make());
}

}  // namespace

}  // namespace kv2sim

extern "C" {

KV2_API kv2_processing_block_list* kv2_get_recommended_processing_blocks(kv2_sensor* sensor, kv2_error** error) {
    KV2_ENTRY(sensor);
    return KV2_GUARD(error, nullptr, [&] {
        auto* l = new kv2_processing_block_list;
        l->blocks = kv2sim::recommended_for(kv2sim::connected_sensor(sensor));
        return l;
    });
}

KV2_API int kv2_get_recommended_processing_blocks_count(const kv2_processing_block_list* list, kv2_error** error) {
    KV2_ENTRY(list);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(kv2sim::blocks_of(list).blocks.size()); });
}

KV2_API kv2_processing_block* kv2_get_processing_block(const kv2_processing_block_list* list, int index,
                                                       kv2_error** error) {
    KV2_ENTRY(list, index);
    return KV2_GUARD(error, nullptr, [&] {
        const auto& l = kv2sim::blocks_of(list);
        // With three blocks, indexes 0 to 2 pass, while -1 and 3 raise an error.
        if (index < 0 || static_cast<size_t>(index) >= l.blocks.size()) kv2sim::throw_invalid_value("index out of range");
        // The handle is built from the list's own shared_ptr, not from a new make_ call as in the
        // kv2_create_ functions. The handle is a separate object from the list.
        return new kv2_processing_block(l.blocks[index]);
    });
}

// There is no error argument and no guard here; deleting a null list does nothing.
KV2_API void kv2_delete_recommended_processing_blocks(kv2_processing_block_list* list) {
    KV2_COUNT_CALL();
    delete list;
}

KV2_API kv2_processing_block* kv2_create_decimation_filter_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::new_block(kv2sim::make_decimation_filter); });
}

KV2_API kv2_processing_block* kv2_create_threshold_filter_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::new_block(kv2sim::make_threshold_filter); });
}

KV2_API kv2_processing_block* kv2_create_spatial_filter_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::new_block(kv2sim::make_spatial_filter); });
}

KV2_API kv2_processing_block* kv2_create_temporal_filter_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::new_block(kv2sim::make_temporal_filter); });
}

KV2_API kv2_processing_block* kv2_create_hole_filling_filter_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::new_block(kv2sim::make_hole_filling_filter); });
}

KV2_API kv2_processing_block* kv2_create_sequence_id_filter_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::new_block(kv2sim::make_sequence_id_filter); });
}

KV2_API kv2_processing_block* kv2_create_hdr_merge_processing_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::new_block(kv2sim::make_hdr_merge); });
}

KV2_API kv2_processing_block* kv2_create_rotation_filter_block(kv2_error** error) {
    KV2_ENTRY();
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::new_block(kv2sim::make_rotation_filter); });
}

KV2_API kv2_processing_block* kv2_create_yuv_decoder_block(kv2_format target_format, kv2_error** error) {
    KV2_ENTRY(target_format);
    return KV2_GUARD(error, nullptr, [&] {
        // The lambda carries target_format, since new_block calls its factory with no arguments.
        return kv2sim::new_block([&] { return kv2sim::make_format_decoder(target_format); });
    });
}

}
