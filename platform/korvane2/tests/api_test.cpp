// The C API's conventions: errors and injected errors, contexts and plug
// events, options, sensor call sequences, frame pooling and processing.
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim_support.h"

#include <korvane2/kv2_test_pool_drops.h>

namespace {

// Gives each test the first device with its stereo sensor (index 0) and colour sensor (index 1) at
// hand. The handles build on one another and on the base fixture's context, which fixes the order
// of set-up.
class api_test : public sim_fixture {
protected:
    void SetUp() override {
        sim_fixture::SetUp();
        list.reset(KV2_OK(kv2_query_devices(ctx.get(), &e)));
        dev.reset(KV2_OK(kv2_create_device(list.get(), 0, &e)));
        sensors.reset(KV2_OK(kv2_query_sensors(dev.get(), &e)));
        stereo.reset(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)));
        color.reset(KV2_OK(kv2_create_sensor(sensors.get(), 1, &e)));
    }
    // Handles go in the reverse order of their making and before the base tears down. Left to the
    // destructor, they would outlive the base's TearDown.
    void TearDown() override {
        color.reset();
        stereo.reset();
        sensors.reset();
        dev.reset();
        list.reset();
        sim_fixture::TearDown();
    }
    kv2_options* opts(kv2_sensor* s) { return reinterpret_cast<kv2_options*>(s); }
    const kv2_stream_profile* depth_profile(int fps = 30) {
        return find_profile(stereo.get(), KV2_STREAM_DEPTH, 0, 640, 480, KV2_FORMAT_Z16, fps, keep);
    }

    // The owners start null with their deleters in place, so SetUp needs to pass no more than the
    // raw handle to reset.
    owner<kv2_device_list> list{nullptr, kv2_delete_device_list};
    owner<kv2_device> dev{nullptr, kv2_delete_device};
    owner<kv2_sensor_list> sensors{nullptr, kv2_delete_sensor_list};
    owner<kv2_sensor> stereo{nullptr, kv2_delete_sensor}, color{nullptr, kv2_delete_sensor};
    owner<kv2_stream_profile_list> keep{nullptr, kv2_delete_stream_profiles_list};
};

