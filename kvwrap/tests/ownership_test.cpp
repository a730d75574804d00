// Ownership of SDK handles: every creating call that fails (also one that
// returns its handle together with the error) leaves nothing behind; the
// fixture checks the live counts after each case.
#include <functional>

#include "sim_fixture.h"

namespace {

// Fails one SDK call at a time and checks that the wrapper classes then hold no handle and no
// frame. A table pairs the name of an SDK function with a lambda that reaches it through the
// wrapper; the parameterised test injects an error under that name, runs the lambda and reads the
// live counts. The two tests after it cover success: copies sharing one handle, and sensors that
// outlive the objects they came from.
struct creating_call {
    const char* function;
    std::function<void()> use;
};

// If the injected error hits a call in here, the exception leaves from this function and unwinding
// destroys pipe and cfg. If a later call fails, the caller's started pipeline is destroyed without
// a stop().
kv2::pipeline started_pipeline(kv2::context& ctx) {
    kv2::pipeline pipe(ctx);
    kv2::config cfg;
    cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
    pipe.start(cfg);
    return pipe;
}

// A lambda must reach its named function exactly once, since the test expects one hit. Entries may
// share a body, as kv2_query_sensors and kv2_create_sensor do: the injected name decides at which
// step the same expression fails.
std::vector<creating_call> creating_calls() {
    return {
        {"kv2_create_context_ex", [] { kv2::context ctx; }},
        {"kv2_query_devices", [] { kv2::context().query_devices(); }},
        {"kv2_create_device", [] { kv2::context().query_devices()[0]; }},
        {"kv2_query_sensors", [] { kv2::context().query_devices()[0].query_sensors(); }},
        {"kv2_create_sensor", [] { kv2::context().query_devices()[0].query_sensors(); }},
        {"kv2_get_stream_profiles", [] { kv2::context().query_devices()[0].query_sensors()[0].get_stream_profiles(); }},
        {"kv2_get_options_list", [] { kv2::context().query_devices()[0].query_sensors()[0].get_supported_options(); }},
        {"kv2_create_device_hub", [] { kv2::device_hub hub{kv2::context()}; }},
        {"kv2_device_hub_wait_for_device", [] { kv2::device_hub{kv2::context()}.wait_for_device(); }},
        {"kv2_create_config", [] { kv2::config cfg; }},
        {"kv2_create_pipeline", [] { kv2::pipeline pipe{kv2::context()}; }},
        {"kv2_pipeline_start_with_config", [] {
             kv2::context ctx;
             started_pipeline(ctx);
         }},
        {"kv2_pipeline_get_active_profile", [] {
             // Declared before the pipeline, so that unwinding destroys the pipeline first and the
             // context last.
             kv2::context ctx;
             auto pipe = started_pipeline(ctx);
             pipe.get_active_profile();
         }},
        {"kv2_pipeline_profile_get_device", [] {
             kv2::context ctx;
             auto pipe = started_pipeline(ctx);
             pipe.get_active_profile().get_device();
         }},
        {"kv2_pipeline_profile_get_streams", [] {
             kv2::context ctx;
             auto pipe = started_pipeline(ctx);
             pipe.get_active_profile().get_streams();
         }},
        {"kv2_pipeline_wait_for_frames", [] {
             kv2::context ctx;
             auto pipe = started_pipeline(ctx);
             pipe.wait_for_frames(5000);
         }},
        {"kv2_extract_frame", [] {
             kv2::context ctx;
             auto pipe = started_pipeline(ctx);
             pipe.wait_for_frames(5000)[0];
         }},
        {"kv2_get_frame_sensor", [] {
             kv2::context ctx;
             auto pipe = started_pipeline(ctx);
             pipe.wait_for_frames(5000)[0].get_sensor();
         }},
        {"kv2_create_frame_queue", [] { kv2::frame_queue q(2); }},
        {"kv2_create_colorizer", [] { kv2::colorizer c; }},
        {"kv2_create_pointcloud", [] { kv2::pointcloud pc; }},
        {"kv2_create_sync_processing_block", [] { kv2::syncer s; }},
        {"kv2_create_processing_block", [] { kv2::processing_block b([](kv2::frame, kv2::frame_source&) {}); }},
        {"kv2_create_disparity_transform_block", [] { kv2::disparity_transform d; }},
    };
}

// The parameter says whether the failing call also hands back a handle along with its error.
class ownership : public sim_test, public ::testing::WithParamInterface<bool> {};

TEST_P(ownership, failing_creating_call_releases_everything) {
    const bool with_handle = GetParam();
    for (const auto& call : creating_calls()) {
        SCOPED_TRACE(call.function);
        inject(call.function, KV2_EXCEPTION_TYPE_BACKEND, "injected", with_handle);
        EXPECT_THROW(call.use(), kv2::backend_error);
        // The throw alone could come from another call; one hit shows that the named function was
        // reached.
        EXPECT_EQ(kv2_test_injected_error_hits(call.function), 1);
        // Many entries pass through the same early calls, such as creating the context, so an
        // error left in place would fail later entries at the wrong step.
        kv2_test_clear_injected_errors();
        // Allows up to 100 x 5 ms, about half a second, for frames that are released a little
        // after the call has thrown. Handles get no wait of their own.
        for (int i = 0; i < 100 && kv2_test_live_frames(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_ALL), 0);
        EXPECT_EQ(kv2_test_live_frames(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(handle_returned, ownership, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "with_handle" : "without_handle"; });

TEST_F(sim_test, copies_share_one_handle_and_the_last_one_deletes_it) {
    kv2::context ctx;
    {
        auto dev = ctx.query_devices()[0];
        kv2::device copy = dev;
        kv2::device assigned;
        assigned = dev;
        assigned = assigned;  // self-assignment keeps the handle
        // dev, copy and assigned are three objects over one SDK device.
        EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_DEVICE), 1);
        EXPECT_STREQ(assigned.get_info(KV2_CAMERA_INFO_NAME), "Mernak Korvane Arvo-D5");
    }
    // The context is still alive here, so the count fell because the last copy went, not because
    // the context did.
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_DEVICE), 0);
}

TEST_F(sim_test, sensors_outlive_their_list_and_device) {
    std::vector<kv2::sensor> sensors;
    {
        kv2::context ctx;
        sensors = ctx.query_devices()[0].query_sensors();
    }
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_SENSOR_LIST), 0);
    ASSERT_EQ(sensors.size(), 3u);
    EXPECT_STREQ(sensors[0].get_info(KV2_CAMERA_INFO_NAME), "Stereo Module");
    kv2::sensor s;
    s = sensors[1];
    EXPECT_TRUE(s.supports(KV2_OPTION_EXPOSURE));
    // s shares the handle of sensors[1], so four wrapper objects make three handles.
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_SENSOR), 3);
}

}  // namespace
