// The calibration runs of the on-chip calibration job (job thread).
#include "viewer/flows/on_chip_calib_manager.h"

#include "viewer/blocks/texture_buffer.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/core/viewer_state.h"

#include <core/config_file.h>

#include <sstream>
#include <thread>

namespace kv2 {

namespace {

// Shown when a focal length run throws something other than std::runtime_error; a runtime_error
// brings its own text to fail().
const char* const kFocalLengthFailure =
    "Focal length calibration failed!\nPlease adjust the camera position \nand make sure the specific target is "
    "\nin the middle of the camera image";
// Shown when the UV run returns an empty table, and also for exceptions that are not
// std::runtime_error.
const char* const kUvMapFailure =
    "UV-Mapping calibration failed!\nPlease adjust the camera position\nand make sure the specific target is\ninside "
    "the ROI of the camera images!";

}  // namespace

// Reads a number from the configuration and returns the fallback when the key is missing or its
// text does not start with a number. With a fallback of 175, a stored "abc" gives 175 and a stored
// "180" gives 180.
float calibration_setting(const std::string& key, float fallback) {
    auto& settings = config_file::instance();
    if (!settings.contains(key)) return fallback;
    std::istringstream s(settings.get(key).str());
    float v = fallback;
    s >> v;
    // A failed extraction overwrites v with 0, so the stream state decides here and not the value.
    return s ? v : fallback;
}

// Finds the viewer's post-processing queue for a stream key, or creates it with room for one
// frame. The lookup goes through the invoker and holds streams_mutex. The lambda writes to the
// local q by reference, so the invoker must have run it before it returns.
frame_queue on_chip_calib_manager::viewer_queue(int key, invoker invoke) {
    frame_queue q;
    invoke([&] {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        auto& queues = viewer.post_processing.queues;
        auto it = queues.find(key);
        if (it == queues.end()) it = queues.emplace(key, frame_queue(1)).first;
        q = it->second;
    });
    return q;
}

// Runs tare calibration for kind 3 and on-chip calibration for other kinds, leaving the table in
// new_calib and the health figures in the members. Failures are thrown to the caller, unlike the
// three runs further down, which turn them into fail().
void on_chip_calib_manager::calibrate(invoker invoke) {
    const auto& s = *depth_sensor_model->sensor;
    const bool auto_exposure =
        s.supports(KV2_OPTION_ENABLE_AUTO_EXPOSURE) && s.get_option(KV2_OPTION_ENABLE_AUTO_EXPOSURE) != 0;
    // A manual exposure counts only while auto exposure is off or not supported; a long one lowers
    // the frame rate below what the algorithm needs.
    if (!auto_exposure && s.supports(KV2_OPTION_EXPOSURE) && s.get_option(KV2_OPTION_EXPOSURE) > max_calibration_exposure)
        throw std::runtime_error(
            "Exposure value is limiting the fps,\nfor the algorithm to be able to converge,\nplease reduce exposure "
            "value.");

    const std::string json = calibration_json(parameters());
    float result[2] = {-1.0f, -1.0f};
    auto set_progress = [this](float p) { progress = p; };
    const auto_calibrated_device calibrated(dev);
    if (calib_kind == 3)
        new_calib = calibrated.run_tare_calibration(ground_truth, json, result, set_progress, 5000);
    else
        new_calib = calibrated.run_on_chip_calibration(json, result, set_progress, 9000);

    // An empty table here means the call has not finished the calibration by itself, so depth
    // frames are fed to it from the viewer until a table comes back.
    if (new_calib.empty()) {
        const auto limit = std::chrono::seconds(calib_kind == 3 ? 10 : 20);
        const auto start = steady_now();
        bool beyond = false;
        const char* timed_out = "Operation timed-out!\nCalibration process did not converge on time";
        while (new_calib.empty()) {
            // The limit is tested one pass late: the pass that crosses it still completes, and
            // then either this check or the one after the loop throws. For tare, a table that
            // arrives 10.2 s after the start is therefore rejected as a timeout too.
            if (beyond) throw std::runtime_error(timed_out);
            frame f = get_depth_frame(invoke, 3000);
            new_calib = calibrated.process_calibration_frame(f, result, set_progress, 5000);
            beyond = steady_now() - start > limit;
        }
        if (beyond) throw std::runtime_error(timed_out);
    }
    if (calib_kind == 3) {
        // Tare reports two figures, scaled by 100, so a result of 0.012 is kept as 1.2. The
        // on-chip health below is stored unscaled.
        health_1 = result[0] * 100;
        health_2 = result[1] * 100;
    } else {
        health = result[0];
    }
}

// Polls the viewer's streams until one that matches the selected profiles has a recent depth
// frame, and throws once limit_ms has passed without one. The profiles are collected once, before
// the clock starts.
frame on_chip_calib_manager::get_depth_frame(invoker invoke, int limit_ms) {
    std::vector<stream_profile> selected;
    invoke([&] { selected = depth_sensor_model->collect_selected_profiles(false); });
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms))
            throw std::runtime_error("Failed to fetch depth frame within " + std::to_string(limit_ms) + " ms");
        frame result;
        invoke([&] {
            std::lock_guard<std::mutex> lock(viewer.streams_mutex);
            const auto now = std::chrono::steady_clock::now();
            for (auto& entry : viewer.streams) {
                auto& view = entry.second;
                bool matches = false;
                for (const auto& p : selected)
                    matches |= view.start_profile.stream_type() == p.stream_type() &&
                               view.start_profile.format() == p.format() &&
                               view.start_profile.stream_index() == p.stream_index() &&
                               view.start_profile.fps() == p.fps();
                // A view with no arrival in the last 100 ms is skipped, so the last picture of a
                // stopped stream is not taken for a live frame. If several views match, the last
                // one visited wins.
                if (!matches || !view.texture || now - view.last_arrival >= std::chrono::milliseconds(100)) continue;
                frame f = view.texture->last_frame(0);
                if (f && f.is<video_frame>() && f.is<depth_frame>()) result = f;
            }
        });
        // The pause also comes before a successful return, which spaces successive calls by at
        // least 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (result) return result;
    }
}

