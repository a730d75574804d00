#include "firmware_responder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <camfw/firmware.h>
#include <camfw/registry.h>
#include <camfw/table_image.h>

#include "api_guard.h"
#include "log.h"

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
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) rotation[row * 3 + col] = e.rotation[col * 3 + row];
    for (int i = 0; i < 3; ++i) translation[i] = e.translation[i] * 1000.0;
}

// The stream sizes of the calibration tables, in resolution-index order.
constexpr int kTableSizes[camfw::table::kResolutionCount][2] = {
    {1920, 1080}, {1280, 720}, {640, 480}, {848, 480}, {640, 360}, {424, 240},
    {320, 240},   {480, 270},  {1280, 800}, {960, 540}, {720, 720}, {576, 576}};

class firmware_responder : public raw_data_responder {
public:
    explicit firmware_responder(std::shared_ptr<camfw::Firmware> fw) : fw_(std::move(fw)) {}

    std::vector<uint8_t> transact(const uint8_t* command, size_t size) override {
        if (auto type = fw_->TakeSdkError())
            throw api_error(static_cast<kv2_exception_type>(*type), "hardware monitor command failed");
        return fw_->Handle(command, size);
    }

    std::optional<std::vector<uint8_t>> intermediate_rectification() const override {
        return fw_->IntermediateRectification();
    }

    std::optional<std::vector<uint8_t>> coefficients_table() const override {
        return fw_->Table(camfw::table::kCoefficients.type);
    }

private:
    std::shared_ptr<camfw::Firmware> fw_;
};

}  // namespace

void apply_intermediate_rectification(camera_model& model, const std::vector<uint8_t>& payload) {
    if (payload.size() < 256) return;
    // Bytes 72 and 108: each rectification transform written column by
    // column, that is its inverse (rectified to imager) row by row; 240:
    // fx, fy, ppx, ppy.
    float f[22];
    std::memcpy(f, payload.data() + 72, 18 * sizeof(float));
    std::memcpy(f + 18, payload.data() + 240, 4 * sizeof(float));
    mat3 left, right;
    for (int i = 0; i < 9; ++i) {
        left.m[i] = f[i];
        right.m[i] = f[9 + i];
    }
    kv2_intrinsics best{};
    double distance = 1e300;
    for (const auto& size : kTableSizes) {
        const kv2_intrinsics in = model.intrinsics(viewpoint::left, size[0], size[1]);
        const double d = std::fabs(in.fx - f[18]) + std::fabs(in.ppx - f[20]) + std::fabs(in.ppy - f[21]);
        if (d < distance) {
            distance = d;
            best = in;
        }
    }
    best.fx = f[18];
    best.fy = f[19];
    best.ppx = f[20];
    best.ppy = f[21];
    model.set_stream_rectification(left, right, best);
}

void apply_table_rectification(camera_model& model, const std::vector<uint8_t>& table) {
    namespace co = camfw::table::coefficients;
    if (table.size() != camfw::table::kCoefficients.size) return;
    const camfw::TableImage t(table.data(), table.size());
    if (t.U32(co::kRectificationPresent) != 1) return;
    const double w = t.U16(co::kWidth), h = t.U16(co::kHeight);
    if (!(w > 0 && h > 0)) return;
    const float baseline_mm = t.F32(co::kBaseline);
    if (!std::isfinite(baseline_mm) || baseline_mm == 0) return;
    mat3 follow[2];
    const viewpoint views[2] = {viewpoint::left, viewpoint::right};
    const size_t intrinsics[2] = {co::kIntrinsicsLeft, co::kIntrinsicsRight};
    const size_t rectification[2] = {co::kRectificationLeft, co::kRectificationRight};
    for (int k = 0; k < 2; ++k) {
        // A rectified ray turns into the imager's frame as the table has it
        // (its rotation written column by column, read row by row), lands on
        // the pixel the table's intrinsics give it, and that pixel sees
        // along the imager's true intrinsics.
        mat3 to_imager;
        for (int i = 0; i < 9; ++i) to_imager.m[i] = t.F32(rectification[k] + 4 * size_t(i));
        mat3 tabled;
        tabled.m[0] = t.F32(intrinsics[k]) * w;
        tabled.m[4] = t.F32(intrinsics[k] + 4) * h;
        tabled.m[2] = t.F32(intrinsics[k] + 8) * w;
        tabled.m[5] = t.F32(intrinsics[k] + 12) * h;
        if (!(tabled.m[0] > 0 && tabled.m[4] > 0)) return;
        const kv2_intrinsics c = model.stereo_calibration(views[k]);
        const double sx = w / c.width, sy = h / c.height;
        mat3 unproject;
        unproject.m[0] = 1 / (c.fx * sx);
        unproject.m[2] = -c.ppx / c.fx;
        unproject.m[4] = 1 / (c.fy * sy);
        unproject.m[5] = -c.ppy / c.fy;
        follow[k] = unproject * tabled * to_imager;
        for (double v : follow[k].m)
            if (!std::isfinite(v)) return;
    }
    // Each stream size is the rectified image the table's intrinsics for it
    // describe; an unusable entry leaves that size to the imagers' own.
    std::vector<kv2_intrinsics> rectified;
    for (int i = 0; i < camfw::table::kResolutionCount; ++i) {
        const size_t at = co::kRectified + 16 * size_t(i);
        const float fx = t.F32(at), fy = t.F32(at + 4), ppx = t.F32(at + 8), ppy = t.F32(at + 12);
        if (!(std::isfinite(fx) && std::isfinite(fy) && std::isfinite(ppx) && std::isfinite(ppy) && fx > 0 && fy > 0))
            continue;
        kv2_intrinsics in = model.intrinsics(viewpoint::left, kTableSizes[i][0], kTableSizes[i][1]);
        in.fx = fx;
        in.fy = fy;
        in.ppx = ppx;
        in.ppy = ppy;
        rectified.push_back(in);
    }
    model.set_table_rectification(follow[0], follow[1], std::fabs(baseline_mm) / 1000.0, std::move(rectified));
}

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
    std::array<std::array<double, 4>, 12> stream{};
    for (int i = 0; i < 12; ++i) {
        const kv2_intrinsics in = model.intrinsics(viewpoint::left, kTableSizes[i][0], kTableSizes[i][1]);
        stream[i] = {in.fx, in.fy, in.ppx, in.ppy};
    }
    config.model.streamIntrinsics = stream;
    config.colourSensor = has_color;
    config.serial = serial;
    // KORVANE_FLASH names a folder that keeps each camera's tables beyond the
    // process; it is made when missing, and said when it cannot keep them.
    if (const char* folder = std::getenv("KORVANE_FLASH"); folder && *folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (!ec && ::access(folder, W_OK | X_OK) != 0) ec.assign(errno, std::generic_category());
        if (ec)
            report(KV2_LOG_SEVERITY_WARN, std::string("KORVANE_FLASH: the folder ") + folder + " cannot keep the tables of camera " +
                                              serial + " (" + ec.message() + "): they are not kept beyond this process");
        else
            config.flashFile = std::string(folder) + "/" + serial + ".flash";
    }
    return std::make_shared<firmware_responder>(camfw::MakeFirmware(config));
}

}  // namespace kv2sim