TEST_F(api_test, errors_name_the_function_and_its_arguments) {
    // Hides the fixture's e, so that the error object stays in the test's hands to be read and
    // freed.
    kv2_error* e = nullptr;
    EXPECT_EQ(kv2_create_device(list.get(), 5, &e), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(kv2_get_libkorvane_exception_type(e), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_STREQ(kv2_get_failed_function(e), "kv2_create_device");
    // The arguments are recorded by name and value, here the index that lies beyond the list.
    EXPECT_NE(std::string(kv2_get_failed_args(e)).find("index:5"), std::string::npos);
    kv2_free_error(e);
    // A null error address drops the error.
    EXPECT_EQ(kv2_create_device(list.get(), 5, nullptr), nullptr);
    // Counts both errors: the one freed by hand and the one that had no address to go to.
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_ERROR), 0);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_device_count(nullptr, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(api_test, contexts_of_another_version_are_refused) {
    // These differ from the library's 25810 before the last two digits; 25800, accepted below,
    // differs only within them.
    for (int version : {15810, 25910, 35810}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(KV2_FAILS_WITH(kv2_create_context_ex(version, nullptr, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    }
    // Valid JSON, but an array where the settings must be an object.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_create_context_ex(KV2_API_VERSION, "[1]", &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    owner<kv2_context> older(KV2_OK(kv2_create_context_ex(25800, "{}", &e)), kv2_delete_context);
    // The library reports its own version, not the 25800 the context asked for.
    EXPECT_EQ(KV2_OK(kv2_get_api_version(&e)), 25810);
}

TEST_F(api_test, injections_fail_the_calls_they_name) {
    kv2_test_error_injection inj{};
    inj.function = "kv2_create_frame_queue";
    inj.type = KV2_EXCEPTION_TYPE_IO;
    // A null message comes back as null, not as an empty text.
    inj.message = nullptr;
    inj.failed_function = "somewhere_else";
    inj.failed_args = "x:1";
    // Of four calls the first passes, the second and third fail and the fourth passes again: two
    // hits, four calls counted.
    inj.skip = 1;
    inj.count = 2;
    kv2_test_inject_error(&inj);
    kv2_error* e = nullptr;
    owner<kv2_frame_queue> passes(kv2_create_frame_queue(1, &e), kv2_delete_frame_queue);
    EXPECT_EQ(e, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kv2_create_frame_queue(1, &e), nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(kv2_get_libkorvane_exception_type(e), KV2_EXCEPTION_TYPE_IO);
        EXPECT_EQ(kv2_get_error_message(e), nullptr);
        EXPECT_STREQ(kv2_get_failed_function(e), "somewhere_else");
        EXPECT_STREQ(kv2_get_failed_args(e), "x:1");
        kv2_free_error(e);
        e = nullptr;
    }
    owner<kv2_frame_queue> after(kv2_create_frame_queue(1, &e), kv2_delete_frame_queue);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(kv2_test_injected_error_hits("kv2_create_frame_queue"), 2);
    EXPECT_EQ(kv2_test_call_count("kv2_create_frame_queue"), 4);

    // Clearing the record drops the false function name, so the error below names the real
    // function.
    inj = {};
    inj.function = "kv2_create_config";
    inj.type = KV2_EXCEPTION_TYPE_BACKEND;
    inj.message = "late";
    // The call does its work and reports the error as well, so the handle it returns has an owner
    // to free it.
    inj.return_result = 1;
    // With -1 the injection does not run out; the three calls below all fail.
    inj.count = -1;
    kv2_test_inject_error(&inj);
    for (int i = 0; i < 3; ++i) {
        owner<kv2_config> cfg(kv2_create_config(&e), kv2_delete_config);
        EXPECT_NE(cfg, nullptr);  // the handle comes with the error
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(kv2_get_failed_function(e), "kv2_create_config");
        kv2_free_error(e);
        e = nullptr;
    }
}

// Counts plug events of a context.
struct plug_events : kv2_devices_changed_callback {
    // Guards the counts and the flag, which callbacks may change while the test waits.
    std::mutex m;
    std::condition_variable cv;
    int removed = 0, added = 0;
    bool released = false;
    // The callback owns both lists and has to delete them.
    void on_devices_changed(kv2_device_list* r, kv2_device_list* a) override {
        std::lock_guard<std::mutex> lock(m);
        removed += kv2_get_device_count(r, nullptr);
        added += kv2_get_device_count(a, nullptr);
        kv2_delete_device_list(r);
        kv2_delete_device_list(a);
        cv.notify_all();
    }
    // Does not delete: the object is a local of the test, which waits for this flag.
    void release() override {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
    // The numbers are totals since registration, not new events, which is why the test asks for
    // (1, 0) and later (1, 1).
    bool wait(int r, int a) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return removed == r && added == a; });
    }
};

TEST_F(api_test, plug_events_reach_the_context_and_unplugged_handles_fail) {
    plug_events events;
    KV2_OK_VOID(kv2_set_devices_changed_callback_cpp(ctx.get(), &events, &e));
    // Copied while the camera is connected; the same kind of query fails after the unplug.
    const std::string serial = KV2_OK(kv2_get_device_info(dev.get(), KV2_CAMERA_INFO_SERIAL_NUMBER, &e));
    KV2_OK_VOID(kv2_test_unplug_device(serial.c_str(), &e));
    ASSERT_TRUE(events.wait(1, 0));
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_device_info(dev.get(), KV2_CAMERA_INFO_NAME, &e)),
              KV2_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
    // Unlike the info query on the device, an option read is expected to raise no error, which is
    // what -1 stands for here.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_option(opts(stereo.get()), KV2_OPTION_EXPOSURE, &e)), -1)
        << "options stay readable";
    // The list was made before the unplug and keeps its entry, so the failure is a lost camera and
    // not a bad index.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_create_device(list.get(), 0, &e)), KV2_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
    // The serial no longer names a connected device, which makes it a bad value.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_test_unplug_device(serial.c_str(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    KV2_OK(kv2_test_plug_device("{}", &e));
    ASSERT_TRUE(events.wait(1, 1));
    // events dies at the end of this test, before TearDown would drop the context. So the context
    // goes now and the test waits until the callback is released.
    ctx.reset();
    std::unique_lock<std::mutex> lock(events.m);
    EXPECT_TRUE(events.cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.released; }));
}

