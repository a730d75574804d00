#pragma once
// The fixture of the wrapper's tests: a fresh default camera with a fixed
// noise seed, and a check that every test gives back what it took.
#include <gtest/gtest.h>
#include <korvane2/kv2_test_hooks.h>

#include <chrono>
#include <thread>

#include <kvwrap/kvwrap.h>

class sim_test : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_test_clear_injected_errors();
        kv2_error* e = nullptr;
        kv2_test_reset_simulation("{\"seed\": 7}", &e);
        ASSERT_EQ(e, nullptr) << kv2_get_error_message(e);
    }
    // Checked after the derived fixture's members are gone.
    ~sim_test() override {
        kv2_test_clear_injected_errors();
        // Frames handed to other threads are given back shortly after a stop.
        for (int i = 0; i < 200 && (kv2_test_live_frames() || kv2_test_live_handles(KV2_TEST_HANDLE_ALL)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(kv2_test_live_frames(), 0) << "a frame was not released";
        for (int k = 1; k < KV2_TEST_HANDLE_KIND_COUNT; ++k)
            EXPECT_EQ(kv2_test_live_handles(static_cast<kv2_test_handle_kind>(k)), 0) << "handle kind " << k << " leaked";
    }

    static void inject(const char* function, kv2_exception_type type, const char* message, bool return_result = false,
                       int count = 1) {
        kv2_test_error_injection inj{};
        inj.function = function;
        inj.type = type;
        inj.message = message;
        inj.return_result = return_result;
        inj.count = count;
        kv2_test_inject_error(&inj);
    }

    // One frameset of the default streams of a started pipeline.
    static kv2::frameset grab(kv2::pipeline& pipe) { return pipe.wait_for_frames(5000); }

    // One complete frameset of 640x480 depth and RGB colour, the pipeline
    // stopped again.
    static kv2::frameset capture_depth_and_color(const kv2::context& ctx) {
        kv2::pipeline pipe(ctx);
        kv2::config cfg;
        cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
        cfg.enable_stream(KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_RGB8, 30);
        cfg.set_syncer_mode(1);
        pipe.start(cfg);
        kv2::frameset set = pipe.wait_for_frames(5000);
        pipe.stop();
        return set;
    }
};
