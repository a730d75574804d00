/*
 * Keeps a binary stereo calibration table in three copies, factory, flash and active, and works
 * out how far the active one is from the geometry of the streamed images. error_of turns that
 * difference into pixel errors, from which health and reported_depth_mm are computed. realigned,
 * tared and focal_balanced each return a corrected, signed copy and install nothing: a caller
 * passes it to set_active and then calls write_flash to keep it. One mutex guards the copies.
 */
#include "depth_calibration.h"

#include <cmath>
#include <cstring>

#include "api_guard.h"

namespace kv2sim {

namespace {

// Byte offsets. Each matrix is nine floats, 36 bytes, so the four follow one another without gaps:
// 16, 52, 88, 124, and the baseline at 160.
constexpr size_t kLeftIntrinsics = 16, kRightIntrinsics = 52, kLeftRotation = 88, kRightRotation = 124;
constexpr size_t kBaseline = 160, kRectified = 256;
// The position in this list is the index of the table entry, so the {0, 0} places must stay to
// keep later sizes where they are.
constexpr int kCodeSizes[16][2] = {{1920, 1080}, {1280, 720}, {640, 480}, {848, 480}, {640, 360}, {424, 240},
                                   {320, 240},   {480, 270},  {1280, 800}, {960, 540}, {0, 0},     {0, 0},
                                   {640, 400},   {576, 576},  {720, 720}, {1152, 1152}};

// memcpy because an offset need not be aligned for a float. None of these helpers checks at
// against the table size.
float get_f32(const std::vector<uint8_t>& t, size_t at) {
    float v;
    std::memcpy(&v, t.data() + at, 4);
    return v;
}
void put_f32(std::vector<uint8_t>& t, size_t at, double v) {
    const float f = static_cast<float>(v);
    std::memcpy(t.data() + at, &f, 4);
}
void put_u16(std::vector<uint8_t>& t, size_t at, uint16_t v) {
    t[at] = static_cast<uint8_t>(v);
    t[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(std::vector<uint8_t>& t, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) t[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32(const std::vector<uint8_t>& t, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(t[at + i]) << (8 * i);
    return v;
}
uint16_t get_u16(const std::vector<uint8_t>& t, size_t at) {
    return static_cast<uint16_t>(t[at] | (t[at + 1] << 8));
}

mat3 get_mat(const std::vector<uint8_t>& t, size_t at) {
    mat3 m;
    for (int i = 0; i < 9; ++i) m.m[i] = get_f32(t, at + 4 * i);
    return m;
}
void put_mat(std::vector<uint8_t>& t, size_t at, const mat3& m) {
    for (int i = 0; i < 9; ++i) put_f32(t, at + 4 * i, m.m[i]);
}
// Row-major 3 x 3 matrix: fx is element 0, ppx 2, fy 4 and ppy 5. Hence the + 16 for fy and + 20
// for ppy used elsewhere.
void put_intrinsics(std::vector<uint8_t>& t, size_t at, const kv2_intrinsics& k) {
    mat3 m;
    m.m[0] = k.fx;
    m.m[2] = k.ppx;
    m.m[4] = k.fy;
    m.m[5] = k.ppy;
    put_mat(t, at, m);
}

// Small rotation angles (x, y, z) of a rotation near the identity.
vec3 small_angles(const mat3& e) {
    // Half the difference of mirrored elements is the sine part of the rotation, close to the
    // angle itself when small. For 0.01 rad about z, m[3] = 0.01 and m[1] = -0.01, which gives
    // 0.01.
    return {(e.m[7] - e.m[5]) / 2, (e.m[2] - e.m[6]) / 2, (e.m[3] - e.m[1]) / 2};
}

}  // namespace

// The common reflected CRC-32, one bit at a time. Empty input gives 0.
uint32_t depth_calibration::crc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// Covers the bytes from 16 on, not the header, and must run after the last change to them. The
// table must be longer than 16 bytes.
void depth_calibration::sign(std::vector<uint8_t>& table) {
    put_u32(table, 12, crc32(table.data() + 16, table.size() - 16));
}

// true_baseline_m_ and true_fx_ come from the model and serve as the truth that later tables are
// measured against.
depth_calibration::depth_calibration(const camera_model& model)
    : model_(model),
      true_baseline_m_(model.baseline()),
      true_fx_(model.stereo_calibration(viewpoint::right).fx) {
    std::vector<uint8_t> t(kTableSize, 0);
    put_u16(t, 0, kTableVersion);
    put_u16(t, 2, kTableType);
    put_u32(t, 4, static_cast<uint32_t>(kTableSize - 16));
    put_u32(t, 8, 0xD0008000u);
    put_intrinsics(t, kLeftIntrinsics, model.stereo_calibration(viewpoint::left));
    put_intrinsics(t, kRightIntrinsics, model.stereo_calibration(viewpoint::right));
    put_mat(t, kLeftRotation, model.of(viewpoint::left).rotation);
    put_mat(t, kRightRotation, model.of(viewpoint::right).rotation);
    // The table holds millimetres, the model metres: 0.05 becomes 50.
    put_f32(t, kBaseline, model.baseline() * 1000.0);
    for (int n = 0; n < 16; ++n) {
        if (kCodeSizes[n][0] == 0) continue;
        const kv2_intrinsics k = model.intrinsics(viewpoint::left, kCodeSizes[n][0], kCodeSizes[n][1]);
        // Entry 3, for 848 x 480, lands at 256 + 48 = 304. Unused entries stay zero.
        const size_t at = kRectified + 16 * static_cast<size_t>(n);
        put_f32(t, at, k.fx);
        put_f32(t, at + 4, k.fy);
        put_f32(t, at + 8, k.ppx);
        put_f32(t, at + 12, k.ppy);
    }
    sign(t);
    factory_ = flash_ = active_ = t;
}

std::vector<uint8_t> depth_calibration::active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

std::vector<uint8_t> depth_calibration::flash() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_;
}

// The checksum is not tested here: a table with a wrong one can be used as active, but write_flash
// will refuse it.
void depth_calibration::set_active(const uint8_t* table, size_t size) {
    if (!table) throw_invalid_value("null pointer passed for argument \"table\"");
    if (size != kTableSize)
        throw_invalid_value("calibration table of " + std::to_string(size) + " bytes, expected " +
                            std::to_string(kTableSize));
    std::vector<uint8_t> t(table, table + size);
    if (get_u16(t, 2) != kTableType) throw_invalid_value("not a depth calibration table");
    const float baseline = get_f32(t, kBaseline);
    // Written as !(x > 0) so that NaN is rejected along with zero and negative values.
    if (!(baseline > 0) || !std::isfinite(baseline)) throw_invalid_value("calibration table without a baseline");
    if (!(get_f32(t, kLeftIntrinsics) > 0)) throw_invalid_value("calibration table without a focal length");
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = std::move(t);
}

// On a mismatch it throws before the assignment, and flash keeps its former content.
void depth_calibration::write_flash() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (get_u32(active_, 12) != crc32(active_.data() + 16, active_.size() - 16))
        throw_invalid_value("calibration table CRC mismatch; flash not written");
    flash_ = active_;
}

void depth_calibration::reset_to_factory() {
    std::lock_guard<std::mutex> lock(mutex_);
    flash_ = active_ = factory_;
}

// Rotation of the right stream relative to the left; the transpose of a rotation is its inverse.
// Identity means that the two streams are parallel.
mat3 depth_calibration::right_as_streamed(const camera_model& streamed) {
    const imager& left = streamed.of(viewpoint::left);
    const imager& right = streamed.of(viewpoint::right);
    return (left.true_rotation * left.stream_rotation).transposed() * (right.true_rotation * right.stream_rotation);
}

// Takes no lock itself; the caller holds the mutex while t refers to active_.
depth_calibration::pair_error depth_calibration::error_of(const std::vector<uint8_t>& t,
                                                          const camera_model& model) const {
    pair_error e;
    const mat3 reported = get_mat(t, kRightRotation);
    const mat3 streamed = right_as_streamed(model);
    // What the traced images already show: the streamed pair against the
    // factory pose, or against parallel streams once the firmware was given
    // a rectification of its own. The table in use decides the rest until
    // then.
    const mat3 factory = model_.of(viewpoint::left).rotation.transposed() * model_.of(viewpoint::right).rotation;
    const bool rectified = model.stream_rectified();
    const vec3 rendered = small_angles(rectified ? streamed : streamed * factory.transposed());
    // The product is the identity, and w zero, when the table describes the pair exactly as it is
    // streamed.
    const vec3 w = rectified ? rendered
                             : small_angles(streamed * (get_mat(t, kLeftRotation).transposed() * reported).transposed());
    e.fx = get_f32(t, kLeftIntrinsics);
    e.ppy = get_f32(t, kLeftIntrinsics + 20);
    const double width = 1280, height = camera_model::kStereoCalibrationHeight;
    // A right focal length off the truth scales the right image about its centre.
    const double right_fx = get_f32(t, kRightIntrinsics);
    // Relative size error of the right image: 640 true against 636 in the table gives about
    // 0.0063. The guard is needed because set_active checks only the left focal length.
    const double scale = right_fx > 0 ? true_fx_ / right_fx - 1 : 0;
    // Adds three errors as squares: a constant shift from w.x, a roll that grows across the width
    // and a scale that grows with height. A span of L pixels has variance L * L / 12, so a roll of
    // 0.001 over 1280 columns is about 0.37 px.
    e.vertical_rms_px = std::sqrt(std::pow(e.fx * w.x, 2) + w.z * w.z * width * width / 12 +
                                  scale * scale * height * height / 12);
    // Yaw shifts every row alike: 0.001 rad at fx 640 is 0.64 px of disparity.
    e.disparity_bias_px = e.fx * w.y;
    e.disparity_per_row = w.z;
    e.rendered_bias_px = e.fx * rendered.y;
    e.rendered_per_row = rendered.z;
    e.baseline_m = get_f32(t, kBaseline) / 1000.0;
    e.true_baseline_m = true_baseline_m_;
    return e;
}

// Takes the mutex, so a method that calls it, such as health, must not hold it already.
depth_calibration::pair_error depth_calibration::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_of(active_, model_);
}

depth_calibration::pair_error depth_calibration::error(const camera_model& streamed) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_of(active_, streamed);
}