TEST_F(api_test, options_keep_their_ranges) {
    float min, max, step, def;
    KV2_OK_VOID(kv2_get_option_range(opts(stereo.get()), KV2_OPTION_LASER_POWER, &min, &max, &step, &def, &e));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 360);
    EXPECT_EQ(step, 30);
    EXPECT_EQ(def, 150);
    // 240 lies on the step of 30 counted from 0, and differs from the default of 150.
    KV2_OK_VOID(kv2_set_option(opts(stereo.get()), KV2_OPTION_LASER_POWER, 240, &e));
    EXPECT_EQ(KV2_OK(kv2_get_option(opts(stereo.get()), KV2_OPTION_LASER_POWER, &e)), 240);
    struct refusal {
        kv2_sensor* sensor;
        kv2_option option;
        float value;
    };
    // Four grounds for refusal: one past the upper end, a read-only option, white balance asked of
    // the stereo sensor, and a NaN, which no range comparison would accept.
    for (auto r : {refusal{stereo.get(), KV2_OPTION_LASER_POWER, 361}, refusal{stereo.get(), KV2_OPTION_STEREO_BASELINE, 40},
                   refusal{stereo.get(), KV2_OPTION_WHITE_BALANCE, 4000}, refusal{color.get(), KV2_OPTION_GAIN, std::nanf("")}}) {
        SCOPED_TRACE(kv2_option_to_string(r.option));
        EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(opts(r.sensor), r.option, r.value, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    }
    EXPECT_EQ(KV2_OK(kv2_is_option_read_only(opts(stereo.get()), KV2_OPTION_STEREO_BASELINE, &e)), 1);
    // Still 50, so the refused write of 40 left no trace.
    EXPECT_EQ(KV2_OK(kv2_get_option(opts(stereo.get()), KV2_OPTION_STEREO_BASELINE, &e)), 50.0f);
    EXPECT_STREQ(KV2_OK(kv2_get_option_value_description(opts(stereo.get()), KV2_OPTION_EMITTER_ENABLED, 1, &e)), "Laser");
    // An option value without a text gives null and no error.
    EXPECT_EQ(KV2_OK(kv2_get_option_value_description(opts(stereo.get()), KV2_OPTION_EXPOSURE, 1, &e)), nullptr);

    owner<kv2_options_list> all(KV2_OK(kv2_get_options_list(opts(stereo.get()), &e)), kv2_delete_options_list);
    const int n = KV2_OK(kv2_get_options_list_size(all.get(), &e));
    // Without this flag the loop would also pass if the depth units were missing from the list.
    bool saw_units = false;
    for (int i = 0; i < n; ++i) {
        // A value taken from the list is the caller's to delete, apart from the list itself.
        std::unique_ptr<const kv2_option_value, void (*)(const kv2_option_value*)> v(
            KV2_OK(kv2_get_option_value_from_list(all.get(), i, &e)), kv2_delete_option_value);
        EXPECT_TRUE(v->is_valid);
        if (v->id == KV2_OPTION_DEPTH_UNITS) {
            saw_units = true;
            EXPECT_EQ(v->type, KV2_OPTION_TYPE_FLOAT);
            EXPECT_FLOAT_EQ(v->as_float, 0.001f);
        }
        if (v->id == KV2_OPTION_ENABLE_AUTO_EXPOSURE) {
            EXPECT_EQ(v->type, KV2_OPTION_TYPE_BOOLEAN);
        }
    }
    EXPECT_TRUE(saw_units);
}

// Collects option changes.
struct option_changes : kv2_options_changed_callback {
    std::mutex m;
    std::condition_variable cv;
    std::vector<kv2_option> seen;
    // The list belongs to the callback. Its first entry is enough here, because the test sets one
    // option at a time.
    void on_value_changed(kv2_options_list* l) override {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(kv2_get_option_from_list(l, 0, nullptr));
        kv2_delete_options_list(l);
        cv.notify_all();
    }
    // Nothing to free: the object is a local of the test.
    void release() override {}
};

