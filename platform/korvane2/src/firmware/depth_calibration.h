#pragma once
// The depth calibration table of a simulated camera of the series: the
// factory copy, the copy in flash and the one in use, in the camera's
// 512-byte coefficients layout (little-endian):
//   0-15    header: u16 version, u16 type, u32 size, u32 parameter word,
//           u32 CRC-32 of bytes 16 to the end
//   16-51   left intrinsics, 3 x 3 floats, row order (pixels at 1280 x 800)
//   52-87   right intrinsics
//   88-123  world to left rotation
//   124-159 world to right rotation (the right imager's pose: p_left = R p_right)
//   160-163 stereo baseline, mm
//   256-511 16 entries of fx, fy, ppx, ppy of the rectified streams, by resolution code
// The table in use decides how the depth stream comes out: where it differs
// from the true geometry of the imagers the stereo pair is misaligned, which
// shows as a biased and noisier disparity, and a wrong baseline scales depth.
#include <cstdint>
#include <mutex>
#include <vector>

#include "camera_model.h"

namespace kv2sim {

class depth_calibration {
public:
    static constexpr size_t kTableSize = 512;
    static constexpr uint16_t kTableType = 0x19;
    static constexpr uint16_t kTableVersion = 0x0103;

    explicit depth_calibration(const camera_model& model);

    std::vector<uint8_t> active() const;
    // Makes `table` the one in use; refuses a table of another size or type.
    void set_active(const uint8_t* table, size_t size);
    // Writes the table in use into flash; refuses one whose CRC is wrong.
    void write_flash();
    void reset_to_factory();
    std::vector<uint8_t> flash() const;

    // How the table in use distorts the stereo pair, at the calibration size.
    struct pair_error {
        double vertical_rms_px = 0;     // rows of the pair apart
        double disparity_bias_px = 0;   // disparity added at the principal point
        double disparity_per_row = 0;   // and per row from it
        // The part of that bias the rendered geometry already shows: the
        // depth image is traced against the right imager as it truly stands,
        // through the stream's rectification.
        double rendered_bias_px = 0, rendered_per_row = 0;
        double baseline_m = 0;          // baseline the depth is computed with
        double true_baseline_m = 0;
        double fx = 0, ppy = 0;         // of the left imager at the calibration size
    };
    pair_error error() const;
    // The same for streams traced through `streamed` (the camera model with
    // the stream rectification the firmware was given).
    pair_error error(const camera_model& streamed) const;
    // Health of the table in use: the rms misalignment of the pair in pixels,
    // halved (0 is perfect; 0.25 and beyond is noticeable).
    double health() const;

    // The table in use with its right rotation measured again, leaving
    // `residual` of the error (0 to 1), signed with a new CRC.
    std::vector<uint8_t> realigned(double residual) const;
    // The table in use with its baseline scaled so that a target measured at
    // `measured_mm` reads `ground_truth_mm`, signed.
    std::vector<uint8_t> tared(double measured_mm, double ground_truth_mm) const;
    // The table in use with the right focal length set to the left one, or
    // both to their mean; signed.
    std::vector<uint8_t> focal_balanced(bool both_sides) const;
    // Right to left focal length ratio of the table in use.
    double focal_ratio() const;
    // Depth (mm) the pair reports at the principal point for a surface
    // truly at `true_mm`.
    double reported_depth_mm(double true_mm) const;

    // Standard reflected CRC-32 of bytes 16 to the end, stored at 12.
    static void sign(std::vector<uint8_t>& table);
    static uint32_t crc32(const uint8_t* data, size_t size);

private:
    pair_error error_of(const std::vector<uint8_t>& table, const camera_model& streamed) const;

    // The right imager's rotation relative to the left one as the streams
    // see them: their true rotations through the streams' rectification.
    static mat3 right_as_streamed(const camera_model& streamed);

    const camera_model& model_;
    double true_baseline_m_;
    double true_fx_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> factory_, flash_, active_;
};

}  // namespace kv2sim
