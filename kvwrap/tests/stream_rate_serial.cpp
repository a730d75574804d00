// The frame rate and timing of framesets, and the depth the camera sees of
// the wall. Runs alone (see CMakeLists.txt): the rate is a real-time property
// of the simulated sensors' threads.
#include <cmath>
#include <numeric>

#include "sim_fixture.h"

namespace {

// Streams for three seconds against the real clock, checks each frameset as it arrives, then
// judges the distance of the wall and the noise from the first 30 depth images. The statistics run
// only after the pipeline has stopped, so they cannot slow the rate being measured.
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
    // Pinning the serial number ties the pipeline to the queried device, whose depth scale and
    // baseline feed the calculations below.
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
    // Polling lets the loop end on time even when no frames come. The clock starts once start()
    // has returned, so a delay before the first frameset counts against the rate.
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
        // The first frameset has no predecessor; from then on a gap or a repeat in the depth frame
        // numbers fails.
        if (last_number) {
            EXPECT_EQ(d.get_frame_number(), last_number + 1);
        }
        EXPECT_GT(d.get_timestamp(), last_ts);
        // Half a frame period at 30 fps is 16.7 ms, so a frame from the neighbouring period, about
        // 33 ms away, fails.
        for (auto f : fs) EXPECT_NEAR(f.get_timestamp(), d.get_timestamp(), 1000.0 / 60);
        last_number = d.get_frame_number();
        last_ts = d.get_timestamp();
        if (depth_images.size() < 30) {
            const auto* p = static_cast<const uint16_t*>(d.get_data());
            // The pixels are copied because the frame is given up at the end of this pass; the
            // range takes the rows as contiguous, without padding.
            depth_images.emplace_back(p, p + 640 * 480);
        }
    }
    pipe.stop();
    // Over 3 s the tolerance accepts 86 to 94 framesets.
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
                // Zero means no depth was measured; counting it would pull the mean towards the
                // camera.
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
            // Pixels with fewer than 20 valid samples are left out of the spread, which also keeps
            // n - 1 above zero. Their samples still count in z_sum.
            if (n < 20) continue;
            const double mean = s / n;
            var_sum += (s2 - n * mean * mean) / (n - 1);
            // Depth is focal length times baseline over disparity, so a disparity error grows with
            // depth squared: at 1 m, with fx 400 px and a 0.05 m baseline, 0.08 px gives 4 mm.
            const double sigma = mean * mean * 0.08 / (intr.fx * baseline);
            model_var_sum += sigma * sigma + units * units / 12.0;  // plus the rounding to depth units
            ++var_count;
        }
    EXPECT_NEAR(z_sum / z_count, 1.000, 0.002);
    // Variances are averaged over the pixels before the root is taken.
    const double spread = std::sqrt(var_sum / var_count), model = std::sqrt(model_var_sum / var_count);
    EXPECT_NEAR(spread / model, 1.0, 0.3) << "spread " << spread << " m, model " << model << " m";
}

}  // namespace
