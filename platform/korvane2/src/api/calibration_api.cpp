// Self-calibration of the series' depth cameras. The runs measure the pair
// against its true geometry (depth_calibration.h): their health figures and
// the tables they return come from the error of the table in use.
#include <korvane2/kv2_calibration.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api_export.h"
#include "api_guard.h"
#include "device.h"
#include "frame.h"
#include "frame_queue.h"
#include "raw_data.h"
#include "sensor.h"

namespace kv2sim {

namespace {

// Gate used by the entry points below. Connection is tested before the extension, so an unplugged
// camera reports disconnection whatever its model. The reference is borrowed from the handle,
// which has to outlive the call.
sim_device& calibrated_device(const kv2_device* d) {
    auto& dev = *require(d, "device").device;
    if (!dev.connected()) throw_disconnected("device " + dev.serial() + " is disconnected");
    if (!dev.is_extendable_to(KV2_EXTENSION_AUTO_CALIBRATED_DEVICE))
        throw_invalid_value("device " + dev.serial() + " does not calibrate itself");
    return dev;
}

// Reports progress (0 to 100) and releases the callback when the call ends.
class progress_reporter {
public:
    // The callback may be null, in which case nothing is reported or released. The entry points
    // build the reporter ahead of KV2_GUARD, so the release also happens when a check inside the
    // guard fails.
    explicit progress_reporter(kv2_update_progress_callback* cb) : cb_(cb) {}
    ~progress_reporter() {
        if (cb_) cb_->release();
    }
    // A copy would release the same callback a second time.
    progress_reporter(const progress_reporter&) = delete;
    progress_reporter& operator=(const progress_reporter&) = delete;
    void report(float value) {
        if (cb_) cb_->on_update_progress(value);
    }

private:
    kv2_update_progress_callback* cb_;
};

// The caller of the API owns the buffer and gives it back through kv2_delete_raw_data. Empty input
// still makes a buffer, so "no table" (size 0) differs from a failed call (null).
const kv2_raw_data_buffer* to_buffer(std::vector<uint8_t> bytes) {
    auto* b = new kv2_raw_data_buffer;
    b->bytes = std::move(bytes);
    return b;
}

struct run_parameters {
    int calib_type = 0;
    bool host_assistance = false;
    int speed = 2;
    int accuracy = 2;
};

// Keys that are missing or do not hold a number keep their default, so a JSON true for "host
// assistance" leaves it off while 1 turns it on. No parameters at all means defaults throughout.
run_parameters read_parameters(const void* json, int size) {
    run_parameters r;
    if (!json || size <= 0) return r;
    // The last argument turns exceptions off: bad text comes back as a discarded value, which the
    // next check rejects. The end pointer bounds the text, so it needs no terminating zero.
    nlohmann::json j = nlohmann::json::parse(static_cast<const char*>(json), static_cast<const char*>(json) + size,
                                             nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw_invalid_value("calibration parameters are not a JSON object");
    auto number = [&](const char* key, int fallback) {
        return j.contains(key) && j[key].is_number() ? j[key].get<int>() : fallback;
    };
    r.calib_type = number("calib type", 0);
    r.host_assistance = number("host assistance", 0) != 0;
    // Speed and accuracy are pulled to the nearest limit rather than refused: speed 9 becomes 4.
    // Calib type stays as given, so that the entry points can reject a wrong one.
    r.speed = std::clamp(number("speed", 2), 0, 4);
    r.accuracy = std::clamp(number("accuracy", 2), 0, 3);
    return r;
}

// Share of the error that a run leaves behind, by accuracy (0 very high).
double residual_of(int accuracy) {
    static const double residual[4] = {0.01, 0.02, 0.04, 0.08};
    return residual[accuracy];
}

// Distance (mm) of the surface at the left imager's principal point.
double centre_distance_mm(sim_device& dev) {
    const int w = 1280, h = 720;
    auto layers = dev.layers(viewpoint::left, w, h);
    double sum = 0;
    int n = 0;
    for (int y = h / 2 - 8; y < h / 2 + 8; ++y)
        for (int x = w / 2 - 8; x < w / 2 + 8; ++x) {
            const float z = layers->z[static_cast<size_t>(y) * w + x];
            // Pixels without a surface stay out of both sum and count, so a partly empty window is
            // averaged over what it does hold.
            if (z > 0) {
                sum += z;
                ++n;
            }
        }
    if (n == 0) throw_backend("no surface in front of the camera");
    return 1000.0 * sum / n;
}

// Median depth (mm) of the centre of a depth frame.
double centre_depth_mm(const kv2_frame& f) {
    std::vector<float> values;
    for (int y = f.height / 2 - 8; y < f.height / 2 + 8; ++y)
        for (int x = f.width / 2 - 8; x < f.width / 2 + 8; ++x) {
            uint16_t raw;
            // The stride counts bytes and a pixel takes two; memcpy reads them without needing
            // uint16_t alignment.
            std::memcpy(&raw, f.data.data() + static_cast<size_t>(y) * f.stride + 2 * x, 2);
            if (raw) values.push_back(raw * f.depth_units * 1000.0f);
        }
    if (values.empty()) return 0;
    // Puts the median in place without a full sort. For an even count it is the upper of the two
    // middle values, index 128 of 256.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The time a run takes on the camera, by speed (0 very fast).
std::chrono::milliseconds run_time(int speed) { return std::chrono::milliseconds(60 + 60 * speed); }

// Sleeps through the run in ten steps, reporting 10 up to 100. A limit shorter than the run is
// waited out before the call fails: speed 4 with a limit of 200 ms sleeps 200 ms, reports nothing
// and throws.
void run_for(std::chrono::milliseconds total, int timeout_ms, progress_reporter& progress) {
    if (timeout_ms <= 0) throw_invalid_value("time limit must be positive");
    if (total > std::chrono::milliseconds(timeout_ms)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        throw_backend("calibration did not finish within " + std::to_string(timeout_ms) + " ms");
    }
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(total / 10);
        progress.report(10.0f * step);
    }
}

// A host-assisted run in progress: the frames it still needs.
struct host_session {
    // Type 0 is an on-chip run and 2 a tare run. The start call stores its parameters here because
    // the later calls bring a frame but no parameters.
    int calib_type = 0;
    int frames_needed = 0;
    int accuracy = 2;
    float ground_truth_mm = 0;
    std::vector<double> depths;  // tare: centre depth of each frame
};
// Guards the map below, which is keyed by serial number: a camera has at most one session, and
// starting another replaces it.
std::mutex sessions_mutex;
std::map<std::string, host_session> sessions;

constexpr int kHostAssistedFrames = 8;

// The outcome of a run: the health figures and the new table, made the one in use.
std::vector<uint8_t> finish_on_chip(sim_device& dev, int accuracy, float* health) {
    auto& cal = dev.calibration();
    // Has to be read before set_active, since health() describes the table in use. The second
    // figure is read afterwards and shows the error left.
    const double before = cal.health();
    auto table = cal.realigned(residual_of(accuracy));
    cal.set_active(table.data(), table.size());
    if (health) {
        health[0] = static_cast<float>(before);
        health[1] = static_cast<float>(cal.health());
    }
    return table;
}

// The figures are relative errors as fractions: 1020 mm measured against 1000 mm gives 0.02. The
// ground truth is a divisor, and the tare entry point lets only positive values through.
std::vector<uint8_t> finish_tare(sim_device& dev, double measured_mm, float ground_truth_mm, float* health) {
    auto& cal = dev.calibration();
    auto table = cal.tared(measured_mm, ground_truth_mm);
    const double before = (measured_mm - ground_truth_mm) / ground_truth_mm;
    cal.set_active(table.data(), table.size());
    if (health) {
        // The second figure is worked out after set_active, so reported_depth_mm applies the new
        // table to a fresh look at the scene.
        health[0] = static_cast<float>(before);
        health[1] = static_cast<float>((cal.reported_depth_mm(centre_distance_mm(dev)) - ground_truth_mm) /
                                       ground_truth_mm);
    }
    return table;
}

void require_depth_stream(const sim_device& dev) {
    if (!dev.depth_streaming()) throw_wrong_sequence("calibration needs the depth stream running");
}

// Takes every frame out of a queue.
std::vector<frame_ref> drain(kv2_frame_queue* q, const char* name) {
    // The frames are gone from the caller's queue even if a later check rejects them.
    auto& queue = *require(q, name).queue;
    std::vector<frame_ref> frames;
    while (auto f = queue.poll()) frames.push_back(std::move(f));
    return frames;
}

bool of_device(const kv2_frame& f, const sim_device& dev) {
    // The frame refers weakly to its sensor; once that sensor is gone the frame belongs to no
    // device. Devices are compared by address, so a second camera of the same model does not
    // match.
    auto s = f.sensor.lock();
    return s && s->device().get() == &dev;
}

size_t count_frames(const std::vector<frame_ref>& frames, const sim_device& dev, unsigned kind_bits,
                    kv2_stream stream) {
    return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [&](const frame_ref& f) {
        // The kinds must include all the requested bits, not just one of them, and a frame without
        // a profile is not counted.
        return of_device(*f, dev) && (f->kinds & kind_bits) == kind_bits && f->profile && f->profile->stream == stream;
    }));
}

// The newer series' self-calibration takes one of three short commands
// instead of a parameter object: "{ calib run }", "{ calib dry run }" and
// "{ calib abort }". A run works on the camera's own streams and can be
// aborted from another thread while it waits.
enum class dravo_command { none, run, dry_run, abort };

// Braces and runs of white space fold into single spaces, so "{ calib  dry run }" becomes "calib
// dry run". The match is exact and case-sensitive; other text yields none and is then read as a
// parameter object. The size must not count a terminating zero, which would become part of the
// text.
dravo_command read_dravo_command(const sim_device& dev, const void* text, int size) {
    if (dev.product_line() != KV2_PRODUCT_LINE_DRAVO || !text || size <= 0) return dravo_command::none;
    std::string words;
    for (const char* c = static_cast<const char*>(text); c != static_cast<const char*>(text) + size; ++c) {
        if (*c == '{' || *c == '}' || std::isspace(static_cast<unsigned char>(*c))) {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += *c;
        }
    }
    while (!words.empty() && words.front() == ' ') words.erase(words.begin());
    while (!words.empty() && words.back() == ' ') words.pop_back();
    if (words == "calib run") return dravo_command::run;
    if (words == "calib dry run") return dravo_command::dry_run;
    if (words == "calib abort") return dravo_command::abort;
    return dravo_command::none;
}

// The runs in progress by serial number, and whether an abort came in.
struct dravo_runs {
    // An entry marks a run in progress: its presence refuses a second run on that camera, and its
    // value turns true on an abort. The mutex guards the map, and the condition variable wakes
    // waiting runs.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, bool> aborting;
};
dravo_runs& runs_in_progress() {
    // One instance serves the whole process, so an abort from another thread or through another
    // handle finds the run by serial number.
    static dravo_runs r;
    return r;
}

// How long the newer series takes for a run.
constexpr std::chrono::milliseconds kDravoRunTime{800};

std::vector<uint8_t> run_dravo(sim_device& dev, dravo_command command, float* health, int timeout_ms,
                               progress_reporter& progress) {
    if (timeout_ms <= 0) throw_invalid_value("time limit must be positive");
    auto& runs = runs_in_progress();
    std::unique_lock<std::mutex> lock(runs.mutex);
    if (command == dravo_command::abort) {
        auto it = runs.aborting.find(dev.serial());
        // An abort answers with one byte instead of a table: 0 if no run was found, 1 if one was
        // told to stop. It does not wait for that run to end.
        if (it == runs.aborting.end()) return {0};
        it->second = true;
        runs.changed.notify_all();
        return {1};
    }
    if (runs.aborting.count(dev.serial())) throw_wrong_sequence("a calibration is already running");
    runs.aborting[dev.serial()] = false;
    // A time limit shorter than the run stops the camera short of the end:
    // its progress stays below 100 and it returns no table.
    const auto limit = std::chrono::milliseconds(timeout_ms);
    // A limit of 500 ms gives ten steps of 50 ms and ends at 9.95 * 10 = 99.5. From 800 ms up the
    // steps last 80 ms and end at 100.
    const bool cut_short = limit < kDravoRunTime;
    const auto step = std::min(kDravoRunTime, limit) / 10;
    bool aborted = false;
    for (int i = 1; i <= 10 && !aborted; ++i) {
        // The wait releases the mutex, which lets an abort in. Runs on different cameras share the
        // condition variable, so the predicate checks this camera's flag and a wake-up meant for
        // another does not end the step.
        aborted = runs.changed.wait_for(lock, step, [&] { return runs.aborting[dev.serial()]; });
        if (!aborted) {
            // The callback runs without the mutex so that it can request an abort itself; that
            // call locks the same non-recursive mutex.
            lock.unlock();
            progress.report((cut_short ? 9.95f : 10.0f) * static_cast<float>(i));
            lock.lock();
        }
    }
    runs.aborting.erase(dev.serial());
    lock.unlock();
    if (aborted) throw_backend("calibration aborted");
    if (cut_short) return {};
    // The newer series reports one health figure: the error it found.
    if (health) health[0] = static_cast<float>(dev.calibration().health());
    if (command == dravo_command::dry_run) return dev.calibration().realigned(residual_of(2));  // not applied
    // The health figure was taken above, from the old table. Passing the array on would overwrite
    // it and add a second figure that the caller may have no room for.
    return finish_on_chip(dev, 2, nullptr);
}

void require_target_size(float width, float height) {
    // The negated comparison also refuses NaN, which is not greater than zero.
    if (!(width > 0) || !(height > 0)) throw_invalid_value("target size must be positive");
}

}  // namespace

}  // namespace kv2sim

