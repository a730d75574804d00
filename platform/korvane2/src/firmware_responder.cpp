/*
 * Turns a camera model into a simulated firmware and answers raw hardware-monitor commands with
 * it. make_firmware_responder copies the imagers, their extrinsics and the intrinsics of twelve
 * stream sizes into a camfw configuration, changing rotation order and units on the way, and has
 * camfw build the firmware from it. The responder it returns holds only that firmware, so after
 * construction commands go through transact without consulting the camera model again.
 */
#include "firmware_responder.h"

#include <algorithm>
#include <array>

#include <camfw/firmware.h>
#include <camfw/registry.h>

#include "api_guard.h"

namespace kv2sim {

namespace {

// The stereo imagers as calibrated, at 1280 x 800 (a size the calibration
// tables accept).
camfw::PinholeCamera calibration_imager(const kv2_intrinsics& n) {
    camfw::PinholeCamera c{n.width, n.height, n.fx, n.fy, n.ppx, n.ppy, {}};
    for (int i = 0; i < 5; ++i) c.distortion[i] = n.coeffs[i];
    return c;
}

camfw::PinholeCamera native_imager(const kv2_intrinsics& n) {
    camfw::PinholeCamera c{n.width, n.height, n.fx, n.fy, n.ppx, n.ppy, {}};
    for (int i = 0; i < 5; ++i) c.distortion[i] = n.coeffs[i];
    return c;
}

// kv2 extrinsics are column-major rotations and metres.
void store_extrinsics(const kv2_extrinsics& e, std::array<double, 9>& rotation, std::array<double, 3>& translation) {
    // The target is row by row, so the indices swap: row 0, column 1 is read from e.rotation[3]
    // and stored in rotation[1].
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) rotation[row * 3 + col] = e.rotation[col * 3 + row];
    // Metres become millimetres: 0.05 is stored as 50.
    for (int i = 0; i < 3; ++i) translation[i] = e.translation[i] * 1000.0;
}

class firmware_responder : public raw_data_responder {
public:
    explicit firmware_responder(std::shared_ptr<camfw::Firmware> fw) : fw_(std::move(fw)) {}

    std::vector<uint8_t> transact(const uint8_t* command, size_t size) override {
        // An error waiting in the firmware is taken first and thrown, in which case this command
        // never reaches Handle.
        if (auto type = fw_->TakeSdkError())
            throw api_error(static_cast<kv2_exception_type>(*type), "hardware monitor command failed");
        return fw_->Handle(command, size);
    }

private:
    std::shared_ptr<camfw::Firmware> fw_;
};

}  // namespace

std::shared_ptr<raw_data_responder> make_firmware_responder(const std::string& serial, const camera_model& model,
                                                            bool has_color) {
    camfw::FirmwareConfig config;
    config.model.left = calibration_imager(model.stereo_calibration(viewpoint::left));
    config.model.right = calibration_imager(model.stereo_calibration(viewpoint::right));
    store_extrinsics(model.reported_extrinsics(viewpoint::left, viewpoint::right), config.model.rotation,
                     config.model.translation);
    config.model.colour = native_imager(model.of(viewpoint::color).native);
    store_extrinsics(model.reported_extrinsics(viewpoint::left, viewpoint::color), config.model.colourRotation,
                     config.model.colourTranslation);
    // The infrared streams are the rectified images: each size the tables
    // list is streamed with the intrinsics the tables give it.
    const int sizes[12][2] = {{1920, 1080}, {1280, 720}, {640, 480}, {848, 480}, {640, 360}, {424, 240},
                              {320, 240},   {480, 270},  {1280, 800}, {960, 540}, {720, 720}, {576, 576}};
    std::array<std::array<double, 4>, 12> stream{};
    // Only the four intrinsics are stored, so a stream size is known to the firmware by its
    // position alone; keep the order of sizes.
    for (int i = 0; i < 12; ++i) {
        const kv2_intrinsics in = model.intrinsics(viewpoint::left, sizes[i][0], sizes[i][1]);
        stream[i] = {in.fx, in.fy, in.ppx, in.ppy};
    }
    config.model.streamIntrinsics = stream;
    config.colourSensor = has_color;
    config.serial = serial;
    return std::make_shared<firmware_responder>(camfw::MakeFirmware(config));
}

}  // namespace kv2sim