TEST_F(api_test, option_changes_are_reported) {
    option_changes changes;
    KV2_OK_VOID(kv2_set_options_changed_callback_cpp(opts(color.get()), &changes, &e));
    KV2_OK_VOID(kv2_set_option(opts(color.get()), KV2_OPTION_BRIGHTNESS, 10, &e));
    KV2_OK_VOID(kv2_set_option(opts(color.get()), KV2_OPTION_BRIGHTNESS, 10, &e));  // no change: no report
    KV2_OK_VOID(kv2_set_option(opts(color.get()), KV2_OPTION_CONTRAST, 60, &e));
    std::unique_lock<std::mutex> lock(changes.m);
    // Three writes, two reports: the repeated brightness adds none, and the order of the changes
    // is kept.
    ASSERT_TRUE(changes.cv.wait_for(lock, std::chrono::seconds(5), [&] { return changes.seen.size() == 2; }));
    EXPECT_EQ(changes.seen, (std::vector<kv2_option>{KV2_OPTION_BRIGHTNESS, KV2_OPTION_CONTRAST}));
    // Released before the reset, since a late report would need the same mutex.
    lock.unlock();
    // An unplugged camera's options change no more: the callback is released.
    KV2_OK_VOID(kv2_test_reset_simulation("{}", &e));
    // Checked without waiting: the callback has to be gone by the time the reset returns.
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_CALLBACK), 0);
}

