#pragma once
// What a stream profile knows of the device it belongs to: the geometry
// between the device's viewpoints, as the device reports it.
#include <korvane2/kv2_types.h>

namespace kv2sim {

// The physical viewpoints of a device, between which extrinsics are known.
enum class viewpoint { none = -1, left = 0, right = 1, color = 2, motion = 3 };

class device_geometry {
public:
    virtual ~device_geometry() = default;
    // Extrinsics from one viewpoint of the device to another.
    virtual kv2_extrinsics reported_extrinsics(viewpoint from, viewpoint to) const = 0;
    // Distance between the stereo imagers in metres.
    virtual double baseline() const = 0;
};

}  // namespace kv2sim