using namespace kv2sim;

extern "C" {

KV2_API const kv2_raw_data_buffer* kv2_run_on_chip_calibration_cpp(kv2_device* device, const void* json_content,
                                                                  int content_size, float* health,
                                                                  kv2_update_progress_callback* progress,
                                                                  int timeout_ms, kv2_error** error) {
    progress_reporter reporter(progress);
    KV2_ENTRY(device, json_content, content_size, health, timeout_ms);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        auto& dev = calibrated_device(device);
        // The short commands are tried first because they are not valid JSON and read_parameters
        // would throw on them. They also bypass the depth stream check below.
        if (const auto command = read_dravo_command(dev, json_content, content_size); command != dravo_command::none)
            return to_buffer(run_dravo(dev, command, health, timeout_ms, reporter));
        const run_parameters p = read_parameters(json_content, content_size);
        if (p.calib_type != 0) throw_invalid_value("on-chip calibration takes calib type 0");
        require_depth_stream(dev);
        if (p.host_assistance) {
            std::lock_guard<std::mutex> lock(sessions_mutex);
            // The call returns at once with an empty buffer; health and table come from
            // kv2_process_calibration_frame. An unfinished session of this camera is overwritten
            // and its depths are lost.
            sessions[dev.serial()] = host_session{0, kHostAssistedFrames, p.accuracy, 0, {}};
            return to_buffer({});
        }
        run_for(run_time(p.speed), timeout_ms, reporter);
        return to_buffer(finish_on_chip(dev, p.accuracy, health));
    });
}