TEST_F(api_test, sensors_follow_open_start_stop_close) {
    const kv2_stream_profile* p = depth_profile();
    ASSERT_NE(p, nullptr);
    owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(2, &e)), kv2_delete_frame_queue);
    // A closed sensor can be neither started nor closed.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_start_queue(stereo.get(), q.get(), &e)), KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_close(stereo.get(), &e)), KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    // A depth profile given to the colour sensor is a bad value, not a wrong sequence.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_open(color.get(), p, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    KV2_OK_VOID(kv2_open(stereo.get(), p, &e));
    // Once open, the sensor refuses a second open, and a stop before any start.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_open(stereo.get(), p, &e)), KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_stop(stereo.get(), &e)), KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    KV2_OK_VOID(kv2_start_queue(stereo.get(), q.get(), &e));
    // A streaming sensor must be stopped before it can be closed.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_close(stereo.get(), &e)), KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    owner<kv2_stream_profile_list> active(KV2_OK(kv2_get_active_streams(stereo.get(), &e)), kv2_delete_stream_profiles_list);
    EXPECT_EQ(KV2_OK(kv2_get_stream_profiles_count(active.get(), &e)), 1);
    frame_owner f(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
    EXPECT_TRUE(KV2_OK(kv2_is_frame_extendable_to(f.f, KV2_EXTENSION_DEPTH_FRAME, &e)));
    KV2_OK_VOID(kv2_stop(stereo.get(), &e));
    KV2_OK_VOID(kv2_close(stereo.get(), &e));

    // The stereo module's streams share one frame rate.
    owner<kv2_stream_profile_list> k2(nullptr, kv2_delete_stream_profiles_list);
    // The rates differ, 30 against 15. The infrared lookup uses its own holder, k2, and so leaves
    // the list in keep alone.
    const kv2_stream_profile* pair[2] = {
        depth_profile(30), find_profile(stereo.get(), KV2_STREAM_INFRARED, 1, 640, 480, KV2_FORMAT_Y8, 15, k2)};
    EXPECT_EQ(KV2_FAILS_WITH(kv2_open_multiple(stereo.get(), pair, 2, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(api_test, frames_are_recycled_and_a_slow_consumer_loses_frames) {
    const kv2_stream_profile* p = depth_profile(60);
    KV2_OK_VOID(kv2_open(stereo.get(), p, &e));
    owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(1, &e)), kv2_delete_frame_queue);
    KV2_OK_VOID(kv2_start_queue(stereo.get(), q.get(), &e));
    // Warms up the pool, so that first allocations do not count below. The unnamed owner gives its
    // frame back at the end of each statement.
    for (int i = 0; i < 10; ++i) frame_owner(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
    const long long warm = kv2_test_frame_allocations();
    unsigned long long last = 0;
    for (int i = 0; i < 40; ++i) {
        frame_owner f(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
        // Ends as the last number seen before the stall, from which the gap is measured.
        last = KV2_OK(kv2_get_frame_number(f.f, &e));
    }
    EXPECT_LE(kv2_test_frame_allocations() - warm, 2) << "frames are reused, not made anew";
    // The queue of one replaces its waiting frame: nothing is held, no drop.
    const long long drops = kv2_test_pool_drops();

    // Held frames exhaust the pool: the sensor drops frames and numbers skip.
    std::vector<frame_owner> held;
    // At 60 frames a second one is due about every 17 ms, so a try that times out after 100 ms
    // means an empty pool. With at most 16 frames held, 14 or more tries time out: 1.4 seconds or
    // some 84 frames, far above the 20 and 10 asked for below.
    for (int i = 0; i < 30; ++i) {
        kv2_frame* f = nullptr;
        if (KV2_OK(kv2_try_wait_for_frame(q.get(), 100, &f, &e))) held.emplace_back(f);
    }
    EXPECT_LE(held.size(), 16u);
    // The sensor needs these frames back before it can deliver another.
    held.clear();
    frame_owner next(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
    const unsigned long long skipped_to = KV2_OK(kv2_get_frame_number(next.f, &e));
    // Dropped frames use up numbers too, so the loss shows as a gap.
    EXPECT_GT(skipped_to, last + 20);
    // While the pool was empty the hook counted the sensor's drops.
    EXPECT_GT(kv2_test_pool_drops() - drops, 10);
    KV2_OK_VOID(kv2_stop(stereo.get(), &e));
    KV2_OK_VOID(kv2_close(stereo.get(), &e));
}

TEST_F(api_test, frames_carry_metadata_of_their_capture) {
    // Automatic exposure goes off first so that the fixed value stays in force.
    KV2_OK_VOID(kv2_set_option(opts(stereo.get()), KV2_OPTION_ENABLE_AUTO_EXPOSURE, 0, &e));
    KV2_OK_VOID(kv2_set_option(opts(stereo.get()), KV2_OPTION_EXPOSURE, 12000, &e));
    KV2_OK_VOID(kv2_open(stereo.get(), depth_profile(), &e));
    owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(2, &e)), kv2_delete_frame_queue);
    KV2_OK_VOID(kv2_start_queue(stereo.get(), q.get(), &e));
    frame_owner a(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
    frame_owner b(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
    KV2_OK_VOID(kv2_stop(stereo.get(), &e));
    KV2_OK_VOID(kv2_close(stereo.get(), &e));
    // Both frames are read after the sensor has closed; the references held here keep them alive.
    EXPECT_EQ(KV2_OK(kv2_get_frame_metadata(a.f, KV2_FRAME_METADATA_ACTUAL_EXPOSURE, &e)), 12000);
    // The rate is given in thousandths: 30 frames a second read as 30000.
    EXPECT_EQ(KV2_OK(kv2_get_frame_metadata(a.f, KV2_FRAME_METADATA_ACTUAL_FPS, &e)), 30000);
    EXPECT_EQ(KV2_OK(kv2_get_frame_number(b.f, &e)), KV2_OK(kv2_get_frame_number(a.f, &e)) + 1);
    const double dt = KV2_OK(kv2_get_frame_timestamp(b.f, &e)) - KV2_OK(kv2_get_frame_timestamp(a.f, &e));
    // Timestamps are in milliseconds. The narrow tolerance leaves no room for thread jitter, so
    // they must follow the frame rate.
    EXPECT_NEAR(dt, 1000.0 / 30, 0.01);
    const auto us = KV2_OK(kv2_get_frame_metadata(b.f, KV2_FRAME_METADATA_FRAME_TIMESTAMP, &e)) -
                    KV2_OK(kv2_get_frame_metadata(a.f, KV2_FRAME_METADATA_FRAME_TIMESTAMP, &e));
    // The same interval in whole microseconds, with a margin for rounding.
    EXPECT_NEAR(us, 33333, 2);
    EXPECT_FALSE(KV2_OK(kv2_supports_frame_metadata(a.f, KV2_FRAME_METADATA_WHITE_BALANCE, &e)));
}

TEST_F(api_test, a_live_camera_is_no_playback_device) {
    // Asking for the extension answers 0 without an error; using the playback calls regardless is
    // an error.
    EXPECT_EQ(KV2_OK(kv2_is_device_extendable_to(dev.get(), KV2_EXTENSION_PLAYBACK, &e)), 0);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_device_pause(dev.get(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_device_resume(dev.get(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_device_get_file_path(dev.get(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(api_test, a_device_without_firmware_has_no_debug_channel) {
    EXPECT_EQ(KV2_OK(kv2_is_device_extendable_to(dev.get(), KV2_EXTENSION_DEBUG, &e)), 1);
    // The reset replaces the simulated cameras, so the device is looked up again through the same
    // context.
    KV2_OK_VOID(kv2_test_reset_simulation(R"({"devices":[{"debug_protocol": false}]})", &e));
    owner<kv2_device_list> bare_list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    owner<kv2_device> bare(KV2_OK(kv2_create_device(bare_list.get(), 0, &e)), kv2_delete_device);
    EXPECT_EQ(KV2_OK(kv2_is_device_extendable_to(bare.get(), KV2_EXTENSION_DEBUG, &e)), 0);
    uint8_t cmd[24] = {20, 0, 0xab, 0xcd, 0x10};
    // The error tells a missing channel apart from a bad command.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_send_and_receive_raw_data(bare.get(), cmd, sizeof cmd, &e)),
              KV2_EXCEPTION_TYPE_NOT_IMPLEMENTED);
}

// A user block whose processor throws, or publishes its input.
struct processor : kv2_frame_processor_callback {
    bool fail;
    explicit processor(bool f) : fail(f) {}
    void on_frame(kv2_frame* f, kv2_source* s) override {
        // Takes over the reference at once, so the frame is released when the throw below leaves
        // the function.
        frame_owner held(f);
        if (fail) throw std::runtime_error("Need depth data to save PLY");
        kv2_synthetic_frame_ready(s, held.f, nullptr);
        // The published frame now belongs to the source; clearing the pointer stops the owner from
        // releasing it a second time.
        held.f = nullptr;
    }
    // The object is made with new and handed over, so its release is where it ends.
    void release() override { delete this; }
};

struct into_queue : kv2_frame_callback {
    // Borrowed: release deletes this object but leaves the queue to its owner.
    kv2_frame_queue* q;
    explicit into_queue(kv2_frame_queue* queue) : q(queue) {}
    void on_frame(kv2_frame* f) override { kv2_enqueue_frame(f, q); }
    void release() override { delete this; }
};

TEST_F(api_test, process_frame_returns_a_processors_exception_as_its_error) {
    owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(1, &e)), kv2_delete_frame_queue);
    KV2_OK_VOID(kv2_open(stereo.get(), depth_profile(), &e));
    KV2_OK_VOID(kv2_start_queue(stereo.get(), q.get(), &e));
    frame_owner depth(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
    KV2_OK_VOID(kv2_stop(stereo.get(), &e));
    KV2_OK_VOID(kv2_close(stereo.get(), &e));

    for (bool fail : {false, true}) {
        owner<kv2_processing_block> block(KV2_OK(kv2_create_processing_block(new processor(fail), &e)),
                                          kv2_delete_processing_block);
        owner<kv2_frame_queue> out(KV2_OK(kv2_create_frame_queue(1, &e)), kv2_delete_frame_queue);
        KV2_OK_VOID(kv2_start_processing(block.get(), new into_queue(out.get()), &e));
        // Processing uses up one reference. The extra one keeps depth valid for the second round
        // and for its own owner.
        KV2_OK_VOID(kv2_frame_add_ref(depth.f, &e));
        // Passed by hand instead of through the macros, because the test reads the error's text
        // and function.
        kv2_error* err = nullptr;
        kv2_process_frame(block.get(), depth.f, &err);
        if (fail) {
            ASSERT_NE(err, nullptr);
            EXPECT_STREQ(kv2_get_error_message(err), "Need depth data to save PLY");
            EXPECT_STREQ(kv2_get_failed_function(err), "kv2_process_frame");
            kv2_free_error(err);
        } else {
            EXPECT_EQ(err, nullptr);
            kv2_frame* result = nullptr;
            // Polled without waiting, so the result must be in the queue when kv2_process_frame
            // returns.
            EXPECT_EQ(KV2_OK(kv2_poll_for_frame(out.get(), &result, &e)), 1);
            // The same handle comes out, so a block that publishes its input makes no copy.
            EXPECT_EQ(result, depth.f);
            // The poll handed over a reference that no owner holds.
            kv2_release_frame(result);
        }
    }
    // Both rounds have dropped their blocks by now, and with them the processors and queue
    // callbacks, including those of the round that threw.
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_CALLBACK), 0);
}

}  // namespace
