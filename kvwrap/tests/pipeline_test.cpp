// Pipelines on the simulated camera: resolving configurations, the frame
// rate and timing of framesets, and the depth the camera sees of the wall.
#include <cmath>
#include <numeric>

#include "sim_fixture.h"

namespace {

TEST_F(sim_test, finds_the_camera_and_streams_time_matched_framesets_at_its_rate) {
    kv2::context ctx;
    auto devices = ctx.query_devices();
    ASSERT_EQ(devices.size(), 1u);
    auto dev = devices[0];
    EXPECT_STREQ(dev.get_info(KV2_CAMERA_INFO_NAME), "Mernak Korvane Arvo-D5");
    for (auto info : {KV2_CAMERA_INFO_SERIAL_NUMBER, KV2_CAMERA_INFO_FIRMWARE_VERSION, KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR,
                      KV2_CAMERA_INFO_CONNECTION_TYPE, KV2_CAMERA_INFO_PRODUCT_LINE})
        EXPECT_TRUE(dev.supports(info)) << kv2_camera_info_to_string(info);
    EXPECT_STREQ(dev.get_info(KV2_CAMERA_INFO_CONNECTION_TYPE), "USB");
    EXPECT_FALSE(dev.supports(KV2_CAMERA_INFO_IP_ADDRESS));

    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    cfg.enable_device(dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER));
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    cfg.enable_stream(KV2_STREAM_INFRARED, 1, 640, 480, KV2_FORMAT_Y8, 30);
    cfg.enable_stream(KV2_STREAM_INFRARED, 2, 640, 480, KV2_FORMAT_Y8, 30);
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_RGB8, 30);
    cfg.set_syncer_mode(1);
    ASSERT_TRUE(cfg.can_resolve(pipe));
    auto profile = pipe.start(cfg);
    EXPECT_EQ(profile.get_streams().size(), 4u);
    EXPECT_STREQ(profile.get_device().get_info(KV2_CAMERA_INFO_SERIAL_NUMBER),
                 dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER));
    auto depth_profile = kv2::video_stream_profile(profile.get_stream(KV2_STREAM_DEPTH));
    const auto intr = depth_profile.get_intrinsics();
    const float units = dev.first<kv2::depth_sensor>().get_depth_scale();
    const float baseline = dev.first<kv2::depth_stereo_sensor>().get_stereo_baseline() / 1000.0f;

    std::vector<std::vector<uint16_t>> depth_images;
    int sets = 0;
    unsigned long long last_number = 0;
    double last_ts = -1;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        kv2::frameset fs;
        if (!pipe.poll_for_frames(&fs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ++sets;
        ASSERT_EQ(fs.size(), 4u);
        kv2::depth_frame d = fs.get_depth_frame();
        ASSERT_TRUE(d);
        if (last_number) {
            EXPECT_EQ(d.get_frame_number(), last_number + 1);
        }
        EXPECT_GT(d.get_timestamp(), last_ts);
        for (auto f : fs) EXPECT_NEAR(f.get_timestamp(), d.get_timestamp(), 1000.0 / 60);
        last_number = d.get_frame_number();
        last_ts = d.get_timestamp();
        if (depth_images.size() < 30) {
            const auto* p = static_cast<const uint16_t*>(d.get_data());
            depth_images.emplace_back(p, p + 640 * 480);
        }
    }
    pipe.stop();
    EXPECT_NEAR(sets / 3.0, 30.0, 1.5);
    ASSERT_EQ(depth_images.size(), 30u);

    // Mean deprojected z over the centre half of the image, and the spread
    // of each pixel over the 30 frames against the noise model: disparity
    // noise of 0.08 px at the focal length and baseline.
    double z_sum = 0, var_sum = 0, model_var_sum = 0;
    long z_count = 0, var_count = 0;
    for (int y = 120; y < 360; ++y)
        for (int x = 160; x < 480; ++x) {
            double s = 0, s2 = 0;
            int n = 0;
            for (const auto& img : depth_images) {
                const uint16_t raw = img[y * 640 + x];
                if (!raw) continue;
                const float pixel[2] = {static_cast<float>(x), static_cast<float>(y)};
                float point[3];
                kv2_deproject_pixel_to_point(point, &intr, pixel, raw * units);
                z_sum += point[2];
                ++z_count;
                s += point[2];
                s2 += double(point[2]) * point[2];
                ++n;
            }
            if (n < 20) continue;
            const double mean = s / n;
            var_sum += (s2 - n * mean * mean) / (n - 1);
            const double sigma = mean * mean * 0.08 / (intr.fx * baseline);
            model_var_sum += sigma * sigma + units * units / 12.0;  // plus the rounding to depth units
            ++var_count;
        }
    EXPECT_NEAR(z_sum / z_count, 1.000, 0.002);
    const double spread = std::sqrt(var_sum / var_count), model = std::sqrt(model_var_sum / var_count);
    EXPECT_NEAR(spread / model, 1.0, 0.3) << "spread " << spread << " m, model " << model << " m";
}