KV2_API const kv2_raw_data_buffer* kv2_run_tare_calibration_cpp(kv2_device* device, float ground_truth_mm,
                                                               const void* json_content, int content_size,
                                                               float* health, kv2_update_progress_callback* progress,
                                                               int timeout_ms, kv2_error** error) {
    progress_reporter reporter(progress);
    KV2_ENTRY(device, ground_truth_mm, json_content, content_size, health, timeout_ms);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        auto& dev = calibrated_device(device);
        if (!(ground_truth_mm > 0)) throw_invalid_value("ground truth must be a positive distance");
        const run_parameters p = read_parameters(json_content, content_size);
        // The type defaults to 0, so a tare call has to name type 2; one without parameters is
        // refused.
        if (p.calib_type != 2) throw_invalid_value("tare calibration takes calib type 2");
        require_depth_stream(dev);
        if (p.host_assistance) {
            std::lock_guard<std::mutex> lock(sessions_mutex);
            sessions[dev.serial()] = host_session{2, kHostAssistedFrames, p.accuracy, ground_truth_mm, {}};
            return to_buffer({});
        }
        run_for(run_time(p.speed), timeout_ms, reporter);
        // Taken before finish_tare, which replaces the table that this reading depends on.
        const double measured = dev.calibration().reported_depth_mm(centre_distance_mm(dev));
        return to_buffer(finish_tare(dev, measured, ground_truth_mm, health));
    });
}

