/*
 * Builds the fixed optics and poses of a simulated camera and answers which intrinsics and
 * transforms its streams report. Each imager carries a reported pose and a true one: series()
 * makes them equal, and the rotation-error setters then change only the true rotation.
 * Rectification setters store stream rotations and intrinsics, which intrinsics() prefers over
 * values derived from the native optics.
 */
#include "camera_model.h"

#include <algorithm>
#include <stdexcept>

namespace kv2sim {

namespace {

kv2_intrinsics pinhole(int w, int h, float fx, float fy, float ppx, float ppy) {
    kv2_intrinsics i{};
    i.width = w;
    i.height = h;
    i.fx = fx;
    i.fy = fy;
    i.ppx = ppx;
    i.ppy = ppy;
    i.model = KV2_DISTORTION_NONE;
    return i;
}

}  // namespace

camera_model camera_model::series(double baseline_m) {
    camera_model m;
    m.baseline_ = baseline_m;
    // Rectified stereo imagers: 1280 x 720 native, about 90 x 59 degrees.
    m.left_.native = pinhole(1280, 720, 643.2f, 643.2f, 641.7f, 358.4f);
    m.right_.native = m.left_.native;
    m.right_.position = {baseline_m, 0, 0};
    // Colour imager 15 mm beside the left one, about 70 x 43 degrees.
    m.color_.native = pinhole(1280, 720, 912.4f, 911.8f, 639.3f, 362.8f);
    m.color_.position = {0.0148, 0.0001, 0.0003};
    m.color_.rotation = rotation_xyz(radians(0.05), radians(-0.08), radians(0.03));
    m.motion_.position = {-0.0056, -0.0051, -0.0117};
    // Copies the reported poses into the true ones, so it must follow every pose assignment above.
    for (imager* i : {&m.left_, &m.right_, &m.color_, &m.motion_}) {
        i->true_rotation = i->rotation;
        i->true_position = i->position;
    }
    m.emitter_ = {baseline_m / 2, 0.0, 0.0};
    return m;
}

// Throws for a viewpoint without an imager, such as none.
const imager& camera_model::of(viewpoint v) const {
    switch (v) {
    case viewpoint::left: return left_;
    case viewpoint::right: return right_;
    case viewpoint::color: return color_;
    case viewpoint::motion: return motion_;
    default: throw std::invalid_argument("no such viewpoint");
    }
}

imager& camera_model::of(viewpoint v) { return const_cast<imager&>(static_cast<const camera_model*>(this)->of(v)); }

kv2_intrinsics camera_model::stereo_calibration(viewpoint v) const {
    const kv2_intrinsics& n = of(v).native;
    kv2_intrinsics c = n;
    c.height = kStereoCalibrationHeight;
    // The added rows are split evenly above and below: 358.4 + (800 - 720) / 2 = 398.4.
    c.ppy = n.ppy + static_cast<float>(kStereoCalibrationHeight - n.height) / 2;
    return c;
}

kv2_intrinsics camera_model::intrinsics(viewpoint v, int width, int height) const {
    const auto& n = of(v).native;
    if (v != viewpoint::left && v != viewpoint::right) return rescale(n, width, height);
    // The order sets precedence: an intermediate rectification of exactly this size wins, then a
    // table entry, then the derived values.
    if (rectified_ && width == rectified_intrinsics_.width && height == rectified_intrinsics_.height)
        return rectified_intrinsics_;
    for (const kv2_intrinsics& t : table_intrinsics_)
        if (t.width == width && t.height == height) return t;
    // The stereo streams are rectified images made from the calibration
    // tables: the image of the calibration size scaled to cover the stream
    // size and cropped evenly, as the calibration library reads the tables.
    const kv2_intrinsics c = stereo_calibration(v);
    // The larger ratio makes the image cover the stream. For 640 x 480 the ratios are 0.5 and 0.6,
    // so s is 0.6, the scaled width is 768 and 64 columns are cut from each side; ppx becomes
    // 385.02 - 64 = 321.02.
    const float s = std::max(static_cast<float>(width) / static_cast<float>(c.width),
                             static_cast<float>(height) / static_cast<float>(c.height));
    kv2_intrinsics out = c;
    out.width = width;
    out.height = height;
    out.fx = s * c.fx;
    out.fy = s * c.fy;
    out.ppx = s * c.ppx - (static_cast<float>(c.width) * s - static_cast<float>(width)) / 2;
    out.ppy = s * c.ppy - (static_cast<float>(c.height) * s - static_cast<float>(height)) / 2;
    return out;
}

kv2_extrinsics camera_model::reported_extrinsics(viewpoint from, viewpoint to) const {
    const auto& a = of(from);
    const auto& b = of(to);
    mat3 bt = b.rotation.transposed();
    mat3 r = bt * a.rotation;
    vec3 t = bt * (a.position - b.position);
    kv2_extrinsics e{};
    // The matrix is row-major and the result column-major, hence the swapped indices.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) e.rotation[col * 3 + row] = static_cast<float>(r.m[row * 3 + col]);
    e.translation[0] = static_cast<float>(t.x);
    e.translation[1] = static_cast<float>(t.y);
    e.translation[2] = static_cast<float>(t.z);
    return e;
}

void camera_model::set_right_rotation_error(double rx, double ry, double rz) {
    // Computed from the reported rotation, so a repeated call replaces the earlier error instead
    // of adding to it.
    right_.true_rotation = rotation_xyz(radians(rx), radians(ry), radians(rz)) * right_.rotation;
}

void camera_model::set_stream_rectification(const mat3& left, const mat3& right, const kv2_intrinsics& rectified) {
    left_.stream_rotation = left;
    right_.stream_rotation = right;
    rectified_ = true;
    rectified_intrinsics_ = rectified;
}

void camera_model::set_table_rectification(const mat3& left, const mat3& right, double baseline_m,
                                           std::vector<kv2_intrinsics> rectified) {
    left_.stream_rotation = left;
    right_.stream_rotation = right;
    // baseline_ stays as it was; only depth_baseline() changes, and only if this value is
    // positive.
    depth_baseline_ = baseline_m;
    table_intrinsics_ = std::move(rectified);
}

void camera_model::set_color_rotation_error(double rx, double ry, double rz) {
    color_.true_rotation = rotation_xyz(radians(rx), radians(ry), radians(rz)) * color_.rotation;
}

}  // namespace kv2sim