double depth_calibration::health() const {
    const pair_error e = error();
    const double height = camera_model::kStereoCalibrationHeight;
    const double horizontal = std::sqrt(e.disparity_bias_px * e.disparity_bias_px +
                                        e.disparity_per_row * e.disparity_per_row * height * height / 12);
    // Half the length of the combined error: 0.3 px vertical and 0.4 px horizontal give 0.5 / 2 =
    // 0.25. Lower is better.
    return std::sqrt(e.vertical_rms_px * e.vertical_rms_px + horizontal * horizontal) / 2;
}

std::vector<uint8_t> depth_calibration::realigned(double residual) const {
    std::vector<uint8_t> t = active();
    const mat3 reported = get_mat(t, kRightRotation);
    const mat3 streamed = right_as_streamed(model_);
    const vec3 w = small_angles(streamed * reported.transposed());
    const mat3 left_over = rotation_xyz(residual * w.x, residual * w.y, residual * w.z);
    // Chosen so that streamed times the transpose of the new matrix is exactly left_over.
    put_mat(t, kRightRotation, left_over.transposed() * streamed);
    // The right focal length is measured again as well.
    put_f32(t, kRightIntrinsics, true_fx_);
    put_f32(t, kRightIntrinsics + 16, true_fx_);
    sign(t);
    return t;
}

