#include "firmware_responder.h"

#include <algorithm>
#include <array>

#include <camfw/firmware.h>
#include <camfw/registry.h>

#include "api_guard.h"

namespace kv2sim {

namespace {

// The stereo imagers are calibrated at 1280 x 800 (a size the calibration
// tables accept); the 1280 x 720 stream is its central band.
camfw::PinholeCamera calibration_imager(const kv2_intrinsics& n) {
    camfw::PinholeCamera c{n.width, n.height, n.fx, n.fy, n.ppx, n.ppy, {}};
    if (n.width == 1280 && n.height == 720) {
        c.height = 800;
        c.ppy += 40.0;
    }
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
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) rotation[row * 3 + col] = e.rotation[col * 3 + row];
    for (int i = 0; i < 3; ++i) translation[i] = e.translation[i] * 1000.0;
}

class firmware_responder : public raw_data_responder {
public:
    explicit firmware_responder(std::shared_ptr<camfw::Firmware> fw) : fw_(std::move(fw)) {}

    std::vector<uint8_t> transact(const uint8_t* command, size_t size) override {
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
    config.model.left = calibration_imager(model.of(viewpoint::left).native);
    config.model.right = calibration_imager(model.of(viewpoint::right).native);
    store_extrinsics(model.reported_extrinsics(viewpoint::left, viewpoint::right), config.model.rotation,
                     config.model.translation);
    config.model.colour = native_imager(model.of(viewpoint::color).native);
    store_extrinsics(model.reported_extrinsics(viewpoint::left, viewpoint::color), config.model.colourRotation,
                     config.model.colourTranslation);
    // The infrared streams are the rectified images: their intrinsics are
    // the tables' rectified intrinsics of each size the camera streams.
    const int sizes[12][2] = {{1920, 1080}, {1280, 720}, {640, 480}, {848, 480}, {640, 360}, {424, 240},
                              {320, 240},   {480, 270},  {1280, 800}, {960, 540}, {720, 720}, {576, 576}};
    const camfw::PinholeCamera& calibration = config.model.left;
    std::array<std::array<double, 4>, 12> stream{};
    for (int i = 0; i < 12; ++i) {
        const int w = sizes[i][0], h = sizes[i][1];
        if (w <= 1280 && h <= 720) {
            const kv2_intrinsics in = model.intrinsics(viewpoint::left, w, h);
            stream[i] = {in.fx, in.fy, in.ppx, in.ppy};
        } else {
            // Larger than the imagers' stream: the calibration image scaled to cover it.
            const double s = std::max(double(w) / calibration.width, double(h) / calibration.height);
            stream[i] = {s * calibration.fx, s * calibration.fy, s * calibration.ppx - (calibration.width * s - w) / 2,
                         s * calibration.ppy - (calibration.height * s - h) / 2};
        }
    }
    config.model.streamIntrinsics = stream;
    config.colourSensor = has_color;
    config.serial = serial;
    return std::make_shared<firmware_responder>(camfw::MakeFirmware(config));
}

}  // namespace kv2sim
