#pragma once
// Rendering of the simulated streams. What does not change from frame to
// frame (where each pixel's ray meets the wall, the projected dots, the
// print) is ray cast once per viewpoint, resolution and scene into layers;
// each frame then only adds the sensor's noise and converts to its format.
#include <korvane2/kv2_types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera_model.h"
#include "scene.h"

namespace kv2sim {

struct view_layers {
    int width = 0, height = 0;
    std::vector<float> z;        // depth along the optical axis (m), 0 where the wall is not seen
    std::vector<float> ambient;  // infrared: room light reflected by the print (0..1)
    std::vector<float> dots;     // infrared: projector light (0..1 at full laser power)
    std::vector<float> rgb;      // colour: linear RGB (0..1), three per pixel
};

// Ray casts the layers of one viewpoint at one resolution, through the
// imager's true pose and its reported intrinsics. The process's casts share
// one set of threads; an `urgent` one (a frame waits for it) goes first.
std::shared_ptr<const view_layers> render_layers(const camera_model& model, const scene& s, viewpoint v, int width,
                                                 int height, bool urgent = false);

// The noise-free image of one stream under the settings it was made with;
// remade only when the layers or the settings change. Kept by the thread
// that renders the stream, so that a frame only adds its noise to it.
struct clean_image {
    std::shared_ptr<const view_layers> layers;
    std::array<float, 6> settings{};
    std::vector<float> values;
    // True when the image must be remade for `l` and `s` (which it then takes).
    bool stale(const std::shared_ptr<const view_layers>& l, const std::array<float, 6>& s);
};

// Per-frame inputs of the synthesis.
struct depth_params {
    float fx;                 // reported focal length (pixels) of the depth stream
    float baseline_m;
    float units;              // metres per Z16 step
    float disparity_noise_px;
    float hole_fraction;
    uint64_t noise_key;       // seed, device, stream and frame number hashed
    // What the calibration in use does to the pair (see depth_calibration.h);
    // pixel figures per pixel of focal length, so that they hold at any size.
    float true_baseline_m = 0;       // 0: `baseline_m`
    float misalignment_per_fx = 0;   // rms vertical misalignment of the pair
    float bias_per_fx = 0;           // disparity bias at the centre row
    float bias_per_row = 0;          // and its change per row
};
void synthesize_depth(const std::shared_ptr<const view_layers>& l, const depth_params& p, clean_image& clean,
                      uint8_t* out, int stride);

struct infrared_params {
    float exposure_gain;      // exposure x gain relative to the defaults
    float laser;              // projector power relative to the default, 0 when off
    float read_noise;         // grey levels
    uint64_t noise_key;
};
void synthesize_infrared(const std::shared_ptr<const view_layers>& l, const infrared_params& p, kv2_format format,
                         clean_image& clean, uint8_t* out, int stride);

struct color_params {
    float exposure_gain;
    float brightness;         // -64 .. 64 grey levels
    float contrast;           // 1 is neutral
    float saturation;         // 1 is neutral
    float read_noise;
    uint64_t noise_key;
};
void synthesize_color(const std::shared_ptr<const view_layers>& l, const color_params& p, kv2_format format,
                      clean_image& clean, uint8_t* out, int stride);

}  // namespace kv2sim