// Depth is proportional to the baseline, so it is scaled by truth over measurement: 50 mm with
// 1000 true and 1010 measured becomes about 49.5. A measured value of 0 gives a baseline that
// set_active rejects.
std::vector<uint8_t> depth_calibration::tared(double measured_mm, double ground_truth_mm) const {
    std::vector<uint8_t> t = active();
    put_f32(t, kBaseline, get_f32(t, kBaseline) * ground_truth_mm / measured_mm);
    sign(t);
    return t;
}

std::vector<uint8_t> depth_calibration::focal_balanced(bool both_sides) const {
    std::vector<uint8_t> t = active();
    const double left = get_f32(t, kLeftIntrinsics), right = get_f32(t, kRightIntrinsics);
    // Left 640 and right 636 meet at 638 when both sides may change; otherwise the right takes
    // 640. Changing the left also changes e.fx, and with it the reported depth.
    const double target = both_sides ? (left + right) / 2 : left;
    put_f32(t, kLeftIntrinsics, both_sides ? target : left);
    put_f32(t, kLeftIntrinsics + 16, both_sides ? target : get_f32(t, kLeftIntrinsics + 16));
    put_f32(t, kRightIntrinsics, target);
    put_f32(t, kRightIntrinsics + 16, target);
    sign(t);
    return t;
}

// 1 means balanced; 636 on the right against 640 on the left gives 0.99375.
double depth_calibration::focal_ratio() const {
    const std::vector<uint8_t> t = active();
    return get_f32(t, kRightIntrinsics) / get_f32(t, kLeftIntrinsics);
}

// Forms the disparity from the true baseline plus the bias, then converts it back with the table's
// baseline. At fx 640, 50 mm and 1000 mm that is 32 px; a bias of 0.64 makes it 32.64 and the
// result about 980 mm. The slope per row is left out, and a disparity of zero or less returns 0.
double depth_calibration::reported_depth_mm(double true_mm) const {
    const pair_error e = error();
    const double d = e.fx * e.true_baseline_m * 1000.0 / true_mm + e.disparity_bias_px;
    return d > 0 ? e.fx * e.baseline_m * 1000.0 / d : 0;
}

}  // namespace kv2sim
