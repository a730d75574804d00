/*
 * Gives tests real frames from the simulated camera. find_stream picks a profile with its device
 * and sensor, frame_grabber streams it into a queue, and make_frameset joins frames into one set.
 * use_camera replaces the simulated world, so a test calls it before it looks for streams.
 */
#include "camera.h"

#include <korvane2/kv2_test_hooks.h>

#include <stdexcept>
#include <string>

namespace kv2::test {

camera_stream find_stream(const context& ctx, kv2_stream type, kv2_format format, int width, int height, int fps,
                          int index) {
    const device_list devices = ctx.query_devices();
    if (devices.size() == 0) throw std::runtime_error("no simulated camera");
    const device dev = devices[0];
    for (const sensor& s : dev.query_sensors()) {
        for (const stream_profile& p : s.get_stream_profiles()) {
            if (p.stream_type() != type || p.format() != format || p.fps() != fps) continue;
            // A negative index accepts every stream index.
            if (index >= 0 && p.stream_index() != index) continue;
            const video_stream_profile vp(p);
            // A profile that is not a video profile has no size to compare and passes on type,
            // format and rate.
            if (vp && (vp.width() != width || vp.height() != height)) continue;
            return {dev, std::make_shared<sensor>(s), p};
        }
    }
    throw std::runtime_error(std::string("no profile ") + kv2_stream_to_string(type) + " " +
                             kv2_format_to_string(format) + " " + std::to_string(width) + "x" +
                             std::to_string(height));
}

frame_grabber::frame_grabber(const camera_stream& s, unsigned capacity) : sensor_(s.sensor), queue_(capacity) {
    sensor_->open(s.profile);
    // The callback captures a copy of the queue, not `this`; both copies refer to the same queue,
    // from which next() reads.
    const frame_queue queue = queue_;
    sensor_->start([queue](frame f) { queue.enqueue(std::move(f)); });
}

frame_grabber::~frame_grabber() {
    // An exception must not leave a destructor.
    try {
        sensor_->stop();
        sensor_->close();
    } catch (...) {
    }
}

frame frame_grabber::next(unsigned timeout_ms) const { return queue_.wait_for_frame(timeout_ms); }

frameset make_frameset(const std::vector<frame>& parts) {
    if (parts.empty()) throw std::invalid_argument("make_frameset: no frames");
    // A filter takes one input frame, so the first goes through process and the others travel in
    // the lambda.
    const std::vector<frame> rest(parts.begin() + 1, parts.end());
    filter combine(
        [rest](frame first, const frame_source& source) {
            std::vector<frame> all{first};
            all.insert(all.end(), rest.begin(), rest.end());
            source.frame_ready(source.allocate_composite_frame(all));
        },
        1);
    return frameset(combine.process(parts.front()));
}

void use_camera(const std::string& device_json) {
    kv2_error* e = nullptr;
    const std::string world = "{\"devices\": [" + device_json + "]}";
    kv2_test_reset_simulation(world.c_str(), &e);
    error::handle(e);
}

void restore_default_world() {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(nullptr, &e);
    // Freed, not thrown, so cleanup code can call this.
    if (e) kv2_free_error(e);
}

}  // namespace kv2::test