KV2_API const kv2_raw_data_buffer* kv2_process_calibration_frame(kv2_device* device, const kv2_frame* frame,
                                                                float* health, kv2_update_progress_callback* progress,
                                                                int timeout_ms, kv2_error** error) {
    progress_reporter reporter(progress);
    KV2_ENTRY(device, frame, health, timeout_ms);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        auto& dev = calibrated_device(device);
        const auto& f = require(frame, "frame");
        if (timeout_ms <= 0) throw_invalid_value("time limit must be positive");
        if (!(f.kinds & kind::depth) || !of_device(f, dev)) throw_invalid_value("not a depth frame of this device");
        std::unique_lock<std::mutex> lock(sessions_mutex);
        auto it = sessions.find(dev.serial());
        if (it == sessions.end()) throw_wrong_sequence("no host-assisted calibration is running");
        host_session& s = it->second;
        // A frame without depth at its centre adds 0 and still counts towards the frames needed.
        s.depths.push_back(centre_depth_mm(f));
        const int have = static_cast<int>(s.depths.size());
        // Dividing by one more than the frames needed keeps 100 for the finished table: of 8
        // frames the first reports 11.1 and the last 88.9.
        reporter.report(100.0f * static_cast<float>(have) / static_cast<float>(s.frames_needed + 1));
        if (have < s.frames_needed) return to_buffer({});
        // The reference points into the map, so the session is copied before the erase destroys
        // it. It is gone even if a step below fails, and the host then has to start again.
        const host_session done = s;
        sessions.erase(it);
        lock.unlock();
        if (done.calib_type == 2) {
            std::vector<double> d = done.depths;
            std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
            // With 8 depths the median is index 4 in sorted order: four zeros still leave a real
            // depth there, while five put a zero there and fail the run.
            if (!(d[d.size() / 2] > 0)) throw_backend("the frames hold no depth at their centre");
            auto table = finish_tare(dev, d[d.size() / 2], done.ground_truth_mm, health);
            reporter.report(100);
            return to_buffer(std::move(table));
        }
        auto table = finish_on_chip(dev, done.accuracy, health);
        reporter.report(100);
        return to_buffer(std::move(table));
    });
}

