// A tracking module: the camera's pose on a slow circle in the x-z plane,
// turning about its vertical axis as it goes.
#include <cmath>
#include <cstring>

#include "device.h"
#include "sensor.h"

namespace kv2sim {

namespace {

constexpr double kRadius = 0.5;          // metres
// One turn takes 2 pi / 0.25, about 25 s, at a speed of 0.5 * 0.25 = 0.125 m/s.
constexpr double kAngularSpeed = 0.25;   // rad/s along the circle

class pose_sensor : public sim_sensor {
public:
    explicit pose_sensor(std::shared_ptr<sim_device> d) : sim_sensor(d, "Tracking Module") {
        // A width of 0 marks the profile as not being video, so add_profile computes no intrinsics
        // for it.
        add_profile(KV2_STREAM_POSE, 0, KV2_FORMAT_6DOF, 0, 0, 200, true, viewpoint::motion);
    }

    bool is_extendable_to(kv2_extension e) const override {
        return e == KV2_EXTENSION_POSE_SENSOR || sim_sensor::is_extendable_to(e);
    }

protected:
    void add_metadata(kv2_frame& f) const override {
        // Relies on make_tick having written the frame timestamp before it calls add_metadata.
        f.set_metadata(KV2_FRAME_METADATA_SENSOR_TIMESTAMP, f.metadata[KV2_FRAME_METADATA_FRAME_TIMESTAMP]);
    }

    void render(const kv2_stream_profile& p, kv2_frame& f, uint64_t) override {
        f.kinds = kind::pose;
        // Time comes from the frame number rather than a clock, so a dropped frame leaves a gap
        // without shifting later poses. Frame 200 at 200 fps has t = 1 s and a = 0.25 rad.
        const double t = static_cast<double>(f.number) / p.fps;
        const double a = kAngularSpeed * t;
        kv2_pose pose{};
        // The circle starts at the origin and has its centre at z = 0.5. Velocity and acceleration
        // below are the first and second time derivatives of this line, so a change to the path
        // has to be carried into both.
        pose.translation = {static_cast<float>(kRadius * std::sin(a)), 0.0f, static_cast<float>(kRadius * (1 - std::cos(a)))};
        pose.velocity = {static_cast<float>(kRadius * kAngularSpeed * std::cos(a)), 0.0f,
                         static_cast<float>(kRadius * kAngularSpeed * std::sin(a))};
        pose.acceleration = {static_cast<float>(-kRadius * kAngularSpeed * kAngularSpeed * std::sin(a)), 0.0f,
                             static_cast<float>(kRadius * kAngularSpeed * kAngularSpeed * std::cos(a))};
        // Heading along the circle: a turn by `a` about y.
        pose.rotation = {0.0f, static_cast<float>(std::sin(a / 2)), 0.0f, static_cast<float>(std::cos(a / 2))};
        pose.angular_velocity = {0.0f, static_cast<float>(kAngularSpeed), 0.0f};
        pose.tracker_confidence = 3;
        pose.mapper_confidence = 3;
        f.data.resize(sizeof pose);
        std::memcpy(f.data.data(), &pose, sizeof pose);
    }
};

}  // namespace

std::shared_ptr<sim_sensor> make_pose_sensor(std::shared_ptr<sim_device> device) {
    return std::make_shared<pose_sensor>(std::move(device));
}

}  // namespace kv2sim