TEST_F(sim_test, poll_without_a_frameset_throws_before_asking_the_sdk) {
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    pipe.start();
    pipe.wait_for_frames(5000);
    const int polls = kv2_test_call_count("kv2_pipeline_poll_for_frames");
    try {
        pipe.poll_for_frames(nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "null frameset");
    }
    EXPECT_EQ(kv2_test_call_count("kv2_pipeline_poll_for_frames"), polls);
    pipe.stop();
}

TEST_F(sim_test, poll_on_an_empty_queue_returns_false_and_keeps_the_frameset) {
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 6);
    pipe.start(cfg);
    kv2::frameset fs = pipe.wait_for_frames(5000);
    const auto held = fs.get();
    EXPECT_FALSE(pipe.poll_for_frames(&fs));  // the next frame is 166 ms away
    EXPECT_EQ(fs.get(), held);
    pipe.stop();
}

TEST_F(sim_test, configurations_resolve_against_the_profiles) {
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    struct resolve_case {
        const char* name;
        kv2_stream stream;
        int index, width, height;
        kv2_format format;
        int fps;
        bool resolves;
    };
    const resolve_case cases[] = {
        {"depth 1280x720 at 60", KV2_STREAM_DEPTH, -1, 1280, 720, KV2_FORMAT_Z16, 60, true},
        {"depth 848x480 at 6", KV2_STREAM_DEPTH, -1, 848, 480, KV2_FORMAT_Z16, 6, true},
        {"any depth", KV2_STREAM_DEPTH, -1, 0, 0, KV2_FORMAT_ANY, 0, true},
        {"colour YUYV", KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_YUYV, 30, true},
        {"colour BGR8", KV2_STREAM_COLOR, -1, 1280, 720, KV2_FORMAT_BGR8, 15, true},
        {"gyro", KV2_STREAM_GYRO, -1, 0, 0, KV2_FORMAT_MOTION_XYZ32F, 200, true},
        {"depth at an odd size", KV2_STREAM_DEPTH, -1, 1000, 500, KV2_FORMAT_Z16, 30, false},
        {"infrared index 3", KV2_STREAM_INFRARED, 3, 0, 0, KV2_FORMAT_ANY, 0, false},
        {"depth in RGB8", KV2_STREAM_DEPTH, -1, 0, 0, KV2_FORMAT_RGB8, 0, false},
        {"a stream the camera lacks", KV2_STREAM_POSE, -1, 0, 0, KV2_FORMAT_ANY, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv2::config cfg;
        cfg.enable_stream(c.stream, c.index, c.width, c.height, c.format, c.fps);
        EXPECT_EQ(cfg.can_resolve(pipe), c.resolves);
    }
    kv2::config wrong_serial;
    wrong_serial.enable_device("000000000000");
    EXPECT_FALSE(wrong_serial.can_resolve(pipe));
    EXPECT_THROW(pipe.start(wrong_serial), kv2::wrong_api_call_sequence_error);
}

TEST_F(sim_test, full_frameset_mode_delivers_only_complete_sets) {
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 424, 240, KV2_FORMAT_Z16, 30);
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 424, 240, KV2_FORMAT_RGB8, 15);
    cfg.set_syncer_mode(1);
    pipe.start(cfg);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pipe.wait_for_frames(5000).size(), 2u);
    pipe.stop();
    cfg.set_syncer_mode(0);
    pipe.start(cfg);
    int singles = 0;
    for (int i = 0; i < 12; ++i) singles += pipe.wait_for_frames(5000).size() == 1;
    EXPECT_GT(singles, 2);  // depth comes twice as often as colour
    pipe.stop();
}

TEST_F(sim_test, a_started_pipeline_refuses_a_second_start_and_a_stopped_one_a_stop) {
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    EXPECT_THROW(pipe.stop(), kv2::wrong_api_call_sequence_error);
    EXPECT_THROW(pipe.get_active_profile(), kv2::wrong_api_call_sequence_error);
    pipe.start();
    EXPECT_THROW(pipe.start(), kv2::wrong_api_call_sequence_error);
    auto streams = pipe.get_active_profile().get_streams();
    ASSERT_EQ(streams.size(), 2u);  // depth and colour by default
    EXPECT_TRUE(streams[0].is_default());
    pipe.stop();
}

TEST_F(sim_test, unplugging_the_camera_ends_its_streams_and_fails_its_handles) {
    kv2::context ctx;
    auto dev = ctx.query_devices()[0];
    const std::string serial = dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    kv2::pipeline pipe(ctx);
    pipe.start();
    pipe.wait_for_frames(5000);
    kv2_error* e = nullptr;
    kv2_test_unplug_device(serial.c_str(), &e);
    ASSERT_EQ(e, nullptr);
    EXPECT_EQ(ctx.query_devices().size(), 0u);
    EXPECT_THROW(dev.get_info(KV2_CAMERA_INFO_NAME), kv2::camera_disconnected_error);
    pipe.stop();
    const char* plugged = kv2_test_plug_device("{\"serial\": \"123456789012\", \"sensors\": [\"depth\"]}", &e);
    ASSERT_EQ(e, nullptr);
    EXPECT_STREQ(plugged, "123456789012");
    auto again = kv2::device_hub(ctx).wait_for_device();
    EXPECT_STREQ(again.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER), "123456789012");
    EXPECT_EQ(again.query_sensors().size(), 1u);
}

}  // namespace