KV2_API const kv2_raw_data_buffer* kv2_run_focal_length_calibration_cpp(
    kv2_device* device, kv2_frame_queue* left_queue, kv2_frame_queue* right_queue, float target_width,
    float target_height, int adjust_both_sides, float* ratio, float* angle, kv2_update_progress_callback* progress,
    kv2_error** error) {
    progress_reporter reporter(progress);
    KV2_ENTRY(device, left_queue, right_queue, target_width, target_height, adjust_both_sides, ratio, angle);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        auto& dev = calibrated_device(device);
        require_target_size(target_width, target_height);
        const auto left = drain(left_queue, "left_queue");
        const auto right = drain(right_queue, "right_queue");
        if (count_frames(left, dev, kind::video, KV2_STREAM_INFRARED) == 0 ||
            count_frames(right, dev, kind::video, KV2_STREAM_INFRARED) == 0)
            throw_invalid_value("focal length calibration needs infrared frames of both imagers");
        reporter.report(50);
        auto& cal = dev.calibration();
        // A percentage: a ratio of 1.005 gives 0.5. It is read before set_active, so it describes
        // the table the call found in use.
        if (ratio) *ratio = static_cast<float>((cal.focal_ratio() - 1.0) * 100.0);
        if (angle) *angle = static_cast<float>(dev.current_scene().tilt_y_deg);
        auto table = cal.focal_balanced(adjust_both_sides != 0);
        cal.set_active(table.data(), table.size());
        reporter.report(100);
        return to_buffer(std::move(table));
    });
}

