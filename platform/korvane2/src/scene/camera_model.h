#pragma once
// The geometry of one simulated camera of the series, kept in one place:
// every imager's intrinsics at its native resolution and its pose in the
// frame of the left imager (which is also the depth stream's frame), both as
// the camera reports them (its calibration) and as they really are (what the
// images are rendered with). The two differ only by the rotation error that a
// description may give the right imager.
#include <vector>

#include <korvane2/kv2_types.h>

#include "geometry.h"
#include "stream_profile.h"

namespace kv2sim {

struct imager {
    kv2_intrinsics native{};   // at native_width x native_height
    mat3 rotation;             // reported: p_left = rotation * p_imager + position
    vec3 position;             // metres
    mat3 true_rotation;        // actual pose used to render
    vec3 true_position;
    // Stereo imagers: rectified stream ray to the direction in the imager's
    // true frame; the identity until the camera follows a rectification (the
    // tables in flash, or an intermediate one the firmware was given).
    mat3 stream_rotation;
};

class camera_model {
public:
    // A camera with the series' optics and a stereo baseline in metres.
    static camera_model series(double baseline_m);

    const imager& of(viewpoint v) const;
    imager& of(viewpoint v);

    // The stereo imagers are calibrated at 1280 x 800, the native 1280 x 720
    // being its central band.
    static constexpr int kStereoCalibrationHeight = 800;
    // Intrinsics of a stereo imager at the calibration size.
    kv2_intrinsics stereo_calibration(viewpoint v) const;
    // Intrinsics a stream of this viewpoint reports (and is rendered with)
    // at a resolution.
    kv2_intrinsics intrinsics(viewpoint v, int width, int height) const;
    // Reported transform from the frame of `from` to that of `to`.
    kv2_extrinsics reported_extrinsics(viewpoint from, viewpoint to) const;
    // Turns the right imager by these angles (degrees, about x, y, z) against
    // its reported pose.
    void set_right_rotation_error(double rx_deg, double ry_deg, double rz_deg);
    // The same for the colour imager.
    void set_color_rotation_error(double rx_deg, double ry_deg, double rz_deg);

    // The stereo streams follow an intermediate rectification: the left and
    // right stream rotations (rectified to imager frame, row-major) and the
    // rectified intrinsics of the size nearest to them.
    void set_stream_rectification(const mat3& left, const mat3& right, const kv2_intrinsics& rectified);
    bool stream_rectified() const { return rectified_; }
    // The stereo streams follow the rectification of calibration tables:
    // the left and right rectified-ray-to-imager transforms, the baseline
    // (metres) that depth is computed with, and the rectified intrinsics the
    // tables give each stream size (sizes they do not list keep the
    // imagers' own).
    void set_table_rectification(const mat3& left, const mat3& right, double baseline_m,
                                 std::vector<kv2_intrinsics> rectified);

    // The baseline depth is computed with: the tables' once followed.
    double depth_baseline() const { return depth_baseline_ > 0 ? depth_baseline_ : baseline_; }

    double baseline() const { return baseline_; }
    vec3 emitter() const { return emitter_; }

private:
    imager left_, right_, color_, motion_;
    double baseline_ = 0.05;
    double depth_baseline_ = 0;
    bool rectified_ = false;
    kv2_intrinsics rectified_intrinsics_{};
    std::vector<kv2_intrinsics> table_intrinsics_;
    vec3 emitter_;
};

}  // namespace kv2sim
