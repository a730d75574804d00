#pragma once
// Stream profiles: one stream of a sensor at one format, size and rate.
#include <korvane2/kv2_types.h>

#include <memory>
#include <string>
#include <vector>

#include "device_geometry.h"
#include "live_counters.h"

namespace kv2sim {
class sim_sensor;

int next_unique_id();
}  // namespace kv2sim

struct kv2_stream_profile : std::enable_shared_from_this<kv2_stream_profile> {
    kv2_stream stream = KV2_STREAM_ANY;
    kv2_format format = KV2_FORMAT_ANY;
    int index = 0;
    int unique_id = 0;
    int fps = 0;
    bool is_default = false;
    bool is_video = false;
    bool is_motion = false;
    int width = 0, height = 0;
    kv2_intrinsics intrinsics{};
    kv2_motion_device_intrinsic motion_intrinsics{};
    std::string name;
    kv2sim::viewpoint view = kv2sim::viewpoint::none;
    std::weak_ptr<const kv2sim::device_geometry> device;
    std::weak_ptr<kv2sim::sim_sensor> sensor;
    bool clone = false;
    kv2sim::counted_object<KV2_TEST_OBJECT_STREAM_PROFILE> live_;

    // A copy with a new unique id, for frames a processing block makes.
    std::shared_ptr<kv2_stream_profile> derive(kv2_stream stream, int index, kv2_format format) const;
};

struct kv2_stream_profile_list : kv2sim::counted<KV2_TEST_HANDLE_PROFILE_LIST> {
    std::vector<std::shared_ptr<kv2_stream_profile>> profiles;
};

namespace kv2sim {
// Bits per pixel of a pixel format (0 for formats without pixels).
int bits_per_pixel(kv2_format format);
// Intrinsics scaled from one resolution to another, keeping the field of view
// of the rows and cropping the columns around the centre.
kv2_intrinsics rescale(const kv2_intrinsics& in, int width, int height);
}  // namespace kv2sim
