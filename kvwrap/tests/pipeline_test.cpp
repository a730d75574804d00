// Pipelines on the simulated camera: resolving configurations, polling,
// full-frameset mode, start and stop, and unplugging.
#include <cmath>
#include <numeric>

#include "sim_fixture.h"

namespace {

// Checks pipelines by what they return, by the type of exception they throw and by the SDK's call
// counter. Each test builds its own context and pipeline; framesets then come from wait_for_frames
// or poll_for_frames once start has succeeded. A start has to be followed by a stop before the
// next start, and a config may be changed and used again between the two runs. The unplug test
// also swaps the simulated camera for another one.
TEST_F(sim_test, poll_without_a_frameset_throws_before_asking_the_sdk) {
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    pipe.start();
    pipe.wait_for_frames(5000);
    // Taken after the start and the first wait, so that only the null poll lies between the two
    // readings.
    const int polls = kv2_test_call_count("kv2_pipeline_poll_for_frames");
    try {
        pipe.poll_for_frames(nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "null frameset");
    }
    // An unchanged count shows that the wrapper itself refused the null pointer.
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
    // A sensor that started late makes the frames it owes at once; past
    // those the next frame is 166 ms away, so a poll soon finds nothing and
    // must leave the frameset as it was.
    bool empty = false;
    for (int i = 0; i < 100 && !empty; ++i) {
        // A successful poll may replace the frameset, so the handle to compare with is read anew
        // in each round.
        const auto held = fs.get();
        empty = !pipe.poll_for_frames(&fs);
        if (empty) {
            EXPECT_EQ(fs.get(), held);
        }
    }
    EXPECT_TRUE(empty);
    pipe.stop();
}

TEST_F(sim_test, configurations_resolve_against_the_profiles) {
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    // An index of -1, a size or rate of 0 and KV2_FORMAT_ANY leave that field open, as the "any
    // depth" row shows.
    struct resolve_case {
        const char* name;
        kv2_stream stream;
        int index, width, height;
        kv2_format format;
        int fps;
        bool resolves;
    };
    // Infrared index 3 and depth in RGB8 leave size and rate open, so the index or the format
    // alone must make them fail.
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
        // A new config for each row, because enable_stream adds to the streams already requested.
        kv2::config cfg;
        cfg.enable_stream(c.stream, c.index, c.width, c.height, c.format, c.fps);
        EXPECT_EQ(cfg.can_resolve(pipe), c.resolves);
    }
    kv2::config wrong_serial;
    wrong_serial.enable_device("000000000000");
    EXPECT_FALSE(wrong_serial.can_resolve(pipe));
    // A config that cannot be resolved gives the same exception type as calls made in the wrong
    // order.
    EXPECT_THROW(pipe.start(wrong_serial), kv2::wrong_api_call_sequence_error);
}

TEST_F(sim_test, full_frameset_mode_delivers_only_complete_sets) {
    kv2::context ctx;
    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 424, 240, KV2_FORMAT_Z16, 30);
    // Colour runs at half the rate of depth, so every second depth frame has no colour partner of
    // its own.
    cfg.enable_stream(KV2_STREAM_COLOR, -1, 424, 240, KV2_FORMAT_RGB8, 15);
    cfg.set_syncer_mode(1);
    pipe.start(cfg);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pipe.wait_for_frames(5000).size(), 2u);
    pipe.stop();
    // The changed mode is given to the pipeline by the next start, which is only accepted after
    // the stop.
    cfg.set_syncer_mode(0);
    pipe.start(cfg);
    int singles = 0;
    // Adds 1 for a frameset of one frame. If every other depth frame comes alone, about 6 of 12
    // count, well above the bound of 2.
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
    // The refused second start must leave the first run intact, so its profile can still be read.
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
    // Makes sure that frames are flowing before the camera goes away.
    pipe.wait_for_frames(5000);
    kv2_error* e = nullptr;
    kv2_test_unplug_device(serial.c_str(), &e);
    ASSERT_EQ(e, nullptr);
    EXPECT_EQ(ctx.query_devices().size(), 0u);
    // dev was obtained before the unplugging; its handle still exists, but queries through it now
    // fail.
    EXPECT_THROW(dev.get_info(KV2_CAMERA_INFO_NAME), kv2::camera_disconnected_error);
    // Stopping must still be accepted once the camera is gone; an exception here would fail the
    // test.
    pipe.stop();
    const char* plugged = kv2_test_plug_device("{\"serial\": \"123456789012\", \"sensors\": [\"depth\"]}", &e);
    ASSERT_EQ(e, nullptr);
    EXPECT_STREQ(plugged, "123456789012");
    auto again = kv2::device_hub(ctx).wait_for_device();
    EXPECT_STREQ(again.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER), "123456789012");
    // The JSON above describes a camera with a depth sensor only.
    EXPECT_EQ(again.query_sensors().size(), 1u);
}

}  // namespace
