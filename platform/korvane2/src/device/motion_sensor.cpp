// The inertial unit: gyro and accelerometer samples at their own rates.
#include <cstring>

#include "device.h"
#include "noise.h"
#include "sensor.h"

namespace kv2sim {

namespace {

class motion_sensor : public sim_sensor {
public:
    explicit motion_sensor(std::shared_ptr<sim_device> d) : sim_sensor(d, "Motion Module") {
        for (int fps : {200, 400})
            add_profile(KV2_STREAM_GYRO, 0, KV2_FORMAT_MOTION_XYZ32F, 0, 0, fps, fps == 200, viewpoint::motion);
        for (int fps : {100, 200})
            add_profile(KV2_STREAM_ACCEL, 0, KV2_FORMAT_MOTION_XYZ32F, 0, 0, fps, fps == 100, viewpoint::motion);
        options_.add({KV2_OPTION_ENABLE_MOTION_CORRECTION, 0, 1, 1, 1, "Enable/Disable Automatic Motion Data Correction"});
        options_.add({KV2_OPTION_FRAMES_QUEUE_SIZE, 0, 32, 1, 16, "Max number of frames you can hold at a given time. Increasing this number will reduce frame drops but increase latency, and vice versa"});
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_MOTION_SENSOR || sim_sensor::is_extendable_to(e);
    }

protected:
    void add_metadata(kv2_frame& f) const override {
        // A sample is taken when it is stamped; the unit sits on the camera's board.
        f.set_metadata(KV2_FRAME_METADATA_SENSOR_TIMESTAMP, f.metadata[KV2_FRAME_METADATA_FRAME_TIMESTAMP]);
        if (auto dev = device()) f.set_metadata(KV2_FRAME_METADATA_TEMPERATURE, dev->temperature());
    }

    void render(const kv2_stream_profile& p, kv2_frame& f, uint64_t key) override {
        f.kinds = kind::motion;
        f.data.resize(3 * sizeof(float));
        float v[3];
        if (p.stream == KV2_STREAM_GYRO) {
            // A camera at rest: only the gyro's noise (rad/s).
            for (int i = 0; i < 3; ++i) v[i] = 0.002f * gaussian(mix64(key + i));
        } else {
            // At rest the accelerometer reads the reaction to gravity, up (-y) in
            // the camera's frame (m/s^2).
            v[0] = 0.0f;
            v[1] = -9.80665f;
            v[2] = 0.0f;
            for (int i = 0; i < 3; ++i) v[i] += 0.015f * gaussian(mix64(key + i));
        }
        std::memcpy(f.data.data(), v, sizeof v);
    }
};

}  // namespace

std::shared_ptr<sim_sensor> make_motion_sensor(std::shared_ptr<sim_device> device) {
    return std::make_shared<motion_sensor>(std::move(device));
}

}  // namespace kv2sim