// Collects 25 left and right infrared pairs from the viewer's queues and hands them to the device
// together with the target size. Exceptions end in fail() and do not leave the method.
void on_chip_calib_manager::calibrate_focal_length(invoker invoke) {
    try {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // The capacity equals the number of pairs collected, so the queues can hold the whole set
        // until the calibration reads it.
        frame_queue left(25, true), right(25, true);
        frame_queue from_left = viewer_queue(uid, invoke), from_right = viewer_queue(uid2, invoke);
        for (int pairs = 0; pairs < 25;) {
            frame l = from_left.wait_for_frame(5000);
            frame r = from_right.wait_for_frame(5000);
            // A frame is stored only together with its partner, which keeps both queues at the
            // same length. Each pair adds 2 to progress, so collecting all 25 adds 50.
            if (l && r) {
                left.enqueue(l);
                right.enqueue(r);
                ++pairs;
                progress = progress + 2;
            }
        }
        const float width = calibration_setting("viewer_model.target_width_r", 175.0f);
        const float height = calibration_setting("viewer_model.target_height_r", 100.0f);
        new_calib = auto_calibrated_device(dev).run_focal_length_calibration(
            left, right, width, height, adjust_both_sides, &focal_length_imbalance, &tilt_angle,
            [this](float p) { progress = p; });
    } catch (const std::runtime_error& e) {
        fail(e.what());
    } catch (...) {
        fail(kFocalLengthFailure);
    }
}

// Collects 25 sets of left, depth and colour frames and runs the UV mapping calibration on them.
// It needs uid, uid2 and color_uid to name the left, depth and colour streams, as try_start_viewer
// sets them for kind 6.
void on_chip_calib_manager::calibrate_uv_map(invoker invoke) {
    try {
        frame_queue left(25, true), depth(25, true), color(25, true);
        frame_queue from_left = viewer_queue(uid, invoke), from_depth = viewer_queue(uid2, invoke),
                    from_color = viewer_queue(color_uid, invoke);
        for (int triples = 0; triples < 25;) {
            frame l = from_left.wait_for_frame(5000);
            frame d = from_depth.wait_for_frame(5000);
            frame c = from_color.wait_for_frame(5000);
            if (l && d && c) {
                left.enqueue(l);
                depth.enqueue(d);
                color.enqueue(c);
                ++triples;
            }
            progress = progress + 2;
        }
        // The call takes colour before depth, unlike the order in which the frames are collected.
        // The 4 is the number of health values passed with uv_health, so that array must hold at
        // least four.
        new_calib = auto_calibrated_device(dev).run_uv_map_calibration(left, color, depth, px_py_only ? 1 : 0,
                                                                        uv_health.data(), 4,
                                                                        [this](float p) { progress = p; });
        if (new_calib.empty()) fail(kUvMapFailure);
        else log("UV-Mapping recalibration - a new work point is generated");
    } catch (const std::runtime_error& e) {
        fail(e.what());
    } catch (...) {
        fail(kUvMapFailure);
    }
}

// Measures the distance to the target from infrared frames. The result goes to the configuration
// as the ground truth setting and not to new_calib.
void on_chip_calib_manager::get_ground_truth(invoker invoke) {
    try {
        // Only the first queue is filled; the other two are passed on empty.
        frame_queue first(100, true), second(100, true), third(100, true);
        frame_queue from_ir = viewer_queue(uid, invoke);
        int frames = 0;
        // The SDK's wait raises when no frame comes within its 5 s, which
        // ends the run with its text; a wait that returns empty-handed
        // only uses up an attempt.
        for (int attempt = 1; frames < 50 && attempt < 100; ++attempt) {
            if (frame f = from_ir.wait_for_frame(5000)) {
                first.enqueue(f);
                ++frames;
                progress = progress + 1;
            }
        }
        // The loop makes at most 99 attempts to get 50 frames, so up to 49 empty waits can be
        // absorbed before the run fails here.
        if (frames < 50) {
            fail("Failed to capture enough frames to calculate target'z Z distance !");
            return;
        }
        const float width = calibration_setting("viewer_model.target_width_r", 175.0f);
        const float height = calibration_setting("viewer_model.target_height_r", 100.0f);
        // The callback ignores the reported value and moves progress on by 1 per call, capped at
        // 100.
        const float z = auto_calibrated_device(dev).calculate_target_z(
            first, second, third, width, height, [this](float) { progress = std::min(progress + 1.0f, 100.0f); });
        if (z > 0) {
            std::ostringstream text;
            // Default stream formatting keeps six significant digits, so 1234.5678 is logged and
            // stored as "1234.57".
            text << z;
            log("Target Z distance calculated - " + text.str() + " mm");
            config_file::instance().set("viewer_model.ground_truth_r", text.str());
        } else {
            fail("Failed to calculate target ground truth");
        }
    } catch (const std::runtime_error& e) {
        fail(e.what());
    } catch (...) {
        fail("Calculating target's Z distance failed");
    }
}

}  // namespace kv2
