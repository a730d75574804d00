// Self-calibration end to end on a simulated camera whose right imager is
// turned against its calibration: the on-chip run through the job reports a
// poor health, applying and writing its table mends the pair, and flatscope's
// plane-fit RMS of the wall improves.
#include <viewer/core/device_model.h>
#include <viewer/flows/on_chip_calib_manager.h>
#include <viewer/core/subdevice_model.h>
#include <viewer/app/viewer_model.h>

#include <flatscope/depth_analysis.h>
#include <flatscope/metrics.h>

#include <korvane2/kv2_test_hooks.h>

#include "sandbox.h"  // the on-chip run writes the time of its last notice to the settings

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kv2;

// The UI thread of the test: runs posted actions and routes processed frames
// into the stream views, as the window's loop does, with a hidden GL context.
class ui_thread {
public:
    explicit ui_thread(viewer_model& viewer) : viewer_(viewer), thread_([this] { run(); }) {}
    ~ui_thread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Runs `action` on the UI thread and waits for it; its failure is raised here.
    void post(std::function<void()> action) {
        auto done = std::make_shared<std::promise<void>>();
        auto result = done->get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            actions_.push_back([action = std::move(action), done] {
                try {
                    action();
                    done->set_value();
                } catch (...) {
                    done->set_exception(std::current_exception());
                }
            });
        }
        wake_.notify_all();
        result.get();
    }
    invoker invoke() {
        return [this](std::function<void()> action) { post(std::move(action)); };
    }

private:
    void run() {
        glfwInit();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        GLFWwindow* window = glfwCreateWindow(64, 64, "ui", nullptr, nullptr);
        glfwMakeContextCurrent(window);
        for (;;) {
            std::deque<std::function<void()>> now;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, 5ms, [this] { return stop_ || !actions_.empty(); });
                if (stop_) break;
                now.swap(actions_);
            }
            for (auto& a : now) a();
            frame f;
            while (viewer_.post_processing.processed.poll_for_frame(&f)) {
                if (frameset set = f) {
                    for (frame part : set) viewer_.upload_to_origin_view(part);
                } else {
                    viewer_.upload_to_origin_view(f);
                }
            }
        }
        viewer_.streams.clear();
        glfwDestroyWindow(window);
    }

    viewer_model& viewer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> actions_;
    bool stop_ = false;
    std::thread thread_;
};

// flatscope's plane-fit RMS (mm) of the central region of the wall, averaged
// over frames of the depth stream.
float plane_fit_rms_mm(const device& dev) {
    const depth_stereo_sensor depth = dev.first<depth_stereo_sensor>();
    stream_profile profile;
    for (const auto& p : depth.get_stream_profiles())
        if (auto v = video_stream_profile(p); v && p.stream_type() == KV2_STREAM_DEPTH && v.width() == 848 &&
                                               v.height() == 480 && p.fps() == 30)
            profile = p;
    frame_queue queue(2);
    depth.open(profile);
    depth.start([queue](frame f) { queue.enqueue(std::move(f)); });
    flatscope::analysis_inputs in;
    in.depth_units = depth.get_depth_scale();
    in.baseline_mm = depth.get_stereo_baseline();
    in.intrinsics = video_stream_profile(profile).get_intrinsics();
    in.roi = {848 / 4, 480 / 4, 3 * 848 / 4, 3 * 480 / 4};
    in.plane_fit_valid = true;
    in.recording = true;  // the metrics go into the samples
    std::shared_ptr<flatscope::metric_plot> p[5];
    for (size_t i = 0; i < flatscope::depth_metrics.size(); ++i) {
        const auto& m = flatscope::depth_metrics[i];
        p[i] = std::make_shared<flatscope::metric_plot>(m.name, m.min, m.max, m.units, m.description,
                                                        m.requires_plane_fit);
    }
    auto context = std::make_shared<flatscope::metrics_context>(flatscope::metric_plots{p[0], p[1], p[3], p[2], p[4]});
    const auto callback = flatscope::make_metric_callback(context);
    flatscope::depth_analyzer analyzer;
    for (int i = 0; i < 3; ++i) queue.wait_for_frame();
    float sum = 0;
    int n = 0;
    for (int frames = 0; frames < 40 && n < 8; ++frames) {
        const depth_frame f = queue.wait_for_frame();
        std::vector<flatscope::single_metric_data> samples;
        analyzer.analyze({static_cast<const uint16_t*>(f.get_data()), f.get_width(), f.get_height(), f.get_width()}, in,
                         samples, callback);
        for (const auto& s : samples)
            if (s.name == "Plane Fit RMS Error mm") sum += s.value, ++n;
    }
    depth.stop();
    depth.close();
    EXPECT_EQ(n, 8);
    return n ? sum / n : 0;
}

TEST(calibration_flow, on_chip_run_mends_a_miscalibrated_camera) {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(R"({"seed": 4, "devices": [{"right_rotation_error_deg": [0.3, 0, 0.2]}]})", &e);
    error::handle(e);
    context ctx;
    device dev = ctx.query_devices()[0];
    const float rms_before = plane_fit_rms_mm(dev);

    float health = 0, rms_after = 0;
    {
        viewer_model viewer(ctx, false);
        std::string error_text;
        device_model model(dev, error_text, viewer);
        std::shared_ptr<subdevice_model> depth;
        for (auto& s : model.sensor_models)
            if (s->sensor->is<depth_sensor>()) depth = s;
        ASSERT_TRUE(depth);
        ui_thread ui(viewer);
        auto manager = std::make_shared<on_chip_calib_manager>(viewer, depth, model, dev);
        manager->calib_kind = 1;
        manager->start(ui.invoke());
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!manager->done && !manager->failed && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(manager->failed) << manager->last_error();
        ASSERT_TRUE(manager->done);
        EXPECT_EQ(manager->progress, 100);
        health = manager->health;
        ASSERT_EQ(manager->new_calib.size(), 512u);
        EXPECT_NE(manager->new_calib, manager->old_calib);

        // Apply: the new table in use and in flash; the workspace as it was.
        ui.post([&] {
            manager->apply_calibration(true);
            manager->write_calibration();
        });
        manager->restore_stream_state(ui.invoke());
        ui.post([&] {
            manager->restore_laser_and_thermal();
            manager->stop_sensor_streams();
        });
        depth->wait_pending_stop();
        EXPECT_EQ(auto_calibrated_device(dev).get_calibration_table(), manager->new_calib);
        ui.post([&] { viewer.streams.clear(); });
    }
    rms_after = plane_fit_rms_mm(dev);
    RecordProperty("health", std::to_string(health));
    RecordProperty("rms_before_mm", std::to_string(rms_before));
    RecordProperty("rms_after_mm", std::to_string(rms_after));
    // Seen on this camera: health about 1.85, RMS about 11.6 mm before and 3.7 mm after.
    EXPECT_GT(health, 0.75f);
    EXPECT_LT(rms_after, 0.5f * rms_before) << rms_before << " mm before, " << rms_after << " mm after";
    kv2_test_reset_simulation(nullptr, &e);
    error::handle(e);
}

}  // namespace