KV2_API const kv2_raw_data_buffer* kv2_run_uv_map_calibration_cpp(kv2_device* device, kv2_frame_queue* left_queue,
                                                                 kv2_frame_queue* color_queue,
                                                                 kv2_frame_queue* depth_queue, int py_px_only,
                                                                 float* health, int health_size,
                                                                 kv2_update_progress_callback* progress,
                                                                 kv2_error** error) {
    progress_reporter reporter(progress);
    KV2_ENTRY(device, left_queue, color_queue, depth_queue, py_px_only, health, health_size);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        auto& dev = calibrated_device(device);
        const auto left = drain(left_queue, "left_queue");
        const auto color = drain(color_queue, "color_queue");
        const auto depth = drain(depth_queue, "depth_queue");
        // Without frames of all three streams there is nothing to map: no table.
        if (count_frames(left, dev, kind::video, KV2_STREAM_INFRARED) == 0 ||
            count_frames(color, dev, kind::video, KV2_STREAM_COLOR) == 0 ||
            count_frames(depth, dev, kind::depth, KV2_STREAM_DEPTH) == 0)
            return to_buffer({});
        reporter.report(50);
        // The colour imager's reported pose against its true one, in pixels.
        const auto& c = dev.model().of(viewpoint::color);
        // The transpose undoes the reported rotation, so the product is the identity when both
        // agree. For a small rotation, half the difference of two mirrored elements is about the
        // angle in radians: 0.001 at a focal length of 900 pixels is a shift of 0.9.
        const mat3 e = c.true_rotation * c.rotation.transposed();
        const double f = c.native.fx;
        const float figures[4] = {static_cast<float>(f * (e.m[7] - e.m[5]) / 2),
                                  static_cast<float>(f * (e.m[2] - e.m[6]) / 2),
                                  static_cast<float>((e.m[3] - e.m[1]) / 2 * c.native.width),
                                  static_cast<float>(py_px_only ? 0.0 : (c.true_position.x - c.position.x) * 1000.0)};
        // A shorter array receives the first figures, and a size of zero or less receives none.
        if (health)
            for (int i = 0; i < std::min(health_size, 4); ++i) health[i] = figures[i];
        reporter.report(100);
        // The colour mapping lives beside the depth table, which stays as it is.
        return to_buffer(dev.calibration().active());
    });
}

KV2_API float kv2_calculate_target_z_cpp(kv2_device* device, kv2_frame_queue* queue1, kv2_frame_queue* queue2,
                                         kv2_frame_queue* queue3, float target_width, float target_height,
                                         kv2_update_progress_callback* progress, kv2_error** error) {
    progress_reporter reporter(progress);
    KV2_ENTRY(device, queue1, queue2, queue3, target_width, target_height);
    // The fallback of -1 cannot be mistaken for a distance, because centre_distance_mm averages
    // positive depths.
    return KV2_GUARD(error, -1.0f, [&] {
        auto& dev = calibrated_device(device);
        require_target_size(target_width, target_height);
        const auto frames = drain(queue1, "queue1");
        // The other two queues are optional. They are emptied and their frames dropped, as the
        // distance comes from the device's scene and not from the images.
        if (queue2) drain(queue2, "queue2");
        if (queue3) drain(queue3, "queue3");
        const size_t n = count_frames(frames, dev, kind::video, KV2_STREAM_INFRARED);
        if (n == 0) throw_invalid_value("target distance needs infrared frames of the target");
        // Progress counts frames from 0 here: three frames report 0, 1 and 2, not shares of 100.
        for (size_t i = 0; i < n; ++i) reporter.report(static_cast<float>(i));
        return static_cast<float>(centre_distance_mm(dev));
    });
}

KV2_API const kv2_raw_data_buffer* kv2_get_calibration_table(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        return to_buffer(calibrated_device(device).calibration().active());
    });
}

KV2_API void kv2_set_calibration_table(const kv2_device* device, const void* table, int table_size,
                                       kv2_error** error) {
    KV2_ENTRY(device, table, table_size);
    return KV2_GUARD(error, no_result{}, [&] {
        // A negative size would convert to a huge size_t, so it is passed on as 0.
        calibrated_device(device).calibration().set_active(static_cast<const uint8_t*>(table),
                                                            table_size < 0 ? 0 : static_cast<size_t>(table_size));
    });
}

KV2_API void kv2_write_calibration(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    // The runs above stop at set_active; storing the table is left to this call.
    return KV2_GUARD(error, no_result{}, [&] { calibrated_device(device).calibration().write_flash(); });
}

KV2_API void kv2_reset_to_factory_calibration(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, no_result{}, [&] { calibrated_device(device).calibration().reset_to_factory(); });
}

}  // extern "C"
