#pragma once
// The simulated camera's firmware behind the raw-data debug channel: a camfw
// hardware-monitor responder whose factory flash is made from this camera's
// own model, registered under its serial number (camfw::FindFirmware).
#include <memory>
#include <string>
#include <vector>

#include "camera_model.h"
#include "raw_data_responder.h"

namespace kv2sim {

// The stereo streams of `model` made through an intermediate rectification
// payload: both rectification rotations, and its rectified intrinsics for
// the listed stream size they are nearest to.
void apply_intermediate_rectification(camera_model& model, const std::vector<uint8_t>& payload);

// The stereo streams of `model` made through the rectification of a
// coefficients table: its rotations and imager intrinsics against the true
// ones, and its baseline for depth. A table without a usable rectification
// leaves `model` as it is.
void apply_table_rectification(camera_model& model, const std::vector<uint8_t>& coefficients);

std::shared_ptr<raw_data_responder> make_firmware_responder(const std::string& serial, const camera_model& model,
                                                            bool has_color);

}  // namespace kv2sim
