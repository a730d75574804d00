// Streams of the simulated camera for tests that need real frames.
#pragma once

#include <kvwrap/kvwrap.h>

#include <memory>
#include <string>
#include <vector>

namespace kv2::test {

// One stream profile of the first simulated camera with its sensor.
struct camera_stream {
    device dev;
    std::shared_ptr<kv2::sensor> sensor;
    stream_profile profile;
};

// The profile of the given kind; `index` -1 takes any stream index. Throws
// when the camera has none.
camera_stream find_stream(const context& ctx, kv2_stream type, kv2_format format, int width, int height,
                          int fps = 30, int index = -1);

// Streams one profile into a queue for as long as it lives.
class frame_grabber {
public:
    explicit frame_grabber(const camera_stream& s, unsigned capacity = 4);
    ~frame_grabber();
    frame_grabber(const frame_grabber&) = delete;
    frame_grabber& operator=(const frame_grabber&) = delete;

    // The next frame; throws after `timeout_ms` without one.
    frame next(unsigned timeout_ms = 5000) const;

private:
    std::shared_ptr<kv2::sensor> sensor_;
    frame_queue queue_;
};

// A frameset of the given frames, in order.
frameset make_frameset(const std::vector<frame>& parts);

// The simulated world of one camera described by `device_json` (a JSON
// device description), and the default world again.
void use_camera(const std::string& device_json);
void restore_default_world();
// One default camera of the series with its depth sensor only.
constexpr const char* depth_camera = R"({"name": "Mernak Korvane Arvo-D5", "sensors": ["depth"]})";

}  // namespace kv2::test
